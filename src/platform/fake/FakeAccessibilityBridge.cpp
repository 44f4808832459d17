#include "platform/fake/FakeAccessibilityBridge.h"

bool FakeAccessibilityBridge::requestManualAccessibility(const RunningApplication& application)
{
    manualAccessibilityRequests.append(application);
    return acceptsManualAccessibility;
}

std::unique_ptr<AccessibleElement>
FakeAccessibilityBridge::focusedElement(const RunningApplication& application)
{
    focusedElementQueries.append(application);
    if (!focused)
        return nullptr;
    return std::make_unique<FakeAccessibleElement>(*focused);
}
