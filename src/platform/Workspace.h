#pragma once

#include "platform/RunningApplication.h"

#include <optional>

// The desktop's notion of the frontmost application and its activation.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The application owning the active window, absent when no window is active.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // True when the active window is one of this process's windows.
    virtual bool isOwnApplicationFrontmost() = 0;
    // Asks the window manager to activate the application's recorded window and waits (bounded,
    // event loop running) until it is active. False when it did not become active.
    virtual bool activate(const RunningApplication& application) = 0;

protected:
    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
};
