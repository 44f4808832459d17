#pragma once

#include "capture/AccessibilityManager.h"
#include "support/EventLoopWait.h"

// The capture's asynchronous reads, waited for with the event loop running (desktop tests).
namespace CaptureWait {

inline bool capture(AccessibilityManager& manager)
{
    bool done = false;
    manager.captureSelectedTextBeforeShowingUI([&] { done = true; });
    return EventLoopWait::eventually([&] { return done; }, 5000, 5);
}

inline qsizetype selectionLength(AccessibilityManager& manager)
{
    std::optional<qsizetype> length;
    manager.selectionLength([&](qsizetype result) { length = result; });
    EventLoopWait::eventually([&] { return length.has_value(); }, 5000, 5);
    return length.value_or(-1);
}

} // namespace CaptureWait
