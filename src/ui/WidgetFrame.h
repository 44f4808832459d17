#pragma once

#include <QImage>

class QWidget;

// A widget drawn into an image, for a surface that shows it without it being a window.
namespace WidgetFrame {

// The widget as the screen under it shows it, at a whole device pixel ratio (what a compositor
// scales buffers by), on a transparent background.
QImage render(QWidget& widget);

} // namespace WidgetFrame
