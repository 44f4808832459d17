#pragma once

#include "platform/AccessibilityBridge.h"
#include "platform/fake/FakeAccessibleElement.h"

#include <QList>

// An accessibility bus whose focused element is whatever the test says.
class FakeAccessibilityBridge final : public AccessibilityBridge {
public:
    bool isProcessTrusted() override { return trusted; }
    bool requestManualAccessibility(const RunningApplication& application) override;
    std::unique_ptr<AccessibleElement>
    focusedElement(const RunningApplication& application) override;

    bool trusted = true;
    // What requestManualAccessibility answers.
    bool acceptsManualAccessibility = false;
    // The focused element handed out (a fresh element with these attributes per call); absent:
    // no focused element.
    std::optional<FakeAccessibleElement::Attributes> focused;

    QList<RunningApplication> manualAccessibilityRequests;
    QList<RunningApplication> focusedElementQueries;
};
