#pragma once

#include "platform/AccessibleElement.h"

#include <QPoint>
#include <QRect>

#include <optional>

// Where the user looks when the pointer's place is unknown (Wayland): at the insertion point of the
// focused field. The compositor knows where the focused window is; the toolkit knows where the
// insertion point is inside that window, but not where the window is. Together they give the
// insertion point on screen. With only the window, its centre; with neither, the screen's centre.
class AttentionPlacement final {
public:
    struct Known {
        // The focused window's frame on screen, as the compositor places it (its own title bar and
        // borders included, a toolkit's shadows not).
        std::optional<QRect> window;
        // The insertion point in that window, as its toolkit tells it.
        std::optional<CaretExtents> caret;
        // The screen the user works on.
        QRect screen;
    };

    static QPoint place(const Known& known);

    // Where the toolkit's window (`content`, its size) starts inside the compositor's `frame`. The
    // difference in size is the frame the compositor draws (positive) or the shadows the toolkit
    // draws (negative): as thick left, right and below, the rest on top (a title bar).
    static QPoint contentOffset(QSize frame, QSize content);

    // Larger differences between the two sizes mean they are not of the same window.
    static constexpr int maxFrameDifference = 160;
};
