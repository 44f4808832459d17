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
    // True when a window can be shown above the others without taking the keyboard focus from
    // the application the user types in (the spinner, the dictation pill). Where it would take
    // the focus, the keys and the paste of a run would reach it instead: such windows are not
    // shown there.
    virtual bool unfocusedOverlaysSupported() { return true; }

protected:
    CursorControl() = default;
    CursorControl(const CursorControl&) = delete;
    CursorControl& operator=(const CursorControl&) = delete;
};
