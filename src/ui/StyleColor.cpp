#include "ui/StyleColor.h"

namespace StyleColor {

QString css(const QColor& color)
{
    // Not rgba() with a fractional alpha: Qt's style sheets truncate it, up to a step too light.
    return color.name(QColor::HexArgb);
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

} // namespace StyleColor
