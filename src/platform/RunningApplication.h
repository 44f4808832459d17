#pragma once

#include <QString>
#include <QtGlobal>

// An application as seen from the desktop: on X11 the active top-level window and its client.
struct RunningApplication {
    QString bundleIdentifier; // the app id: WM_CLASS class name on X11 (may be empty)
    QString localizedName;    // a name for people (may be empty)
    qint64 processIdentifier = 0;
    quint64 windowId = 0; // the window to reactivate; 0 when unknown

    bool operator==(const RunningApplication&) const = default;
};
