#pragma once

#include "platform/CursorControl.h"

class AccessibilityBridge;
class PlasmaWindowTracker;
class Workspace;

// The pointer in a Wayland session: a client learns where it is only while it is over one of its
// own surfaces, and cannot hide it elsewhere. Every compositor blends translucent windows. Where
// the user looks is found instead from the insertion point of the focused field: the compositor
// says where the focused window is (KWin, to a program it trusts), the toolkit where the
// insertion point is inside it (AttentionPlacement puts the two together).
class WaylandCursorControl final : public CursorControl {
public:
    // The focused window's place comes from `windows`, the application in front from
    // `workspace` and its insertion point from `accessibility`; each may be null (unknown). Each
    // must outlive this object.
    explicit WaylandCursorControl(PlasmaWindowTracker* windows = nullptr,
                                  Workspace* workspace = nullptr,
                                  AccessibilityBridge* accessibility = nullptr)
        : windows_(windows), workspace_(workspace), accessibility_(accessibility)
    {
    }

    // The last position Qt saw over one of our windows (the centre of the primary screen before
    // any): an estimate, not where the pointer is now.
    QPoint pointerPosition() override;
    bool pointerPositionKnown() override { return false; }
    QPoint attentionPosition() override;
    void hidePointer() override {}
    void showPointer() override {}
    bool translucentWindowsSupported() override { return true; }
    // A new window of ours is a toplevel that the compositor focuses (KWin does): not without
    // the layer-shell protocol, which Qt does not offer.
    bool unfocusedOverlaysSupported() override { return false; }

private:
    PlasmaWindowTracker* windows_;
    Workspace* workspace_;
    AccessibilityBridge* accessibility_;
};
