#include "ui/SpinningArc.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

double SpinningArc::advanced(double angle)
{
    return std::fmod(angle + degreesPerFrame, 360.0);
}

QPainterPath SpinningArc::path(const QRectF& bounds, double startAngle, double sweep)
{
    const double radius = std::min(bounds.width(), bounds.height()) * 0.5 * 0.7;
    const QRectF arcRect(bounds.center().x() - radius, bounds.center().y() - radius, 2 * radius,
                         2 * radius);
    QPainterPath arc;
    arc.arcMoveTo(arcRect, startAngle);
    arc.arcTo(arcRect, startAngle, sweep);
    return arc;
}

void SpinningArc::stroke(QPainter& painter, const QRectF& bounds, const QColor& color,
                         double lineWidth, double startAngle, double sweep)
{
    QPen pen(color, lineWidth);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path(bounds, startAngle, sweep));
}
