#pragma once

#include "platform/CursorControl.h"

// The pointer in a Wayland session: a client learns where it is only while it is over one of its
// own surfaces, and cannot hide it elsewhere. Every compositor blends translucent windows.
class WaylandCursorControl final : public CursorControl {
public:
    // The last position Qt saw over one of our windows (the centre of the primary screen before
    // any): an estimate, not where the pointer is now.
    QPoint pointerPosition() override;
    void hidePointer() override {}
    void showPointer() override {}
    bool translucentWindowsSupported() override { return true; }
    // Qt's Wayland plugin makes every window an xdg toplevel, and KWin 5.27 activates a new one
    // however it is flagged (WindowDoesNotAcceptFocus and WA_ShowWithoutActivating are not
    // passed on).
    bool overlaysTakeFocus() override { return true; }
};
