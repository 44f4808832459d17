#pragma once

#include <QString>

// Measuring the user's text the way people count it: in user-perceived characters (grapheme
// clusters), so that an emoji or an accented letter counts once and is never cut in half.
namespace UserText {
qsizetype characterCount(const QString& text);
// The first `limit` user-perceived characters of text.
QString firstCharacters(const QString& text, qsizetype limit);
// Holds a line break, a tab or another control character: pasted into a terminal it would run
// or edit the command line.
bool hasControlCharacters(const QString& text);
} // namespace UserText
