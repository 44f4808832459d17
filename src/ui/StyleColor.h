#pragma once

#include <QColor>
#include <QString>

// Colours for style sheets and for painting with translucency.
namespace StyleColor {
// The colour as style-sheet text ("#AARRGGBB"): a style sheet draws exactly this colour, its
// alpha included.
QString css(const QColor& color);
// The colour with its alpha multiplied by alpha (0 to 1).
QColor withAlpha(QColor color, qreal alpha);
} // namespace StyleColor
