#pragma once

#include "platform/AccessibleElement.h"
#include "platform/RunningApplication.h"

#include <memory>

// Reading other applications' user interface through the accessibility bus.
class AccessibilityBridge {
public:
    virtual ~AccessibilityBridge() = default;

    // True when this process may read other applications and post input to them (on X11: the
    // XTest extension is present and the accessibility bus is reachable).
    virtual bool isProcessTrusted() = 0;

    // Asks the application to expose its accessibility tree (some toolkits build it lazily).
    // True when the request was delivered and the caller should give it a moment.
    virtual bool requestManualAccessibility(const RunningApplication& application) = 0;

    // The focused element of the application, null when there is none or it cannot be reached.
    virtual std::unique_ptr<AccessibleElement>
    focusedElement(const RunningApplication& application) = 0;

protected:
    AccessibilityBridge() = default;
    AccessibilityBridge(const AccessibilityBridge&) = delete;
    AccessibilityBridge& operator=(const AccessibilityBridge&) = delete;
};
