#pragma once

#include "platform/AccessibilityStatus.h"

#include <QList>

// An in-memory accessibility state: the test sets the answers and decides when they arrive.
class FakeAccessibilityStatus final : public AccessibilityStatus {
    Q_OBJECT

public:
    Parts parts() const override { return parts_; }
    bool isKnown() const override { return known_; }
    void refresh() override { ++refreshCount; }
    void setEnabled(bool enabled) override
    {
        enableRequests.append(enabled);
        if (!enableError.isEmpty()) {
            emit enableFinished(enabled, enableError);
            return;
        }
        emit enableFinished(enabled, QString());
        Parts next = parts_;
        next.enabled = enabled;
        setParts(next);
    }

    // The answer arrives: stores it and announces it when it differs or is the first.
    void setParts(const Parts& parts)
    {
        const bool differs = !known_ || parts != parts_;
        parts_ = parts;
        known_ = true;
        if (differs)
            emit changed();
    }

    int refreshCount = 0;
    QList<bool> enableRequests;
    // When set, setEnabled() fails with this error and changes nothing.
    QString enableError;

private:
    Parts parts_;
    bool known_ = false;
};
