#include "history/WordDiff.h"

#include <QStringList>
#include <gtest/gtest.h>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Segment = WordDiff::Segment;

// A diff written compactly: "=same", "-removed", "+added".
QList<Segment> parse(const QStringList& parts)
{
    QList<Segment> segments;
    for (const QString& part : parts) {
        const QChar sign = part.front();
        const Segment::Kind kind = sign == u'='   ? Segment::same
                                   : sign == u'-' ? Segment::removed
                                                  : Segment::added;
        segments.append({kind, part.mid(1)});
    }
    return segments;
}

QString shown(const QList<Segment>& segments)
{
    QStringList parts;
    for (const Segment& segment : segments)
        parts.append(QString(segment.kind == Segment::same      ? u'='
                             : segment.kind == Segment::removed ? u'-'
                                                                : u'+') +
                     segment.text);
    return parts.join(QStringLiteral(" | "));
}

QString side(const QList<Segment>& segments, Segment::Kind changed)
{
    QString text;
    for (const Segment& segment : segments)
        if (segment.kind == Segment::same || segment.kind == changed)
            text += segment.text;
    return text;
}

struct DiffCase {
    const char* name;
    QString before;
    QString after;
    QStringList expected;
};

const DiffCase diffCases[] = {
    {"identical", "The cat sat.", "The cat sat.", {"=The cat sat."}},
    {"both empty", "", "", {}},
    {"empty before", "", "new text", {"+new text"}},
    {"empty after", "old text", "", {"-old text"}},
    {"one word changed", "I has a cat", "I have a cat", {"=I ", "-has", "+have", "= a cat"}},
    {"a word inserted", "a cat", "a black cat", {"=a ", "+black ", "=cat"}},
    {"a word deleted", "a very big dog", "a big dog", {"=a ", "-very ", "=big dog"}},
    // Words replaced one after another read as one change, not word by word.
    {"several words in a row",
     "the big red ball",
     "a small blue ball",
     {"-the big red", "+a small blue", "= ball"}},
    // Punctuation is a token of its own: a comma added does not mark the word beside it.
    {"punctuation added", "Hello world", "Hello, world", {"=Hello", "+,", "= world"}},
    {"sentence mark changed", "Really?", "Really!", {"=Really", "-?", "+!"}},
    {"apostrophe inside a word", "dont stop", "don't stop", {"-dont", "+don't", "= stop"}},
    // White space is kept as it was and its changes are shown.
    {"double space", "a  b", "a b", {"=a", "-  ", "+ ", "=b"}},
    {"line break kept",
     "first line\nsecond",
     "first line\nthird",
     {"=first line\n", "-second", "+third"}},
    {"non-ASCII words",
     "Ünïcode straße grün",
     "Ünïcode Straße grün",
     {"=Ünïcode ", "-straße", "+Straße", "= grün"}},
    {"emoji between words", "ok 👍 thanks", "ok 🎉 thanks", {"=ok ", "-👍", "+🎉", "= thanks"}},
    // Scripts written without spaces compare character by character.
    {"Japanese", "今日は晴れ。", "今日は雨。", {"=今日は", "-晴れ", "+雨", "=。"}},
};

TEST(WordDiff, ComparesWordByWord)
{
    for (const DiffCase& c : diffCases) {
        SCOPED_TRACE(c.name);
        const QList<Segment> segments = WordDiff::compare(c.before, c.after);
        EXPECT_EQ(shown(segments), shown(parse(c.expected)));
        EXPECT_EQ(side(segments, Segment::removed), c.before);
        EXPECT_EQ(side(segments, Segment::added), c.after);
    }
}

TEST(WordDiff, CutsTextIntoWordsSpacesAndSingleMarks)
{
    QStringList tokens;
    for (QStringView token : WordDiff::tokens(u"Hi,  it's  v2_0 —ok 😀😀"))
        tokens.append(token.toString());
    EXPECT_EQ(tokens,
              (QStringList{"Hi", ",", "  ", "it's", "  ", "v2_0", " ", "—", "ok", " ", "😀", "😀"}));
}

// Several changes in one text, each kept in its place, and neighbours of one kind merged.
TEST(WordDiff, KeepsSeveralChangesApartAndInOrder)
{
    const QString before = QStringLiteral("Their going to the park tomorow, arent they?");
    const QString after = QStringLiteral("They're going to the park tomorrow, aren't they?");
    const QList<Segment> segments = WordDiff::compare(before, after);
    EXPECT_EQ(shown(segments),
              shown(parse({"-Their", "+They're", "= going to the park ", "-tomorow", "+tomorrow",
                           "=, ", "-arent", "+aren't", "= they?"})));
    for (qsizetype i = 1; i < segments.size(); ++i)
        EXPECT_NE(segments[i].kind, segments[i - 1].kind) << i;
}

// Past the bound the differing middle is one removal and one addition; the common start and end
// still show as the same, and both texts are given back whole.
TEST(WordDiff, LongDifferentMiddlesFallBackToOneReplacement)
{
    QString middleA;
    QString middleB;
    for (int i = 0; i < WordDiff::tokenBound; ++i) {
        middleA += QStringLiteral("a%1 ").arg(i);
        middleB += QStringLiteral("b%1 ").arg(i);
    }
    const QString before = QStringLiteral("Start ") + middleA + QStringLiteral("end.");
    const QString after = QStringLiteral("Start ") + middleB + QStringLiteral("end.");
    const QList<Segment> segments = WordDiff::compare(before, after);
    ASSERT_EQ(segments.size(), 4);
    EXPECT_EQ(segments[0], (Segment{Segment::same, "Start "}));
    EXPECT_EQ(segments[1].kind, Segment::removed);
    EXPECT_EQ(segments[2].kind, Segment::added);
    EXPECT_EQ(segments[3], (Segment{Segment::same, " end."}));
    EXPECT_EQ(side(segments, Segment::removed), before);
    EXPECT_EQ(side(segments, Segment::added), after);

    // Just under the bound the table is still used: one word changed in a long text is found.
    QString longText;
    for (int i = 0; i < 900; ++i)
        longText += QStringLiteral("w%1 ").arg(i);
    QString changed = longText;
    changed.replace(QStringLiteral(" w450 "), QStringLiteral(" x450 "));
    const QList<Segment> one = WordDiff::compare(longText + "A", "B " + changed);
    int removedWords = 0;
    for (const Segment& segment : one)
        removedWords += segment.kind == Segment::removed ? 1 : 0;
    EXPECT_EQ(removedWords, 2);
}

} // namespace
