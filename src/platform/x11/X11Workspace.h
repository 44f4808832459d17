#pragma once

#include "platform/Workspace.h"

// The frontmost application as the window manager sees it (EWMH): the active window, its
// WM_CLASS as app id, its _NET_WM_PID; activation through a _NET_ACTIVE_WINDOW request.
class X11Workspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override;
    bool isOwnApplicationFrontmost() override;
    bool activate(const RunningApplication& application) override;

    // How long activate() waits for the window manager (default 1000 ms).
    void setActivationTimeout(int milliseconds) { m_activationTimeoutMs = milliseconds; }

private:
    int m_activationTimeoutMs = 1000;
};
