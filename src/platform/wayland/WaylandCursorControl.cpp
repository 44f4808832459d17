#include "platform/wayland/WaylandCursorControl.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

QPoint WaylandCursorControl::pointerPosition()
{
    const QPoint seen = QCursor::pos();
    if (!seen.isNull())
        return seen;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().center() : QPoint();
}
