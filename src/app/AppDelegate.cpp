#include "app/AppDelegate.h"

#include "app/AppLog.h"
#include "app/CompositionRoot.h"
#include "app/RunHistory.h"
#include "app/StatusReport.h"
#include "app/TrayIcon.h"
#include "autostart/LaunchAtLoginManager.h"
#include "capture/AccessibilityManager.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "correction/AutoCorrector.h"
#include "dictation/DictationManager.h"
#include "dictation/DictationOverlayManager.h"
#include "history/HistoryWindow.h"
#include "hotkeys/GlobalHotkeyManager.h"
#include "onboarding/OnboardingWindowController.h"
#include "permissions/AccessibilityPermissionWatcher.h"
#include "permissions/MicrophonePermissionManager.h"
#include "platform/CursorControl.h"
#include "platform/HotkeyBackend.h"
#include "platform/Notifier.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "prompts/CommandPaletteManager.h"
#include "prompts/CommandPaletteView.h"
#include "prompts/PromptEditorWindowController.h"
#include "prompts/PromptManager.h"
#include "settings/SettingsWindowController.h"
#include "ui/AppearanceManager.h"
#include "updates/SoftwareUpdateManager.h"

#include "BuildConfig.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QUuid>

AppDelegate::AppDelegate(CompositionRoot& root, QObject* parent)
    : QObject(parent), root_(root), statusItem_(root.trayIcon()),
      globalHotkeyManager_(root.hotkeys()), autoCorrector_(root.autoCorrector()),
      accessibility_(root.accessibilityManager()), notifier_(root.platform().notifier())
{
    HotkeyQueries queries;
    queries.refuseWhileBusy = [this] { return autoCorrector_.refuseWhileBusy(); };
    queries.selectionLength = [this](std::function<void(qsizetype)> done) {
        accessibility_.selectionLength(std::move(done));
    };
    queries.captureSelectedTextBeforeShowingUI = [this](std::function<void()> done) {
        accessibility_.captureSelectedTextBeforeShowingUI(std::move(done));
    };
    connect(&globalHotkeyManager_, &GlobalHotkeyManager::correctionRequested, &autoCorrector_,
            &AutoCorrector::performCompleteCorrection);
    connect(&globalHotkeyManager_, &GlobalHotkeyManager::promptRunRequested, &autoCorrector_,
            &AutoCorrector::processWithCustomPrompt);
    wirePromptsAndPalette(queries);
    // Created now, so the first press of the dictation shortcut finds the pill and the
    // microphones ready.
    DictationOverlayManager& dictation = root_.dictationOverlay();
    connect(&globalHotkeyManager_, &GlobalHotkeyManager::dictationStartRequested, &dictation,
            &DictationOverlayManager::startDictation);
    connect(&globalHotkeyManager_, &GlobalHotkeyManager::dictationStopRequested, &dictation,
            &DictationOverlayManager::stopDictation);
    connect(&globalHotkeyManager_, &GlobalHotkeyManager::fixedShortcutFailed, &dictation,
            [&dictation](quint32 id, const QString& reason) {
                if (id == GlobalHotkeyManager::dictationId)
                    dictation.dictationShortcutUnavailable(reason);
            });
    connect(
        &globalHotkeyManager_, &GlobalHotkeyManager::fixedShortcutFailed, this,
        [this](quint32 id, const QString& reason) { fixedShortcutFailures_.insert(id, reason); });
    globalHotkeyManager_.setQueries(std::move(queries));
    reportPreferenceFileProblems();
}

void AppDelegate::reportPreferenceFileProblems()
{
    Preferences& preferences = root_.preferences();
    const QString path = QDir::toNativeSeparators(preferences.filePath());
    connect(&preferences, &Preferences::saveFailed, this, [this, path](const QString& reason) {
        notifier_.notify(QStringLiteral("Settings could not be saved"),
                         QStringLiteral("Writing %1 failed (%2); the file is as it was. Your "
                                        "changes stay until Quillfen quits.")
                             .arg(path, reason));
    });
    connect(&preferences, &Preferences::unreadableFileKept, this, [this](const QString& keptAs) {
        notifier_.notify(QStringLiteral("Settings file could not be read"),
                         QStringLiteral("It was kept as %1. Quillfen keeps what it could "
                                        "read and uses its defaults for the rest.")
                             .arg(QDir::toNativeSeparators(keptAs)));
    });
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::wirePromptsAndPalette(HotkeyQueries& queries)
{
    Platform& services = root_.platform();
    PromptManager& prompts = root_.prompts();
    CommandPaletteManager& palette = root_.palette();

    queries.prompts = [&prompts] { return prompts.hotkeyPrompts(); };
    connect(&prompts, &PromptManager::promptsDidChange, &globalHotkeyManager_,
            &GlobalHotkeyManager::promptsDidChange);
    connect(&globalHotkeyManager_, &GlobalHotkeyManager::promptShortcutFailed, this,
            [this](const QString& title, const QString& reason) {
                // Once per prompt and reason: the list is registered again after every change.
                const QString key = title + u'\n' + reason;
                if (reportedShortcutFailures_.contains(key))
                    return;
                reportedShortcutFailures_.insert(key);
                notifier_.notify(QStringLiteral("Shortcut of '%1' not available").arg(title),
                                 reason);
            });

    connect(&globalHotkeyManager_, &GlobalHotkeyManager::commandPaletteRequested, &palette,
            [&palette, &services] {
                palette.showCommandPalette(services.cursor().pointerPosition());
                // Shown in answer to the shortcut: the window manager gives it the keyboard when it
                // asks with the time of that key press.
                if (palette.paletteView())
                    services.workspace().activateOwnWindow(palette.paletteView()->winId(),
                                                           services.hotkeys().lastPressTime());
            });

    connect(&palette, &CommandPaletteManager::promptRunRequested, &autoCorrector_,
            &AutoCorrector::processWithCustomPrompt);
    connect(&palette, &CommandPaletteManager::sourceFocusRestoreRequested, this, [this, &services] {
        const std::optional<SelectedTextInfo>& capture = accessibility_.lastSelectedTextInfo();
        if (capture && capture->sourceApp)
            services.workspace().activate(*capture->sourceApp, [](bool) {});
    });
    connect(&palette, &CommandPaletteManager::cacheClearRequested, this,
            [this] { autoCorrector_.correctionCache().clearAll(); });
    connect(&palette, &CommandPaletteManager::settingsRequested, this,
            [this] { root_.settingsWindow().show(); });
    connect(&palette, &CommandPaletteManager::promptEditorRequested, this,
            [this] { root_.promptEditor().show(); });
    palette.setActiveWindowWatch([&services](std::function<void(quint64)> observer) {
        services.workspace().watchActiveWindow(std::move(observer));
    });
    palette.setTranslucencyCheck(
        [&services] { return services.cursor().translucentWindowsSupported(); });
    connect(&autoCorrector_, &AutoCorrector::autoCorrectorDidFinishProcessing, &palette,
            &CommandPaletteManager::runDidFinish);
    // A run that failed for want of an API key offers the page where one is added.
    connect(&autoCorrector_, &AutoCorrector::aiSettingsRequested, this,
            [this] { root_.settingsWindow().show(SettingsView::Tab::ai); });
}

void AppDelegate::applicationDidFinishLaunching()
{
    Preferences& preferences = root_.preferences();
    // 1. The stored appearance, before any window shows.
    root_.appearance().applySavedAppearance();
    // 2. Whether Quillfen starts at login is the desktop's to say (its own startup settings may
    // have switched the entry off): read into the preference, never written here.
    root_.launchAtLogin().readDesktopChoice();
    // 3.-4. Status icon and menu, global shortcuts.
    createStatusItem();
    globalHotkeyManager_.registerHotkeys();

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCWarning(lcApp).noquote()
            << "⚠️ No system tray found; Quillfen keeps running without an icon";
        notifier_.notify(QStringLiteral("Quillfen is running"),
                         QStringLiteral("No system tray was found, so there is no Quillfen icon. "
                                        "Press Alt + S to correct text, or run 'quillfen "
                                        "--settings' to open the settings."));
    }

    // 5. The tour on the first run, and until it has been completed.
    const QString launchedBefore = QString::fromLatin1(PreferenceKeys::hasLaunchedBefore);
    if (preferences.boolForKey(launchedBefore)) {
        if (!preferences.boolForKey(QString::fromLatin1(PreferenceKeys::onboardingDone)))
            showOnboarding();
    } else {
        preferences.setBool(launchedBefore, true);
        showOnboarding();
    }

    // 6. Microphones: there is no permission to ask for here; whether one opens is found out
    // when dictation, the onboarding or a check needs it (never by opening it at start-up).
    // 7. Notifications need no permission on this desktop.
    // 8. Updates: at most once a day, from the build's feed.
    root_.updates().start();
    // 9. Accessibility: followed from the desktop's own signals.
    root_.accessibilityWatcher().start();

    qCInfo(lcApp).noquote()
        << "🚀 Quillfen started - Press Alt + S to auto-correct text, Alt + J for command palette!";
}

void AppDelegate::createStatusItem()
{
    menu_ = std::make_unique<QMenu>();
    menu_->setToolTipsVisible(true);

    // Shown while a correction or a prompt runs, or a dictation is transcribed: stops it, and
    // nothing is replaced or pasted.
    DictationManager& dictation = root_.dictation();
    QAction* cancel = menu_->addAction(QStringLiteral("Cancel"));
    cancel->setToolTip(QStringLiteral("Stop what is in progress; nothing is replaced"));
    const auto showCancel = [this, cancel, &dictation] {
        cancel->setVisible(autoCorrector_.isRunInProgress() ||
                           dictation.recordingState() == RecordingState::transcribing);
    };
    showCancel();
    connect(&autoCorrector_, &AutoCorrector::runInProgressChanged, cancel, showCancel);
    connect(&dictation, &DictationManager::recordingStateChanged, cancel, showCancel);
    connect(cancel, &QAction::triggered, this, &AppDelegate::cancelRun);

    // Offered while the recording of a failed dictation is kept.
    QAction* retry = menu_->addAction(QStringLiteral("Retry Last Dictation"));
    retry->setVisible(dictation.canRetryLastDictation());
    connect(&dictation, &DictationManager::retryAvailabilityChanged, retry, &QAction::setVisible);
    connect(retry, &QAction::triggered, this,
            [this] { root_.dictationOverlay().retryLastDictation(); });

    // Offered once a run has replaced text, until that is undone.
    QAction* undo = menu_->addAction(QStringLiteral("Undo Last Replacement"));
    undo->setToolTip(QStringLiteral("Put back the text the last correction or prompt replaced"));
    undo->setEnabled(autoCorrector_.lastReplacement().has_value());
    connect(&autoCorrector_, &AutoCorrector::undoAvailabilityChanged, undo, &QAction::setEnabled);
    connect(undo, &QAction::triggered, this, [this] { autoCorrector_.undoLastReplacement(); });

    auto add = [this](const QString& title, const char* shortcut, void (AppDelegate::*action)()) {
        QAction* item = menu_->addAction(title);
        if (shortcut)
            item->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
        connect(item, &QAction::triggered, this, action);
        return item;
    };
    add(QStringLiteral("Paste Last Result"), nullptr, &AppDelegate::pasteLastResult);
    add(QStringLiteral("History..."), "Ctrl+H", &AppDelegate::showHistory);
    add(QStringLiteral("Settings..."), "Ctrl+,", &AppDelegate::showSettings);
    add(QStringLiteral("Prompt Editor..."), "Ctrl+Shift+P", &AppDelegate::showPromptEditor);
    add(QStringLiteral("Show Onboarding"), "Ctrl+Shift+O", &AppDelegate::showOnboarding);
    QAction* feedback = add(QStringLiteral("Send Feedback"), nullptr, &AppDelegate::sendFeedback);
    if (QString::fromUtf8(BuildConfig::feedbackURL).trimmed().isEmpty()) {
        feedback->setEnabled(false);
        feedback->setToolTip(QStringLiteral("This build of Quillfen has no feedback address."));
    }
    menu_->addSeparator();
    QAction* updates =
        add(QStringLiteral("Check for Updates..."), "Ctrl+U", &AppDelegate::checkForUpdates);
    const QString feedProblem =
        SoftwareUpdateManager::feedProblem(QUrl(QString::fromUtf8(BuildConfig::appcastURL)));
    if (!feedProblem.isEmpty()) {
        updates->setEnabled(false);
        updates->setToolTip(feedProblem);
    }
    menu_->addSeparator();
    add(QStringLiteral("Quit Quillfen"), "Ctrl+Q", &AppDelegate::quitApp);

    // The application's icon, drawn once at start-up.
    statusItem_.setIcon(QApplication::windowIcon().isNull() ? TrayIcon::create()
                                                            : QApplication::windowIcon());
    statusItem_.setToolTip(QString::fromUtf8(toolTip));
    statusItem_.setContextMenu(menu_.get());
    statusItem_.show();
}

void AppDelegate::perform(const AppCommand::Invocation& invocation, const Reply& reply)
{
    using Action = AppCommand::Action;
    const Action action = invocation.action;
    qCInfo(lcApp).noquote() << "ℹ️ Action requested:" << AppCommand::name(action);
    switch (action) {
    case Action::settings:
        showSettings();
        break;
    case Action::palette:
        showCommandPalette();
        break;
    case Action::correct:
        testCorrection();
        break;
    case Action::undo:
        autoCorrector_.undoLastReplacement();
        break;
    case Action::history:
        showHistory();
        break;
    case Action::pasteLast:
        pasteLastResult();
        break;
    case Action::dictateToggle:
        testDictation();
        break;
    // From the desktop's own key bindings: the press and the release of the dictation keys,
    // through the same path as the shortcut (a release without a press does nothing).
    case Action::dictateStart:
        globalHotkeyManager_.handleHotkeyEvent(GlobalHotkeyManager::dictationId,
                                               GlobalHotkeyManager::EventKind::Pressed);
        break;
    case Action::dictateStop:
        globalHotkeyManager_.handleHotkeyEvent(GlobalHotkeyManager::dictationId,
                                               GlobalHotkeyManager::EventKind::Released);
        break;
    case Action::prompt: {
        const std::optional<QString> id = promptIdFor(invocation.value);
        if (!id) {
            reply(false, QStringLiteral("No prompt is called '%1'.").arg(invocation.value));
            return;
        }
        globalHotkeyManager_.runPrompt(*id);
        break;
    }
    case Action::printBindings:
    case Action::installGnomeShortcuts:
        // Answered by the invoking process itself; never sent here by a Quillfen.
        reply(false, QStringLiteral("'--%1' is not for the running Quillfen.")
                         .arg(AppCommand::name(action)));
        return;
    case Action::promptEditor:
        showPromptEditor();
        break;
    case Action::onboarding:
        showOnboarding();
        break;
    case Action::checkForUpdates:
        checkForUpdates();
        break;
    case Action::check: {
        bool working = false;
        const QString report = statusReport(&working);
        reply(working, report);
        return;
    }
    case Action::cancel:
        reply(true, cancelRun()
                        ? QStringLiteral("Cancelled the run in progress.")
                        : QStringLiteral("No correction, prompt or transcription is in progress."));
        return;
    case Action::quit:
        reply(true, QStringLiteral("Quillfen is quitting."));
        // After the answer has left.
        QTimer::singleShot(0, this, &AppDelegate::quitApp);
        return;
    case Action::resetHotkeys:
        reply(true, resetHotkeys());
        return;
    case Action::checkHotkeys: {
        bool working = false;
        hotkeyStatusText(&working);
        reply(working, checkHotkeyStatus());
        return;
    }
    case Action::checkPermissions:
        reply(root_.accessibilityWatcher().isTrusted(), checkPermissions());
        return;
    case Action::checkMicrophone: {
        bool granted = false;
        const QString text = checkMicrophonePermissions(&granted);
        reply(granted, text);
        return;
    }
    case Action::resetOnboarding:
        reply(true, resetOnboardingFlag());
        return;
    }
    reply(true, QString());
}

void AppDelegate::showSettings()
{
    root_.settingsWindow().show();
}

void AppDelegate::showPromptEditor()
{
    qCInfo(lcApp).noquote() << "📋 AppDelegate.showPromptEditor() called";
    root_.promptEditor().show();
}

void AppDelegate::showOnboarding()
{
    if (!onboarding_) {
        onboarding_ = std::make_unique<OnboardingWindowController>(root_.onboardingServices());
        onboarding_->onClose = [this] {
            // The close may still be on the stack (posted events are also delivered from inside
            // window-system event handling): the controller and its window go once the event
            // loop is back at this level.
            onboarding_.release()->deleteLater();
            globalHotkeyManager_.registerHotkeys();
        };
    }
    // The tour rehearses the shortcuts inside its own window.
    globalHotkeyManager_.unregisterAllHotkeys();
    onboarding_->show();
}

void AppDelegate::sendFeedback()
{
    const QUrl url(QString::fromUtf8(BuildConfig::feedbackURL).trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return;
    root_.platform().workspace().openURL(url);
}

void AppDelegate::showHistory()
{
    HistoryWindow& window = root_.history().window();
    window.show();
    window.raise();
    window.activateWindow();
}

void AppDelegate::pasteLastResult()
{
    const std::optional<QString> result = root_.history().newestResult();
    if (!result || result->isEmpty()) {
        notifier_.notify(QStringLiteral("Nothing to paste"),
                         QStringLiteral("The history holds no result yet."));
        return;
    }
    autoCorrector_.pasteText(*result);
}

void AppDelegate::checkForUpdates()
{
    root_.updates().checkForUpdates();
}

bool AppDelegate::cancelRun()
{
    if (autoCorrector_.cancelRunByUser())
        return true;
    if (!root_.dictation().cancelTranscription())
        return false;
    notifier_.notify(QStringLiteral("Cancelled"),
                     QStringLiteral("Nothing was pasted. The recording is kept: choose \"Retry "
                                    "Last Dictation\" in the Quillfen menu to send it again."));
    return true;
}

void AppDelegate::quitApp()
{
    if (quitting_)
        return;
    quitting_ = true;
    globalHotkeyManager_.unregisterAllHotkeys();
    // A run in progress stops here: nothing more is pasted and the clipboard goes back.
    accessibility_.cancel();
    autoCorrector_.cancelCurrentRun();
    root_.dictationOverlay().applicationWillTerminate();
    QApplication::quit();
}

std::optional<QString> AppDelegate::promptIdFor(const QString& titleOrId) const
{
    // An id (with or without braces) first, then a title, exact, then ignoring case.
    const QList<HotkeyPrompt> prompts = root_.prompts().hotkeyPrompts();
    const QUuid asId(titleOrId.trimmed());
    for (const HotkeyPrompt& prompt : prompts)
        if (!asId.isNull() && QUuid(prompt.id) == asId)
            return prompt.id;
    for (const Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (const HotkeyPrompt& prompt : prompts)
            if (prompt.title.compare(titleOrId.trimmed(), sensitivity) == 0)
                return prompt.id;
    return std::nullopt;
}

void AppDelegate::testCorrection()
{
    autoCorrector_.performCompleteCorrection();
}

void AppDelegate::showCommandPalette()
{
    // The same path as the shortcut: the selection is read first, then the palette shows.
    globalHotkeyManager_.handleHotkeyEvent(GlobalHotkeyManager::commandPaletteId,
                                           GlobalHotkeyManager::EventKind::Pressed);
}

void AppDelegate::testDictation()
{
    // From the command line there is no key to hold: the first request starts, the next stops.
    globalHotkeyManager_.handleHotkeyEvent(GlobalHotkeyManager::dictationId,
                                           globalHotkeyManager_.isDictationActive()
                                               ? GlobalHotkeyManager::EventKind::Released
                                               : GlobalHotkeyManager::EventKind::Pressed);
}

QString AppDelegate::resetHotkeys()
{
    fixedShortcutFailures_.clear();
    globalHotkeyManager_.resetHotkeys();
    return showAlert(QStringLiteral("Global Hotkeys Reset"),
                     QStringLiteral("The global hotkeys have been reset. Alt + S should now work "
                                    "for auto-correction."));
}

QString AppDelegate::hotkeyStatusText(bool* working) const
{
    const QString notRegistered = isOnboardingOpen()
                                      ? QStringLiteral("resting while the onboarding is open")
                                      : QStringLiteral("not registered");
    return StatusReport::shortcutRows(root_.preferences(), globalHotkeyManager_,
                                      fixedShortcutFailures_, notRegistered, working);
}

QString AppDelegate::checkHotkeyStatus()
{
    bool working = false;
    const QString rows = hotkeyStatusText(&working);
    if (working)
        return showAlert(QStringLiteral("Global Hotkeys Status: ✅ Active"),
                         QStringLiteral("All hotkeys are properly registered:\n") + rows);
    return showAlert(QStringLiteral("Global Hotkeys Status: ❌ Not Working"),
                     QStringLiteral("The global hotkeys are not properly registered:\n") + rows +
                         QStringLiteral("\nTry:\n1. Reset Global Hotkeys (quillfen "
                                        "--reset-hotkeys)\n2. Check Accessibility Permissions\n"
                                        "3. Restart the app"));
}

QString AppDelegate::checkPermissions()
{
    const AccessibilityPermissionWatcher& watcher = root_.accessibilityWatcher();
    if (watcher.isTrusted())
        return showAlert(QStringLiteral("Accessibility Permissions Granted ✅"),
                         QStringLiteral("Quillfen can now automatically correct text "
                                        "system-wide. Press Alt + S in any text field to try "
                                        "it!"));
    return showAlert(QStringLiteral("Accessibility Permissions Required ❌"),
                     watcher.reason() +
                         QStringLiteral("\nOpen the onboarding (Show Onboarding in the Quillfen "
                                        "menu) to switch on the desktop's accessibility "
                                        "support."));
}

QString AppDelegate::checkMicrophonePermissions(bool* granted)
{
    MicrophonePermissionManager& microphone = root_.microphonePermission();
    bool answer = false;
    microphone.requestPermission([&answer](bool ok) { answer = ok; });
    if (granted)
        *granted = answer;
    if (answer)
        return showAlert(QStringLiteral("Microphone Permissions: ✅ Granted"),
                         QStringLiteral("Quillfen can access your microphone for dictation "
                                        "features. Press Ctrl + Alt + Space to test dictation!"));
    return showAlert(QStringLiteral("Microphone Permissions: ❌ Denied"),
                     microphone.lastFailure() +
                         QStringLiteral("\nConnect a microphone, or check in the desktop's "
                                        "sound settings that it is not disabled."));
}

QString AppDelegate::resetOnboardingFlag()
{
    root_.preferences().remove(QString::fromLatin1(PreferenceKeys::onboardingDone));
    return showAlert(QStringLiteral("Onboarding flag reset"),
                     QStringLiteral("On next launch, onboarding will be shown again."));
}

QString AppDelegate::statusReport(bool* working)
{
    bool hotkeys = false;
    const QString hotkeyRows = hotkeyStatusText(&hotkeys);
    return StatusReport::full(root_.platform(), root_.accessibilityWatcher(),
                              root_.microphonePermission(), hotkeys, hotkeyRows, working);
}

QString AppDelegate::showAlert(const QString& title, const QString& text)
{
    qCInfo(lcApp).noquote() << "🔔" << title;
    // Shown without a nested event loop: the box lives until the user closes it.
    auto* box = new QMessageBox(QMessageBox::Information, title, title, QMessageBox::Ok);
    box->setInformativeText(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Quillfen"));
    box->show();
    box->raise();
    box->activateWindow();
    return title + u'\n' + text;
}
