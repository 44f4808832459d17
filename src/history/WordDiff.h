#pragma once

#include <QList>
#include <QString>

// A word-level comparison of two texts, for showing what a run changed. The texts are cut into
// tokens: a word (letters, digits, combining marks, '_' and an apostrophe between letters), a run
// of white space, or any other single character (punctuation, a symbol, an emoji, a character of
// a script written without spaces such as Chinese, Japanese or Thai). The segments
// keep every character: joining the same and removed segments gives `before` back exactly, the
// same and added segments `after`.
class WordDiff final {
public:
    struct Segment {
        enum Kind { same, removed, added };
        Kind kind;
        QString text;

        bool operator==(const Segment&) const = default;
    };

    // Past this many differing tokens on either side (after the common start and end are set
    // apart) the middle is given as one removed and one added segment: the comparison takes time
    // and memory in proportion to the product of the two counts, and a diff of texts that
    // different says little anyway.
    static constexpr int tokenBound = 2000;

    WordDiff() = delete;

    // The segments in reading order, neighbours of the same kind merged; where both sides
    // changed, the removed segment comes before the added one.
    static QList<Segment> compare(const QString& before, const QString& after);

    // The tokens of a text, as compare() cuts it.
    static QList<QStringView> tokens(QStringView text);
};
