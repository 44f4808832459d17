#include "platform/freedesktop/AtspiAccessibleElement.h"

#include <gtest/gtest.h>

namespace {

// Character offsets of the accessibility bus to UTF-16 ranges.
TEST(AtspiTextRangeTest, CharacterOffsetsBecomeUtf16Ranges)
{
    const QString text = QStringLiteral("a😀b🇫🇷c"); // the flag is two characters
    const struct {
        int start;
        int end;
        TextRange expected;
    } rows[] = {
        {0, 0, {0, 0}}, {0, 1, {0, 1}}, {1, 2, {1, 2}}, // the emoji
        {2, 3, {3, 1}},                                 // after the emoji
        {3, 5, {4, 4}},                                 // both halves of the flag
        {0, 6, {0, 9}},                                 // everything
        {6, 6, {9, 0}},                                 // insertion point at the end
        {4, 9, {6, 3}},                                 // an end past the text is clamped
        {8, 9, {9, 0}},                                 // so is a start
    };
    for (const auto& row : rows) {
        EXPECT_EQ(AtspiAccessibleElement::utf16Range(text, row.start, row.end), row.expected)
            << row.start << "-" << row.end;
    }
}

TEST(AtspiTextRangeTest, LoneSurrogateCountsAsOneCharacter)
{
    const QString text = QString(QChar(0xD83D)) + QStringLiteral("xy");
    EXPECT_EQ(AtspiAccessibleElement::utf16Range(text, 1, 3), (TextRange{1, 2}));
}

} // namespace
