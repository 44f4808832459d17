#include "platform/AttentionPlacement.h"

#include <algorithm>
#include <cstdlib>

namespace {

QPoint clampedInto(QPoint point, const QRect& area)
{
    return {std::clamp(point.x(), area.left(), area.right()),
            std::clamp(point.y(), area.top(), area.bottom())};
}

} // namespace

QPoint AttentionPlacement::contentOffset(QSize frame, QSize content)
{
    if (content.isEmpty() || frame.isEmpty())
        return {};
    const int wider = frame.width() - content.width();
    const int taller = frame.height() - content.height();
    if (std::abs(wider) > maxFrameDifference || std::abs(taller) > maxFrameDifference)
        return {};
    const int side = wider / 2;
    return {side, taller - side};
}

QPoint AttentionPlacement::place(const Known& known)
{
    const bool window = known.window && !known.window->isEmpty();
    if (!window)
        return known.screen.center();
    if (!known.caret || known.caret->caret.height() <= 0)
        return known.window->center();
    const QRect& caret = known.caret->caret;
    const QPoint origin =
        known.window->topLeft() + contentOffset(known.window->size(), known.caret->window);
    // The middle of the caret's cell; inside the window whatever the toolkit says (an insertion
    // point scrolled out of view).
    const QPoint middle(caret.x() + caret.width() / 2, caret.y() + caret.height() / 2);
    return clampedInto(origin + middle, *known.window);
}
