#pragma once

#include "platform/CursorControl.h"

// A pointer that stays where the test puts it and counts hides and shows.
class FakeCursorControl final : public CursorControl {
public:
    QPoint pointerPosition() override { return position; }
    void hidePointer() override { ++hideCalls; }
    void showPointer() override { ++showCalls; }
    bool translucentWindowsSupported() override { return translucent; }
    bool unfocusedOverlaysSupported() override { return unfocusedOverlays; }

    bool isHidden() const { return hideCalls > showCalls; }

    QPoint position;
    int hideCalls = 0;
    int showCalls = 0;
    bool translucent = true;
    bool unfocusedOverlays = true;
};
