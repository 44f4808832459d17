#pragma once

#include <QString>

// Measuring the user's text the way people count it: in user-perceived characters (grapheme
// clusters), so that an emoji or an accented letter counts once and is never cut in half.
namespace UserText {
qsizetype characterCount(const QString& text);
// The first `limit` user-perceived characters of text.
QString firstCharacters(const QString& text, qsizetype limit);
} // namespace UserText
