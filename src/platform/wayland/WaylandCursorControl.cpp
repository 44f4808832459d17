#include "platform/wayland/WaylandCursorControl.h"

#include "platform/AccessibilityBridge.h"
#include "platform/AttentionPlacement.h"
#include "platform/Workspace.h"
#include "platform/wayland/PlasmaWindowTracker.h"
#include "platform/wayland/WaylandLog.h"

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

QPoint WaylandCursorControl::attentionPosition()
{
    AttentionPlacement::Known known;
    std::optional<PlasmaWindowTracker::ActiveWindow> active;
    if (windows_)
        active = windows_->activeWindow();
    if (active)
        known.window = active->geometry;

    // The application as the accessibility bus names it (the same window the run captured from).
    // Its insertion point goes with the compositor's window only when both are of one process.
    std::optional<RunningApplication> front;
    if (workspace_)
        front = workspace_->frontmostApplication();
    const bool sameProcess = front && (!active || active->processIdentifier == 0 ||
                                       active->processIdentifier == front->processIdentifier);
    if (front && sameProcess && accessibility_) {
        if (const std::unique_ptr<AccessibleElement> element =
                accessibility_->focusedElement(*front))
            known.caret = element->caretExtents();
    }

    const QScreen* screen =
        known.window ? QGuiApplication::screenAt(known.window->center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        known.screen = screen->geometry();
    const QPoint place = AttentionPlacement::place(known);
    qCDebug(lcWayland).noquote() << QStringLiteral("Attention at %1,%2 (window %3, caret %4)")
                                        .arg(place.x())
                                        .arg(place.y())
                                        .arg(known.window ? QStringLiteral("known")
                                                          : QStringLiteral("unknown"),
                                             known.caret ? QStringLiteral("known")
                                                         : QStringLiteral("unknown"));
    return place;
}
