#include "app/AppDelegate.h"

#include "app/AppLog.h"
#include "app/TrayIcon.h"
#include "capture/AccessibilityManager.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "correction/AutoCorrector.h"
#include "dictation/DictationManager.h"
#include "dictation/DictationOverlayManager.h"
#include "hotkeys/GlobalHotkeyManager.h"
#include "platform/CursorControl.h"
#include "platform/HotkeyBackend.h"
#include "platform/Notifier.h"
#include "platform/PlatformServices.h"
#include "platform/Workspace.h"
#include "prompts/CommandPaletteManager.h"
#include "prompts/CommandPaletteView.h"
#include "prompts/PromptEditorWindowController.h"
#include "prompts/PromptManager.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

// The editor names a prompt shortcut that is already taken, and our own shortcuts rest while
// one of its recorders records (so they reach the recorder).
void wirePromptEditor(GlobalHotkeyManager& hotkeys, CommandPaletteActions& actions)
{
    PromptEditorWindowController& editor = PromptEditorWindowController::shared();
    editor.setFixedShortcuts([] {
        const Preferences& preferences = Preferences::shared();
        auto stored = [&preferences](const char* key, KeyboardShortcutDescriptor fallback) {
            return GlobalHotkeyManager::storedShortcut(preferences, QString::fromLatin1(key),
                                                       fallback);
        };
        return QList<PromptEditorModel::NamedShortcut>{
            {QStringLiteral("Correct Text"),
             stored(PreferenceKeys::shortcutCorrectText,
                    KeyboardShortcutDescriptor::defaultCorrection())},
            {QStringLiteral("Command Palette"),
             stored(PreferenceKeys::shortcutCommandPalette,
                    KeyboardShortcutDescriptor::defaultCommandPalette())},
            {QStringLiteral("Dictation"), stored(PreferenceKeys::shortcutDictation,
                                                 KeyboardShortcutDescriptor::defaultDictation())},
        };
    });
    editor.setRegistrationFailed([&hotkeys](const Prompt& prompt) {
        // Only a settled registration tells: none pending, our shortcuts not suspended.
        return prompt.hotkey && hotkeys.hotkeysWorking() && !hotkeys.isResetPending() &&
               !hotkeys.promptHotkeys().values().contains(prompt.idString());
    });
    QObject::connect(&hotkeys, &GlobalHotkeyManager::promptShortcutFailed, &editor,
                     &PromptEditorWindowController::promptShortcutFailed);
    QObject::connect(&editor, &PromptEditorWindowController::recordingStarted, &hotkeys,
                     &GlobalHotkeyManager::unregisterAllHotkeys);
    QObject::connect(&editor, &PromptEditorWindowController::recordingFinished, &hotkeys,
                     &GlobalHotkeyManager::registerHotkeys);
    actions.openPromptEditor = [&editor] { editor.show(); };
}

} // namespace

AppDelegate::AppDelegate(QSystemTrayIcon& statusItem, GlobalHotkeyManager& hotkeys,
                         AutoCorrector& autoCorrector, AccessibilityManager& accessibility,
                         Notifier& notifier, QObject* parent)
    : QObject(parent), statusItem_(statusItem), globalHotkeyManager_(hotkeys),
      autoCorrector_(autoCorrector), accessibility_(accessibility), notifier_(notifier)
{
    HotkeyTargets targets;
    targets.performCompleteCorrection = [this] { autoCorrector_.performCompleteCorrection(); };
    targets.selectionLength = [this](std::function<void(qsizetype)> done) {
        accessibility_.selectionLength(std::move(done));
    };
    targets.captureSelectedTextBeforeShowingUI = [this](std::function<void()> done) {
        accessibility_.captureSelectedTextBeforeShowingUI(std::move(done));
    };
    targets.processWithCustomPrompt = [this](const QString& instruction, const QString& title) {
        autoCorrector_.processWithCustomPrompt(instruction, title);
    };
    wirePromptsAndPalette(targets);
    // Created now, so the first press of the dictation shortcut finds the pill and the
    // microphones ready.
    DictationOverlayManager& dictation = DictationOverlayManager::shared();
    targets.startDictation = [&dictation] { dictation.startDictation(); };
    targets.stopDictation = [&dictation] { dictation.stopDictation(); };
    connect(&globalHotkeyManager_, &GlobalHotkeyManager::fixedShortcutFailed, &dictation,
            [&dictation](quint32 id, const QString& reason) {
                if (id == GlobalHotkeyManager::dictationId)
                    dictation.dictationShortcutUnavailable(reason);
            });
    globalHotkeyManager_.setTargets(std::move(targets));
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::wirePromptsAndPalette(HotkeyTargets& targets)
{
    PlatformServices& services = PlatformServices::process();
    PromptManager& prompts = PromptManager::shared();
    CommandPaletteManager& palette = CommandPaletteManager::shared();

    targets.prompts = [&prompts] { return prompts.hotkeyPrompts(); };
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

    targets.showCommandPalette = [&palette, services] {
        std::optional<QPoint> where;
        if (services.cursor)
            where = services.cursor->pointerPosition();
        palette.showCommandPalette(where);
        // Shown in answer to the shortcut: the window manager gives it the keyboard when it
        // asks with the time of that key press.
        if (palette.paletteView() && services.workspace)
            services.workspace->activateOwnWindow(
                palette.paletteView()->winId(),
                services.hotkeys ? services.hotkeys->lastPressTime() : 0);
    };

    CommandPaletteActions actions;
    actions.runPrompt = [this](const QString& instruction, const QString& title) {
        autoCorrector_.processWithCustomPrompt(instruction, title);
    };
    actions.restoreSourceFocus = [this, services] {
        const std::optional<SelectedTextInfo>& capture = accessibility_.lastSelectedTextInfo();
        if (capture && capture->sourceApp && services.workspace)
            services.workspace->activate(*capture->sourceApp, [](bool) {});
    };
    actions.clearCache = [this] { autoCorrector_.correctionCache().clearAll(); };
    wirePromptEditor(globalHotkeyManager_, actions);
    actions.translucentWindowsSupported = [services] {
        return services.cursor && services.cursor->translucentWindowsSupported();
    };
    palette.setActions(std::move(actions));
    connect(&autoCorrector_, &AutoCorrector::autoCorrectorDidFinishProcessing, &palette,
            &CommandPaletteManager::runDidFinish);
}

void AppDelegate::applicationDidFinishLaunching()
{
    createStatusItem();
    globalHotkeyManager_.registerHotkeys();

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCWarning(lcApp).noquote()
            << "⚠️ No system tray found; Quillfen keeps running without an icon";
        notifier_.notify(QStringLiteral("Quillfen is running"),
                         QStringLiteral("No system tray was found, so there is no Quillfen icon. "
                                        "Press Alt + S to correct text."));
    }
    qCInfo(lcApp).noquote() << "🚀 Quillfen started - Press Alt + S to auto-correct text";
}

void AppDelegate::createStatusItem()
{
    menu_ = std::make_unique<QMenu>();
    // Offered while the recording of a failed dictation is kept.
    DictationManager& dictation = DictationManager::shared();
    QAction* retry = menu_->addAction(QStringLiteral("Retry Last Dictation"));
    retry->setVisible(dictation.canRetryLastDictation());
    connect(&dictation, &DictationManager::retryAvailabilityChanged, retry, &QAction::setVisible);
    connect(retry, &QAction::triggered, this,
            [] { DictationOverlayManager::shared().retryLastDictation(); });
    QAction* quit = menu_->addAction(QStringLiteral("Quit Quillfen"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(quit, &QAction::triggered, this, &AppDelegate::quitApp);

    statusItem_.setIcon(TrayIcon::create());
    statusItem_.setToolTip(QString::fromUtf8(toolTip));
    statusItem_.setContextMenu(menu_.get());
    statusItem_.show();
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
    DictationOverlayManager::shared().applicationWillTerminate();
    QApplication::quit();
}

void AppDelegate::testCorrection()
{
    autoCorrector_.performCompleteCorrection();
}

void AppDelegate::resetHotkeys()
{
    globalHotkeyManager_.resetHotkeys();
}

bool AppDelegate::checkHotkeyStatus() const
{
    return globalHotkeyManager_.hotkeysWorking();
}
