#pragma once

#include "core/Scheduler.h"
#include "prompts/CommandOption.h"

#include <QMessageBox>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class CommandPaletteView;
class Notifier;
class PromptManager;

// Owns the command palette window: creates it on first use and keeps it (hidden) between shows,
// centres it on a screen above every other window with the keyboard in its search field, hides
// it on Escape, on a click outside its panel and when it loses the focus (a click into another
// application, switching applications), and carries out the chosen row. The keyboard is never
// grabbed. Main thread only.
class CommandPaletteManager final : public QObject {
    Q_OBJECT

public:
    static constexpr int notificationLifetimeMs = 2000;

    // isDark decides the theme at every redraw; empty: the application's palette decides. The
    // notifications the palette shows are closed on scheduler; empty: Qt timers.
    CommandPaletteManager(PromptManager& prompts, Notifier& notifier,
                          std::function<bool()> isDark = {}, Scheduler scheduler = {},
                          QObject* parent = nullptr);
    ~CommandPaletteManager() override;
    CommandPaletteManager(const CommandPaletteManager&) = delete;
    CommandPaletteManager& operator=(const CommandPaletteManager&) = delete;

    // Follows the window manager's active window while the palette shows: the observer gets
    // each newly active window's id; an empty observer stops. Unset: only the toolkit's own
    // focus events tell the palette it lost the keyboard.
    using WatchActiveWindow = std::function<void(std::function<void(quint64 windowId)> observer)>;
    void setActiveWindowWatch(WatchActiveWindow watch) { watchActiveWindow_ = std::move(watch); }
    // True when windows with an alpha channel are blended with what lies beneath (asked when the
    // palette window is created). Unset: treated as false, and the panel is painted opaque.
    void setTranslucencyCheck(std::function<bool()> check) { translucent_ = std::move(check); }

    // Shows the palette, fresh (no text, every row, the first selected), centred on the screen
    // that holds screenPoint (global coordinates; the primary screen when absent or on no
    // screen). Creates the window on the first call. Returns once the window is shown and has
    // asked for the focus; the caller may then activate it with the shortcut's event time.
    void showCommandPalette(std::optional<QPoint> screenPoint = std::nullopt);
    // Hides the window without destroying it. Idempotent.
    void hidePalette();
    // Carries out a row: the palette hides, then the row's action runs.
    void executeCommand(const CommandOption& option);

    bool isPaletteVisible() const;
    // The palette window; null before the first show.
    CommandPaletteView* paletteView() const { return view_.get(); }
    // The "Invalid Command" alert while it is open, null otherwise.
    QMessageBox* invalidCommandAlert() const { return alert_.data(); }

signals:
    // What the rows ask of the rest of the application; the palette knows nothing of the engine
    // that runs prompts or of the windows it opens.
    // Run an instruction on the selection captured before the palette was shown; title is the
    // short name shown to the user. The end of the run comes back through runDidFinish(). With
    // no one connected the row only logs a warning.
    void promptRunRequested(const QString& instruction, const QString& title);
    // Give the keyboard back to the window the selection came from: after the palette is hidden,
    // before a prompt runs, and when the palette is dismissed with Escape.
    void sourceFocusRestoreRequested();
    // Bring Quillfen's own windows to the front. With no one connected, a notification says the
    // window is not available yet.
    void settingsRequested();
    void promptEditorRequested();
    // Empty the correction cache. With no one connected the row only logs a warning.
    void cacheClearRequested();

public slots:
    // The run started by a row has ended: the spinner stops.
    void runDidFinish();
    // The prompt list changed: the rows are rebuilt (the palette stays shown or hidden).
    void promptsDidChange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createPalette();
    QList<CommandOption> rows() const;
    // Emits request when someone listens; otherwise says the window is not available yet.
    void openWindow(void (CommandPaletteManager::*request)(), const QString& title,
                    const QString& unavailableMessage);
    bool isListenedTo(void (CommandPaletteManager::*signal)()) const;
    void showInvalidCommandAlert(const QString& title);
    void showNotification(const QString& title, const QString& message);
    void restoreSourceFocus();

    PromptManager& prompts_;
    Notifier& notifier_;
    std::function<bool()> isDark_;
    Scheduler scheduler_;
    WatchActiveWindow watchActiveWindow_;
    std::function<bool()> translucent_;
    std::unique_ptr<CommandPaletteView> view_;
    QPointer<QMessageBox> alert_;
    // The window has been active since it was last shown: losing the focus now hides it.
    bool activeSinceShown_ = false;
    // The window manager made the palette its active window since it was shown.
    bool activeInWindowManager_ = false;
};
