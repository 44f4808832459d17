#include "dictation/DictationVocabulary.h"

QStringList DictationVocabulary::entries(const QString& lines)
{
    QStringList result;
    for (const QString& line : lines.split(u'\n')) {
        const QString entry = line.simplified();
        if (!entry.isEmpty() && !result.contains(entry, Qt::CaseSensitive))
            result.append(entry);
    }
    return result;
}

int DictationVocabulary::tokenBound(const QString& text)
{
    const qsizetype bytes = text.toUtf8().size();
    const qsizetype words = text.split(u' ', Qt::SkipEmptyParts).size();
    return int(std::max<qsizetype>((bytes + 2) / 3, words));
}

DictationVocabulary::Prompt DictationVocabulary::prompt(const QString& lines, int limitTokens)
{
    Prompt result;
    const QStringList all = entries(lines);
    result.wordsTotal = int(all.size());
    for (const QString& entry : all) {
        const QString candidate =
            result.text.isEmpty() ? entry : result.text + QStringLiteral(", ") + entry;
        if (tokenBound(candidate) > limitTokens)
            break;
        result.text = candidate;
        ++result.wordsSent;
    }
    return result;
}
