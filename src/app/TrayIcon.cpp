#include "app/TrayIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    const qreal s = size;
    // A rounded badge in the accent colour with a dark check mark over a text line.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0xD6, 0x0A));
    painter.drawRoundedRect(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88), s * 0.2, s * 0.2);

    QPen line(QColor(0x1A, 0x1A, 0x1A));
    line.setCapStyle(Qt::RoundCap);
    line.setJoinStyle(Qt::RoundJoin);
    line.setWidthF(qMax(1.5, s * 0.09));
    painter.setPen(line);
    painter.drawLine(QPointF(s * 0.24, s * 0.34), QPointF(s * 0.76, s * 0.34));
    painter.drawLine(QPointF(s * 0.24, s * 0.52), QPointF(s * 0.50, s * 0.52));
    QPainterPath check;
    check.moveTo(s * 0.50, s * 0.66);
    check.lineTo(s * 0.60, s * 0.76);
    check.lineTo(s * 0.80, s * 0.52);
    painter.drawPath(check);
    return pixmap;
}
} // namespace

QIcon TrayIcon::create()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(drawIcon(size));
    return icon;
}
