#pragma once

#include "platform/AccessibilityBridge.h"
#include "platform/x11/AtspiSupport.h"

#include <QtGlobal>

// The accessibility bus (AT-SPI) of the X11 desktop. The focused element of an application is
// found by matching the application by process id among the bus's applications and walking its
// active window down to the element that has the focused state. The walk is bounded in nodes and
// time, so a huge or unresponsive tree costs at most a moment. The element found last is
// remembered with its window: while that window is still the application's and the element
// still has the focused state, it is the answer without a walk (one call instead of a few
// hundred; the user corrects in the same field again and again). Main thread only; libatspi
// runs on the glib main context that Qt's event dispatcher uses.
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
    // The application's accessible object on the bus (a new reference), found by process id.
    GObjectRef<AtspiAccessible> applicationObject(qint64 processIdentifier);

    // The last application object and focused element found, with what they were found for.
    qint64 rememberedProcess_ = 0;
    quint64 rememberedWindow_ = 0;
    GObjectRef<AtspiAccessible> rememberedApplication_;
    GObjectRef<AtspiAccessible> rememberedElement_;
};
