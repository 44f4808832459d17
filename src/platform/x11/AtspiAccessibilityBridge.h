#pragma once

#include "platform/AccessibilityBridge.h"

typedef struct _AtspiAccessible AtspiAccessible;

// The accessibility bus (AT-SPI) of the X11 desktop. The focused element of an application is
// found by matching the application by process id among the bus's applications and walking its
// active window down to the element that has the focused state. The walk is bounded in nodes and
// time, so a huge or unresponsive tree costs at most a moment. Main thread only; libatspi runs
// on the glib main context that Qt's event dispatcher uses.
class AtspiAccessibilityBridge final : public AccessibilityBridge {
public:
    AtspiAccessibilityBridge() = default;

    bool isProcessTrusted() override;
    // There is no such request on this bus: toolkits expose their tree when the bus is enabled.
    bool requestManualAccessibility(const RunningApplication& application) override;
    std::unique_ptr<AccessibleElement>
    focusedElement(const RunningApplication& application) override;

    // Bounds of one search for the focused element.
    static constexpr int maxVisitedNodes = 2000;
    static constexpr int searchBudgetMs = 1500;

private:
    // Connects libatspi to the accessibility bus once per process. False when that failed.
    static bool ensureInitialized();
};
