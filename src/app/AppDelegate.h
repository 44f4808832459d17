#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class AccessibilityManager;
class AutoCorrector;
class GlobalHotkeyManager;
class Notifier;
class QMenu;
class QSystemTrayIcon;
struct HotkeyTargets;

// Wires the running application: the status icon and its menu, the global shortcuts and their
// targets, and the quit path.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* toolTip = "Quillfen - Press Alt + S to correct text";

    AppDelegate(QSystemTrayIcon& statusItem, GlobalHotkeyManager& hotkeys,
                AutoCorrector& autoCorrector, AccessibilityManager& accessibility,
                Notifier& notifier, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Start-up: status icon and menu, shortcuts registered, the start line logged.
    void applicationDidFinishLaunching();

    // Menu and diagnostic actions.
    void quitApp();
    void testCorrection();
    void resetHotkeys();
    bool checkHotkeyStatus() const;

    QMenu* statusMenu() const { return menu_.get(); }

private:
    void createStatusItem();
    // Alt+J shows the command palette; every prompt with a shortcut of its own gets it.
    void wirePromptsAndPalette(HotkeyTargets& targets);

    QSystemTrayIcon& statusItem_;
    GlobalHotkeyManager& globalHotkeyManager_;
    AutoCorrector& autoCorrector_;
    AccessibilityManager& accessibility_;
    Notifier& notifier_;
    std::unique_ptr<QMenu> menu_;
    bool quitting_ = false;
    QSet<QString> reportedShortcutFailures_;
};
