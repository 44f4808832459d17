#pragma once

#include "app/PlatformFactory.h"
#include "onboarding/OnboardingFlow.h"

#include <memory>

class APIKeyProvider;
class AccessibilityManager;
class AccessibilityPermissionWatcher;
class AppearanceManager;
class AutoCorrector;
class ClipboardArbiter;
class CommandPaletteManager;
class CursorSpinnerManager;
class DictationManager;
class DictationOverlayManager;
class EmojiSearchIndex;
class GlobalHotkeyManager;
class LaunchAtLoginManager;
class MicrophoneInputSourceManager;
class MicrophonePermissionManager;
class OpenAIChatClient;
class OpenAITranscriptionClient;
class OpenAITransport;
class Platform;
class Preferences;
class PromptEditorWindowController;
class RunHistory;
class PromptManager;
class QSystemTrayIcon;
class SettingsWindowController;
class SoftwareUpdateManager;

// Makes and owns every long-lived object of the running application, in the order they depend
// on each other: the preferences and the tray icon, the platform of this session, then the
// managers, each handed the collaborators it uses. The windows, and what only they use, are
// made on first use. Everything goes in the reverse order when the root is destroyed (before
// the application object, while the display connection is still open).
class CompositionRoot final {
public:
    // The application object must exist.
    explicit CompositionRoot(PlatformFactory::Kind platform);
    ~CompositionRoot();
    CompositionRoot(const CompositionRoot&) = delete;
    CompositionRoot& operator=(const CompositionRoot&) = delete;

    Preferences& preferences() { return *preferences_; }
    QSystemTrayIcon& trayIcon() { return *trayIcon_; }
    Platform& platform() { return *platform_; }
    APIKeyProvider& keys() { return *keys_; }
    ClipboardArbiter& clipboard() { return *clipboard_; }
    AccessibilityManager& accessibilityManager() { return *accessibilityManager_; }
    AutoCorrector& autoCorrector() { return *autoCorrector_; }
    GlobalHotkeyManager& hotkeys() { return *hotkeys_; }
    MicrophoneInputSourceManager& microphones() { return *microphones_; }
    DictationManager& dictation() { return *dictation_; }
    DictationOverlayManager& dictationOverlay() { return *dictationOverlay_; }
    PromptManager& prompts() { return *prompts_; }
    CommandPaletteManager& palette() { return *palette_; }
    AppearanceManager& appearance() { return *appearance_; }
    LaunchAtLoginManager& launchAtLogin() { return *launchAtLogin_; }
    SoftwareUpdateManager& updates() { return *updates_; }
    AccessibilityPermissionWatcher& accessibilityWatcher() { return *accessibilityWatcher_; }
    RunHistory& history() { return *history_; }

    // Made on first use.
    MicrophonePermissionManager& microphonePermission();
    SettingsWindowController& settingsWindow();
    PromptEditorWindowController& promptEditor();
    EmojiSearchIndex& emojiIndex();
    // What a new tour window works with.
    OnboardingFlow::Services onboardingServices();
    // How to bind the shortcuts in the desktop's own configuration, when it binds them itself
    // (known once the shortcuts were registered); empty where they work as usual.
    DesktopBindingGuide desktopBindingGuide() const;

private:
    PlatformFactory::Kind platformKind_;
    std::unique_ptr<Preferences> preferences_;
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<APIKeyProvider> keys_;
    std::unique_ptr<ClipboardArbiter> clipboard_;
    std::unique_ptr<AccessibilityManager> accessibilityManager_;
    std::unique_ptr<CursorSpinnerManager> spinner_;
    std::unique_ptr<OpenAITransport> transport_;
    std::unique_ptr<OpenAIChatClient> chatClient_;
    std::unique_ptr<AutoCorrector> autoCorrector_;
    std::unique_ptr<GlobalHotkeyManager> hotkeys_;
    std::unique_ptr<MicrophoneInputSourceManager> microphones_;
    std::unique_ptr<OpenAITranscriptionClient> transcriptionClient_;
    std::unique_ptr<DictationManager> dictation_;
    std::unique_ptr<DictationOverlayManager> dictationOverlay_;
    std::unique_ptr<PromptManager> prompts_;
    std::unique_ptr<CommandPaletteManager> palette_;
    std::unique_ptr<AppearanceManager> appearance_;
    std::unique_ptr<LaunchAtLoginManager> launchAtLogin_;
    std::unique_ptr<SoftwareUpdateManager> updates_;
    std::unique_ptr<AccessibilityPermissionWatcher> accessibilityWatcher_;
    std::unique_ptr<RunHistory> history_;
    // On first use.
    std::unique_ptr<MicrophonePermissionManager> microphonePermission_;
    std::unique_ptr<EmojiSearchIndex> emojiIndex_;
    std::unique_ptr<PromptEditorWindowController> promptEditor_;
    std::unique_ptr<SettingsWindowController> settingsWindow_;
};
