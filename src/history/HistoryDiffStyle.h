#pragma once

#include "history/WordDiff.h"

#include <QTextCharFormat>

class QTextDocument;
class Theme;

// How a word diff is shown: the original with its removed words struck through in red, the
// result with its added words in green, in the shades of the light or the dark theme.
class HistoryDiffStyle final {
public:
    enum class Side { original, result };

    HistoryDiffStyle() = delete;

    static QTextCharFormat removedFormat(const Theme& theme);
    static QTextCharFormat addedFormat(const Theme& theme);

    // Fills `document` with one side of the diff: the same and removed segments for the
    // original, the same and added ones for the result.
    static void render(QTextDocument& document, const QList<WordDiff::Segment>& segments, Side side,
                       const Theme& theme);
};
