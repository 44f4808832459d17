#pragma once

#include "core/Scheduler.h"
#include "onboarding/DemoStepFrame.h"

class AISettingsView;
class APIKeyProvider;
class CredentialStore;
class Preferences;

// "Connect to your AI service": the settings window's AI page without its models, for a user
// who has no usable key yet. The address and key are stored as the settings window stores them;
// Next comes once the connection test succeeded, Skip at any time.
class AIConnectionStep final : public DemoStepFrame {
    Q_OBJECT

public:
    static constexpr const char* titleText = "Connect to your AI service";

    // credentials null: no keyring, the key cannot be entered (the page says so).
    AIConnectionStep(Preferences& preferences, CredentialStore* credentials, APIKeyProvider& keys,
                     Scheduler scheduler, QWidget* parent = nullptr);

    AISettingsView* connectionForm() const { return form_; }

protected:
    void themeChanged() override;

private:
    AISettingsView* form_;
};
