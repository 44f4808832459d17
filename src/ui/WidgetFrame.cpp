#include "ui/WidgetFrame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

QImage WidgetFrame::render(QWidget& widget)
{
    const QScreen* screen = QGuiApplication::screenAt(widget.geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const qreal ratio = std::ceil(screen ? screen->devicePixelRatio() : 1.0);
    QImage frame(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    widget.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
    return frame;
}
