#include "ui/GlyphPixmapCache.h"

#include <QPainter>

QPixmap GlyphPixmapCache::pixmap(const QString& glyph, const QFont& font, const QColor& color,
                                 int side, qreal ratio)
{
    const QChar separator(0x1f);
    const QString key = glyph + separator + color.name(QColor::HexArgb) + separator +
                        QString::number(ratio) + separator + QString::number(side) + separator +
                        font.key();
    const auto cached = pixmaps_.constFind(key);
    if (cached != pixmaps_.cend())
        return *cached;

    QPixmap drawn(QSize(side, side) * ratio);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, glyph);
    painter.end();
    pixmaps_.insert(key, drawn);
    return drawn;
}
