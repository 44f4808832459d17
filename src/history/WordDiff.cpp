#include "history/WordDiff.h"

#include <algorithm>
#include <vector>

namespace {

enum class CharClass { word, space, other };

// Scripts written without spaces between words: each character is a token of its own.
bool isUnspacedScript(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
        return true;
    default:
        return false;
    }
}

CharClass classOf(char32_t c)
{
    if (isUnspacedScript(c))
        return CharClass::other;
    if (QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'_')
        return CharClass::word;
    if (QChar::isSpace(c))
        return CharClass::space;
    return CharClass::other;
}

bool isApostrophe(char32_t c)
{
    return c == U'\'' || c == U'\u2019';
}

void append(QList<WordDiff::Segment>& segments, WordDiff::Segment::Kind kind, QStringView text)
{
    if (text.isEmpty())
        return;
    if (!segments.isEmpty() && segments.last().kind == kind)
        segments.last().text += text;
    else
        segments.append({kind, text.toString()});
}

// Appends the tokens [from, to) as one segment of `kind`.
void appendRange(QList<WordDiff::Segment>& segments, WordDiff::Segment::Kind kind,
                 const QList<QStringView>& tokens, qsizetype from, qsizetype to)
{
    if (from >= to)
        return;
    const QChar* start = tokens[from].data();
    const QChar* end = tokens[to - 1].data() + tokens[to - 1].size();
    append(segments, kind, QStringView(start, end));
}

bool isBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// Words replaced one after another match only at the spaces between them, which would show as
// "-the+a -big+small -red+blue". A blank stretch between two changes joins them, so the reader
// sees "-the big red+a small blue"; both texts still come back whole, as the blank goes to both
// sides.
QList<WordDiff::Segment> joinChangesAcrossBlanks(const QList<WordDiff::Segment>& segments)
{
    using Segment = WordDiff::Segment;
    QList<Segment> result;
    QString removed;
    QString added;
    bool inChange = false;
    const auto flush = [&] {
        append(result, Segment::removed, removed);
        append(result, Segment::added, added);
        removed.clear();
        added.clear();
        inChange = false;
    };
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        if (segment.kind == Segment::removed) {
            removed += segment.text;
            inChange = true;
        } else if (segment.kind == Segment::added) {
            added += segment.text;
            inChange = true;
        } else if (inChange && isBlank(segment.text) && i + 1 < segments.size()) {
            // The last segment of all is never a change's neighbour on both sides.
            removed += segment.text;
            added += segment.text;
        } else {
            flush();
            append(result, Segment::same, segment.text);
        }
    }
    flush();
    return result;
}

} // namespace

QList<QStringView> WordDiff::tokens(QStringView text)
{
    // The code point at `at` and the position after it (a surrogate pair is one code point).
    const auto codePointAt = [&](qsizetype at, qsizetype* next) -> char32_t {
        const QChar high = text[at];
        if (high.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            *next = at + 2;
            return QChar::surrogateToUcs4(high, text[at + 1]);
        }
        *next = at + 1;
        return high.unicode();
    };

    QList<QStringView> result;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = 0;
        const CharClass kind = classOf(codePointAt(start, &end));
        if (kind != CharClass::other) {
            while (end < text.size()) {
                qsizetype next = 0;
                const char32_t c = codePointAt(end, &next);
                if (classOf(c) == kind) {
                    end = next;
                    continue;
                }
                // "don't", "l’eau": the apostrophe belongs to the word when a letter follows.
                qsizetype after = 0;
                if (kind == CharClass::word && isApostrophe(c) && next < text.size() &&
                    classOf(codePointAt(next, &after)) == CharClass::word) {
                    end = next;
                    continue;
                }
                break;
            }
        }
        result.append(text.sliced(start, end - start));
        start = end;
    }
    return result;
}

QList<WordDiff::Segment> WordDiff::compare(const QString& before, const QString& after)
{
    const QList<QStringView> a = tokens(before);
    const QList<QStringView> b = tokens(after);

    // The common start and end need no table.
    qsizetype prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;

    QList<Segment> segments;
    appendRange(segments, Segment::same, a, 0, prefix);

    const qsizetype n = a.size() - prefix - suffix;
    const qsizetype m = b.size() - prefix - suffix;
    if (n > tokenBound || m > tokenBound) {
        appendRange(segments, Segment::removed, a, prefix, prefix + n);
        appendRange(segments, Segment::added, b, prefix, prefix + m);
    } else if (n > 0 || m > 0) {
        // lengths[i][j]: the longest common subsequence of a's middle from i and b's from j.
        const auto width = static_cast<size_t>(m + 1);
        std::vector<quint16> lengths(static_cast<size_t>(n + 1) * width, 0);
        const auto at = [&](qsizetype i, qsizetype j) -> quint16& {
            return lengths[static_cast<size_t>(i) * width + static_cast<size_t>(j)];
        };
        for (qsizetype i = n - 1; i >= 0; --i) {
            for (qsizetype j = m - 1; j >= 0; --j) {
                at(i, j) = a[prefix + i] == b[prefix + j]
                               ? static_cast<quint16>(at(i + 1, j + 1) + 1)
                               : std::max(at(i + 1, j), at(i, j + 1));
            }
        }
        // Walks the table forwards; a change run collects its removed and added tokens so that
        // the removed ones come first.
        qsizetype i = 0;
        qsizetype j = 0;
        qsizetype removedFrom = 0;
        qsizetype addedFrom = 0;
        const auto flush = [&] {
            appendRange(segments, Segment::removed, a, prefix + removedFrom, prefix + i);
            appendRange(segments, Segment::added, b, prefix + addedFrom, prefix + j);
        };
        while (i < n || j < m) {
            if (i < n && j < m && a[prefix + i] == b[prefix + j]) {
                flush();
                append(segments, Segment::same, a[prefix + i]);
                ++i;
                ++j;
                removedFrom = i;
                addedFrom = j;
            } else if (j >= m || (i < n && at(i + 1, j) >= at(i, j + 1))) {
                ++i;
            } else {
                ++j;
            }
        }
        flush();
    }

    appendRange(segments, Segment::same, a, a.size() - suffix, a.size());
    return joinChangesAcrossBlanks(segments);
}
