#pragma once

#include <QPoint>

// The mouse pointer: where it is, and whether the desktop draws it. Hides and shows are counted
// per caller: every hidePointer() is undone by one showPointer().
class CursorControl {
public:
    virtual ~CursorControl() = default;

    // Pointer position in global screen coordinates (origin top left).
    virtual QPoint pointerPosition() = 0;
    virtual void hidePointer() = 0;
    virtual void showPointer() = 0;
    // True when windows with an alpha channel are blended with what lies beneath them (a
    // compositing manager runs). Otherwise an overlay must cut its shape out of its window.
    virtual bool translucentWindowsSupported() = 0;
    // True when a window we show takes the keyboard from the focused application whatever we ask
    // (KWin on Wayland activates every new toplevel): an overlay shown during a run would then
    // receive the keys meant for the user's window.
    virtual bool overlaysTakeFocus() { return false; }

protected:
    CursorControl() = default;
    CursorControl(const CursorControl&) = delete;
    CursorControl& operator=(const CursorControl&) = delete;
};
