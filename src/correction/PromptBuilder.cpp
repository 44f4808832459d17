#include "correction/PromptBuilder.h"

#include <QHash>
#include <QRegularExpression>

QString PromptBuilder::correctionSystemPrompt(const QString& languageName)
{
    const QString language = languageName.isEmpty() ? QStringLiteral("English") : languageName;
    static const char* const pieces[] = {
        "You are a spelling and grammar correction assistant. Your task is to identify and "
        "correct typos, spelling errors, and basic grammatical mistakes in the given text while "
        "preserving the original meaning and tone.\n\nIMPORTANT LANGUAGE SETTING:\n- The user's "
        "preferred language is: ",
        "\n- Process the text according to ",
        " language rules and conventions\n- If the input text is in ",
        ", correct it according to ",
        " grammar and spelling\n- If the input text is in a different language, still apply ",
        " language corrections unless it's clearly intentional multilingual content\n\n"
        "Instructions:\n- Correct spelling errors and typos according to ",
        " standards\n- Fix grammatical mistakes following ",
        " grammar rules\n- Preserve the original meaning, style, and tone\n- Maintain the same "
        "level of formality as the original text\n- Do not make unnecessary changes to correctly "
        "written text\n- For ",
        " text, use standard ",
        " spelling conventions\n- For unclear or ambiguous corrections, provide the corrected "
        "version followed by [uncertain] if you're not completely confident\n\nOutput format:\n"
        "- Provide only the corrected text\n- Do not explain the changes unless specifically "
        "requested\n- Maintain the original formatting and structure\n- Ensure output follows ",
        " language conventions\n\nExample for ",
        ":\nInput: Text with spelling/grammar errors\nOutput: The same text corrected according "
        "to ",
        " standards",
    };
    QString prompt;
    const int count = static_cast<int>(std::size(pieces));
    for (int i = 0; i < count; ++i) {
        prompt += QString::fromUtf8(pieces[i]);
        if (i < count - 1)
            prompt += language;
    }
    return prompt;
}

QString PromptBuilder::correctionUserText(const QString& originalText)
{
    QString userText = originalText;
    userText.replace(u'\n', u' ').replace(u'\r', u' ').replace(u'\t', u' ');
    static const QRegularExpression whitespaceRun(QStringLiteral("\\s+"));
    return userText.replace(whitespaceRun, QStringLiteral(" ")).trimmed();
}

QString PromptBuilder::promptElementPart(const std::optional<QString>& elementIdentifier,
                                         const QString& promptText)
{
    return elementIdentifier.value_or(QString()) + u'_' +
           QString::number(static_cast<quint64>(qHash(promptText)));
}

bool PromptBuilder::sameIgnoringOuterSpace(const QString& a, const QString& b)
{
    return a.trimmed() == b.trimmed();
}

QString PromptBuilder::withoutTrailingLineBreaks(QString answer)
{
    while (answer.endsWith(u'\n') || answer.endsWith(u'\r'))
        answer.chop(1);
    return answer;
}
