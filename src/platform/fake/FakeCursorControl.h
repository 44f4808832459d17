#pragma once

#include "platform/CursorControl.h"

#include <optional>

// A pointer that stays where the test puts it and counts hides and shows; or, as on Wayland, a
// pointer whose place is unknown and a place the user looks at instead.
class FakeCursorControl final : public CursorControl {
public:
    QPoint pointerPosition() override { return position; }
    bool pointerPositionKnown() override { return !attention; }
    QPoint attentionPosition() override { return attention.value_or(position); }
    void hidePointer() override { ++hideCalls; }
    void showPointer() override { ++showCalls; }
    bool translucentWindowsSupported() override { return translucent; }
    bool unfocusedOverlaysSupported() override { return unfocusedOverlays; }

    bool isHidden() const { return hideCalls > showCalls; }

    QPoint position;
    // Set: the pointer's place is unknown and this is where the user looks instead.
    std::optional<QPoint> attention;
    int hideCalls = 0;
    int showCalls = 0;
    bool translucent = true;
    bool unfocusedOverlays = true;
};
