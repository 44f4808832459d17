#pragma once

#include "hotkeys/DesktopBindingGuide.h"
#include "settings/HistorySettings.h"

class APIKeyProvider;
class AppearanceManager;
class CredentialStore;
class GlobalHotkeyManager;
class LaunchAtLoginManager;
class MicrophoneInputSourceManager;
class Preferences;
class Workspace;

// What the settings window reads and changes. The composition root fills it with the
// application's own; tests with their own, built on fakes. Not owned; all must outlive the
// window.
struct SettingsDependencies {
    Preferences* preferences = nullptr;
    AppearanceManager* appearance = nullptr;
    LaunchAtLoginManager* launchAtLogin = nullptr;
    MicrophoneInputSourceManager* microphones = nullptr;
    GlobalHotkeyManager* hotkeys = nullptr;
    // Null: no keyring; the user's own key cannot be entered.
    CredentialStore* credentials = nullptr;
    APIKeyProvider* keys = nullptr;
    // Null: "Send Feedback" is offered disabled.
    Workspace* workspace = nullptr;
    // Active on a desktop that binds the shortcut keys in its own configuration: the Hotkeys
    // page shows the lines to paste there.
    DesktopBindingGuide bindings;
    // Unset: the General page shows no history card.
    HistorySettings history;
};
