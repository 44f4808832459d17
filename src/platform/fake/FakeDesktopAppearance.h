#pragma once

#include "platform/DesktopAppearance.h"

// A desktop whose light or dark preference is whatever the test sets.
class FakeDesktopAppearance final : public DesktopAppearance {
public:
    explicit FakeDesktopAppearance(std::optional<bool> prefersDark = std::nullopt)
        : prefersDark_(prefersDark)
    {
    }

    std::optional<bool> prefersDark() const override { return prefersDark_; }

    // Changes the preference and tells the listeners, as the desktop would.
    void setPrefersDark(std::optional<bool> prefersDark)
    {
        prefersDark_ = prefersDark;
        emit preferenceChanged();
    }

private:
    std::optional<bool> prefersDark_;
};
