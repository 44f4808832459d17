#include "app/CompositionRoot.h"
#include "app/DesktopBindingGuideFactory.h"
#include "app/RunHistory.h"

#include "ai/APIKeyProvider.h"
#include "ai/OpenAIChatClient.h"
#include "ai/OpenAITranscriptionClient.h"
#include "ai/OpenAITransport.h"
#include "autostart/LaunchAtLoginManager.h"
#include "capture/AccessibilityManager.h"
#include "capture/ClipboardArbiter.h"
#include "core/Clock.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/Scheduler.h"
#include "correction/AutoCorrector.h"
#include "correction/CursorSpinnerManager.h"
#include "dictation/DictationManager.h"
#include "dictation/DictationOverlayManager.h"
#include "dictation/MicrophoneInputSourceManager.h"
#include "dictation/RecordingStore.h"
#include "hotkeys/GlobalHotkeyManager.h"
#include "permissions/AccessibilityPermissionWatcher.h"
#include "permissions/MicrophonePermissionManager.h"
#include "platform/OverlaySurfaces.h"
#include "platform/Platform.h"
#include "prompts/CommandPaletteManager.h"
#include "prompts/EmojiSearchIndex.h"
#include "prompts/PromptEditorWindowController.h"
#include "prompts/PromptManager.h"
#include "settings/SettingsDependencies.h"
#include "settings/SettingsWindowController.h"
#include "ui/AppearanceManager.h"
#include "updates/SoftwareUpdateManager.h"

#include "BuildConfig.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>

CompositionRoot::CompositionRoot(PlatformFactory::Kind platform)
    : platformKind_(platform),
      preferences_(std::make_unique<Preferences>(Preferences::defaultFilePath())),
      trayIcon_(std::make_unique<QSystemTrayIcon>())
{
    PlatformFactory::Needs needs;
    needs.trayIcon = trayIcon_.get();
    needs.terminalClasses = [preferences = preferences_.get()] {
        return preferences->stringForKey(QString::fromLatin1(PreferenceKeys::terminalClasses))
            .value_or(QString());
    };
    platform_ = PlatformFactory::create(platform, needs);
    Platform& services = *platform_;
    // The process's delayed tasks: Qt timers while the application object lives. What a task
    // acts on checks itself that it is still there.
    const Scheduler timers = qtScheduler(QCoreApplication::instance());

    keys_ = std::make_unique<APIKeyProvider>(*preferences_, services.credentials(),
                                             QString::fromUtf8(BuildConfig::defaultAPIKey));
    clipboard_ = std::make_unique<ClipboardArbiter>(services.pasteboard());
    ClipboardTransaction::Timeouts captureTimeouts;
    // A GTK editor needs 7-32 ms for a copy to land; only an empty selection waits longer.
    captureTimeouts.copyLandMs = 500;
    accessibilityManager_ = std::make_unique<AccessibilityManager>(
        services.workspace(), services.accessibility(), *clipboard_, services.keySynthesizer(),
        Scheduler(), captureTimeouts);
    spinner_ = std::make_unique<CursorSpinnerManager>(services.cursor());
    spinner_->setOverlays(&services.overlays());
    transport_ = std::make_unique<OpenAITransport>(*preferences_);
    chatClient_ = std::make_unique<OpenAIChatClient>(*preferences_, *transport_, *keys_);
    autoCorrector_ = std::make_unique<AutoCorrector>(
        *accessibilityManager_, *chatClient_, *clipboard_, services.workspace(),
        services.accessibility(), services.notifier(), *spinner_, *preferences_);
    hotkeys_ = std::make_unique<GlobalHotkeyManager>(services.hotkeys(), *preferences_, timers);

    microphones_ =
        std::make_unique<MicrophoneInputSourceManager>(services.audioInput(), *preferences_);
    transcriptionClient_ =
        std::make_unique<OpenAITranscriptionClient>(*preferences_, *transport_, *keys_);
    dictation_ = std::make_unique<DictationManager>(
        services.audioInput(), *transcriptionClient_, *microphones_, *preferences_,
        RecordingStore(RecordingStore::defaultDirectory(), systemClockSeconds), systemClockSeconds,
        Scheduler());
    dictationOverlay_ = std::make_unique<DictationOverlayManager>(
        *dictation_, services.audioInput(), *keys_, services.notifier(), *clipboard_,
        services.keySynthesizer(), &services.cursor());
    dictationOverlay_->setOverlays(&services.overlays());

    // Every finished run that replaced or inserted text: the last one can be undone, and each
    // goes into the history (opened when the first one comes).
    history_ = std::make_unique<RunHistory>(*preferences_, services.pasteboard());
    QObject::connect(autoCorrector_.get(), &AutoCorrector::textReplaced, history_.get(),
                     &RunHistory::record);
    QObject::connect(dictationOverlay_.get(), &DictationOverlayManager::transcriptInserted,
                     autoCorrector_.get(), [corrector = autoCorrector_.get()](const QString& text) {
                         const RunEnvironment::AppContext context = corrector->currentAppContext();
                         Replacement replacement;
                         replacement.kind = Replacement::Kind::dictation;
                         replacement.time = QDateTime::currentDateTimeUtc();
                         replacement.applicationId = context.bundleIdentifier;
                         replacement.elementIdentifier = context.elementIdentifier;
                         replacement.pasted = text;
                         corrector->noteReplacement(replacement);
                     });

    prompts_ = std::make_unique<PromptManager>(
        PromptManager::defaultFilePath(preferences_->filePath()), &services.notifier());
    autoCorrector_->setReviewLookup(
        [prompts = prompts_.get()](const QString& promptText, const QString& title) {
            for (const Prompt& prompt : prompts->prompts()) {
                if (prompt.title == title && prompt.description == promptText)
                    return prompt.reviewBeforeReplacing;
            }
            return false;
        });
    palette_ = std::make_unique<CommandPaletteManager>(*prompts_, services.notifier(),
                                                       std::function<bool()>(), timers);

    appearance_ = std::make_unique<AppearanceManager>(*preferences_, &services.desktopAppearance());
    launchAtLogin_ = std::make_unique<LaunchAtLoginManager>(*preferences_, services.loginItems(),
                                                            &services.notifier());
    SoftwareUpdateManager::Options updateOptions;
    updateOptions.feedURL = QString::fromUtf8(BuildConfig::appcastURL).trimmed();
    updateOptions.currentVersion = QString::fromUtf8(BuildConfig::version);
    updates_ = std::make_unique<SoftwareUpdateManager>(*preferences_, services.notifier(),
                                                       services.workspace(), updateOptions);
    accessibilityWatcher_ = std::make_unique<AccessibilityPermissionWatcher>(
        services.accessibilityStatus(), services.notifier());
}

CompositionRoot::~CompositionRoot()
{
    // The windows first, then the managers in the reverse order of their making (the members'
    // own order), the platform and the preferences last.
    settingsWindow_.reset();
    promptEditor_.reset();
    history_.reset();
    emojiIndex_.reset();
    microphonePermission_.reset();
}

MicrophonePermissionManager& CompositionRoot::microphonePermission()
{
    if (!microphonePermission_)
        microphonePermission_ =
            std::make_unique<MicrophonePermissionManager>(platform_->audioInput());
    return *microphonePermission_;
}

EmojiSearchIndex& CompositionRoot::emojiIndex()
{
    if (!emojiIndex_)
        emojiIndex_ = std::make_unique<EmojiSearchIndex>();
    return *emojiIndex_;
}

PromptEditorWindowController& CompositionRoot::promptEditor()
{
    if (!promptEditor_) {
        promptEditor_ = std::make_unique<PromptEditorWindowController>(
            *prompts_, [this]() -> EmojiSearchIndex& { return emojiIndex(); });
        PromptEditorWindowController& editor = *promptEditor_;
        // The editor names a prompt shortcut that is already taken, and our own shortcuts rest
        // while one of its recorders records (so they reach the recorder).
        editor.setFixedShortcuts([preferences = preferences_.get()] {
            auto stored = [preferences](const char* key, KeyboardShortcutDescriptor fallback) {
                return GlobalHotkeyManager::storedShortcut(*preferences, QString::fromLatin1(key),
                                                           fallback);
            };
            return QList<PromptEditorModel::NamedShortcut>{
                {QStringLiteral("Correct Text"),
                 stored(PreferenceKeys::shortcutCorrectText,
                        KeyboardShortcutDescriptor::defaultCorrection())},
                {QStringLiteral("Command Palette"),
                 stored(PreferenceKeys::shortcutCommandPalette,
                        KeyboardShortcutDescriptor::defaultCommandPalette())},
                {QStringLiteral("Dictation"),
                 stored(PreferenceKeys::shortcutDictation,
                        KeyboardShortcutDescriptor::defaultDictation())},
            };
        });
        editor.setRegistrationFailed([hotkeys = hotkeys_.get()](const Prompt& prompt) {
            // Only a settled registration tells: none pending, our shortcuts not suspended.
            return prompt.hotkey && hotkeys->hotkeysWorking() && !hotkeys->isResetPending() &&
                   !hotkeys->promptHotkeys().values().contains(prompt.idString());
        });
        QObject::connect(hotkeys_.get(), &GlobalHotkeyManager::promptShortcutFailed, &editor,
                         &PromptEditorWindowController::promptShortcutFailed);
        QObject::connect(&editor, &PromptEditorWindowController::recordingStarted, hotkeys_.get(),
                         &GlobalHotkeyManager::unregisterAllHotkeys);
        QObject::connect(&editor, &PromptEditorWindowController::recordingFinished, hotkeys_.get(),
                         &GlobalHotkeyManager::registerHotkeys);
    }
    return *promptEditor_;
}

SettingsWindowController& CompositionRoot::settingsWindow()
{
    if (!settingsWindow_) {
        SettingsDependencies dependencies;
        dependencies.preferences = preferences_.get();
        dependencies.appearance = appearance_.get();
        dependencies.launchAtLogin = launchAtLogin_.get();
        dependencies.microphones = microphones_.get();
        dependencies.hotkeys = hotkeys_.get();
        dependencies.credentials = &platform_->credentials();
        dependencies.keys = keys_.get();
        dependencies.workspace = &platform_->workspace();
        dependencies.bindings = desktopBindingGuide();
        RunHistory* history = history_.get();
        dependencies.history.retentionDays = [history] {
            return int(HistoryStore::seconds(history->retention()) / 86400.0);
        };
        dependencies.history.setRetentionDays = [history](int days) {
            history->setRetention(days <= 0   ? HistoryStore::Retention::off
                                  : days == 1 ? HistoryStore::Retention::oneDay
                                  : days <= 7 ? HistoryStore::Retention::sevenDays
                                              : HistoryStore::Retention::thirtyDays);
        };
        dependencies.history.clear = [history] { return history->clear(); };
        settingsWindow_ = std::make_unique<SettingsWindowController>(
            dependencies, QString::fromUtf8(BuildConfig::feedbackURL));
    }
    return *settingsWindow_;
}

DesktopBindingGuide CompositionRoot::desktopBindingGuide() const
{
    if (!hotkeys_->isBoundByDesktop(GlobalHotkeyManager::correctionId))
        return {};
    return DesktopBindingGuideFactory::guide(QProcessEnvironment::systemEnvironment(),
                                             *preferences_, *prompts_,
                                             QCoreApplication::applicationFilePath());
}

OnboardingFlow::Services CompositionRoot::onboardingServices()
{
    OnboardingFlow::Services services;
    services.preferences = preferences_.get();
    services.accessibility = &platform_->accessibilityStatus();
    services.microphone = &microphonePermission();
    services.audio = &platform_->audioInput();
    services.keys = keys_.get();
    services.credentials = &platform_->credentials();
    services.bindings = desktopBindingGuide();
    if (!services.bindings.isActive())
        services.shortcutsNote = DesktopBindingGuideFactory::shortcutsNote(
            QProcessEnvironment::systemEnvironment(),
            platformKind_ == PlatformFactory::Kind::wayland);
    services.chosenMicrophone = [microphones = microphones_.get()] {
        const std::optional<AVAudioDevice>& device = microphones->selectedInputDevice();
        return device ? device->deviceID : QString();
    };
    return services;
}
