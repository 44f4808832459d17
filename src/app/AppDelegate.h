#pragma once

#include "app/AppCommand.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class AccessibilityManager;
class AutoCorrector;
class CompositionRoot;
class GlobalHotkeyManager;
class Notifier;
class OnboardingWindowController;
class QMenu;
class QSystemTrayIcon;
struct HotkeyQueries;

// Wires the running application: start-up, the status icon and its menu, the global shortcuts
// and their targets, the onboarding window, the actions a second `quillfen` invocation asks
// for, and the quit path.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* toolTip = "Quillfen - Press Alt + S to correct text";

    // What an action answers to the process that asked for it.
    using Reply = std::function<void(bool ok, const QString& text)>;

    // Works with the root's objects; the root outlives it.
    explicit AppDelegate(CompositionRoot& root, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Start-up: appearance, login item, status icon and menu, shortcuts, onboarding on the first
    // run, update check, accessibility watch.
    void applicationDidFinishLaunching();

    // Runs one action (from the command line of this or a later invocation); reply runs once.
    void perform(const AppCommand::Invocation& invocation, const Reply& reply);
    // The id of the prompt with this id or title; absent when there is none.
    std::optional<QString> promptIdFor(const QString& titleOrId) const;

    // Menu actions.
    void showSettings();
    void showPromptEditor();
    void showOnboarding();
    void sendFeedback();
    void checkForUpdates();
    // The History window (tray menu, quillfen --history).
    void showHistory();
    // Pastes the newest result of the history into the focused field.
    void pasteLastResult();
    // Stops the correction, prompt or transcription in progress (Cancel in the menu,
    // `quillfen --cancel`); false when none was.
    bool cancelRun();
    void quitApp();

    // Diagnostics. Those that report show an alert and return its text.
    void testCorrection();
    void showCommandPalette();
    void testDictation();
    QString resetHotkeys();
    QString checkHotkeyStatus();
    QString checkPermissions();
    QString checkMicrophonePermissions(bool* granted = nullptr);
    QString resetOnboardingFlag();
    // Shortcuts, accessibility and microphone in a few lines; *working is false when one of them
    // does not work.
    QString statusReport(bool* working);

    QMenu* statusMenu() const { return menu_.get(); }
    bool isOnboardingOpen() const { return onboarding_ != nullptr; }

private:
    // A preferences file that cannot be written, or that was kept aside unreadable, is told
    // through the notifier.
    void reportPreferenceFileProblems();
    void createStatusItem();
    // Alt+J shows the command palette; every prompt with a shortcut of its own gets it.
    void wirePromptsAndPalette(HotkeyQueries& queries);
    QString hotkeyStatusText(bool* working) const;
    // A plain informational message box that does not block: the text is also returned.
    QString showAlert(const QString& title, const QString& text);

    CompositionRoot& root_;
    QSystemTrayIcon& statusItem_;
    GlobalHotkeyManager& globalHotkeyManager_;
    AutoCorrector& autoCorrector_;
    AccessibilityManager& accessibility_;
    Notifier& notifier_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<OnboardingWindowController> onboarding_;
    bool quitting_ = false;
    QSet<QString> reportedShortcutFailures_;
    // Why a fixed shortcut (by id) could not be registered, until it is registered again.
    QHash<quint32, QString> fixedShortcutFailures_;
};
