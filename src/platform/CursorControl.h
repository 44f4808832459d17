#pragma once

#include <QPoint>

// The mouse pointer: where it is, and whether the desktop draws it. Hides and shows are counted
// per caller: every hidePointer() is undone by one showPointer().
class CursorControl {
public:
    virtual ~CursorControl() = default;

    // Pointer position in global screen coordinates (origin top left).
    virtual QPoint pointerPosition() = 0;
    // False where pointerPosition() is a guess (a Wayland client learns where the pointer is only
    // over its own windows): what shows at the pointer does not follow it there.
    virtual bool pointerPositionKnown() { return true; }
    // Where the user looks while a run works (its spinner goes there), in global coordinates: the
    // pointer where its position is known, elsewhere the insertion point of the focused field.
    // It may ask other applications: once per run, not per frame.
    virtual QPoint attentionPosition() { return pointerPosition(); }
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
