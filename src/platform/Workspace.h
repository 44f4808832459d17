#pragma once

#include "platform/RunningApplication.h"

#include <QUrl>

#include <functional>
#include <optional>

// The desktop's notion of the frontmost application and its activation.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The application owning the active window, absent when no window is active.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // True when the active window is one of this process's windows.
    virtual bool isOwnApplicationFrontmost() = 0;
    // Asks the window manager to activate the application's recorded window; `done` runs once,
    // on the main thread, with true when it became active (at once when it already is) and false
    // when it did not within a bounded time.
    virtual void activate(const RunningApplication& application,
                          std::function<void(bool active)> done) = 0;

    // Gives the keyboard to one of this process's own windows, shown in answer to a user's
    // input whose desktop time stamp is userTime (0: unknown).
    virtual void activateOwnWindow(quint64 windowId, quint32 userTime) = 0;

    // Calls observer (on the main thread) with the new active window's id each time the window
    // manager activates another window; an empty observer stops it. One observer at a time.
    virtual void watchActiveWindow(std::function<void(quint64 windowId)> observer) = 0;

    // Opens a web page or file in the user's preferred application. False when nothing could.
    virtual bool openURL(const QUrl& url) = 0;

protected:
    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
};
