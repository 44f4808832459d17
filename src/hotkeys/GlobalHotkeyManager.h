#pragma once

#include "core/Scheduler.h"
#include "hotkeys/HotkeyQueries.h"
#include "hotkeys/KeyboardShortcutDescriptor.h"

#include <QList>
#include <QMap>
#include <QMetaMethod>
#include <QObject>
#include <QString>

#include <functional>

class HotkeyBackend;
class Preferences;

// Registers Quillfen's system-wide shortcuts (the three fixed ones from the preferences and one
// per prompt that carries a shortcut) and turns their presses and releases into calls on the
// components that own the actions. Main thread only.
class GlobalHotkeyManager final : public QObject {
    Q_OBJECT

public:
    static constexpr quint32 correctionId = 1;
    static constexpr quint32 commandPaletteId = 2;
    static constexpr quint32 dictationId = 3;
    static constexpr quint32 firstPromptId = 1000;
    static constexpr int resetDelayMs = 500;

    enum class EventKind { Pressed, Released, Other };

    // The delayed registration of a reset runs on scheduler; empty: Qt timers.
    GlobalHotkeyManager(HotkeyBackend& backend, Preferences& preferences, Scheduler scheduler = {},
                        QObject* parent = nullptr);
    ~GlobalHotkeyManager() override;
    GlobalHotkeyManager(const GlobalHotkeyManager&) = delete;
    GlobalHotkeyManager& operator=(const GlobalHotkeyManager&) = delete;

    void setQueries(HotkeyQueries queries);

    // The shortcut stored under a preference key; the fallback when the key is absent or its
    // data is not a shortcut record. The stored value is left as it is.
    static KeyboardShortcutDescriptor storedShortcut(const Preferences& preferences,
                                                     const QString& key,
                                                     const KeyboardShortcutDescriptor& fallback);

    // Installs the event handler and registers the fixed and the prompt shortcuts, after
    // releasing whatever was registered before.
    void registerHotkeys();
    // Releases every shortcut and the event handler; a registration still pending from
    // resetHotkeys() is cancelled.
    void unregisterAllHotkeys();
    // Releases everything now and registers again resetDelayMs later. Resets in quick
    // succession lead to one registration, resetDelayMs after the last.
    void resetHotkeys();
    // Replaces the prompt shortcuts with those of the current prompt list.
    void registerPromptHotkeys();

    // Why a registration failed, in words ("Alt+J is already taken by another application").
    static QString failureText(const QString& shortcutName, int status);

    // The hot-key status: working exactly when the three fixed shortcuts are registered, or
    // bound by the desktop itself to the command line.
    bool hotkeysWorking() const;
    // Whether a fixed shortcut (ids 1-3) or a prompt shortcut is registered under id.
    // One of the fixed shortcuts that the desktop binds to the command line itself.
    bool isBoundByDesktop(quint32 id) const;
    bool isRegistered(quint32 id) const;
    // Why the last registration of a fixed shortcut (ids 1-3) failed, as fixedShortcutFailed()
    // said it; empty when it succeeded or was not tried yet.
    QString registrationFailure(quint32 id) const;
    bool isDictationActive() const { return dictationActive_; }
    bool isResetPending() const { return resetPending_; }
    // Registered prompt shortcuts: hot-key id -> prompt id.
    const QMap<quint32, QString>& promptHotkeys() const { return promptIdsByHotkey_; }

signals:
    // What the shortcuts ask for, each after the key event has been handled (and, for runs,
    // once no run is busy and the selection has been captured). With no one connected, a
    // warning is logged and nothing happens.
    // The correction shortcut: correct the current line or selection.
    void correctionRequested();
    // The palette shortcut, after the selection (if any) was captured.
    void commandPaletteRequested();
    // The dictation shortcut held (once per hold) and let go.
    void dictationStartRequested();
    void dictationStopRequested();
    // A prompt's own shortcut, after the selection was captured: its description is the
    // instruction, its title the short name shown to the user.
    void promptRunRequested(const QString& instruction, const QString& title);

    // A fixed shortcut (id 1-3) could not be registered; reason in words, naming the shortcut.
    void fixedShortcutFailed(quint32 id, const QString& reason);
    // A prompt's own shortcut could not be registered; reason in words, naming the shortcut.
    void promptShortcutFailed(const QString& promptTitle, const QString& reason);

public slots:
    // The prompt list changed: re-register half a second later.
    void promptsDidChange();
    // Dispatches one pressed or released event of the backend to its action.
    void handleHotkeyEvent(quint32 id, GlobalHotkeyManager::EventKind kind);
    // Runs a prompt as its own shortcut does (the selection captured first), whether or not a
    // shortcut is registered for it. False when no prompt has this id.
    bool runPrompt(const QString& promptId);

private:
    struct FixedShortcut {
        quint32 id;
        const char* preferenceKey;
        KeyboardShortcutDescriptor (*fallback)();
        const char* unregisteredMessage;
    };
    static const FixedShortcut fixedShortcuts[3];

    void releaseEverything();
    // A registration still pending from resetHotkeys() will do nothing when its time comes.
    void cancelPendingReset();
    // The desktop took back a registration it had accepted: reported as a failed one.
    void refusedLater(quint32 id, int status);
    // A run is in progress: the user has been told and the shortcut does nothing.
    bool refusedWhileBusy() const;
    // True when someone listens to signal; otherwise logs that nothing handles `what` yet.
    bool isHandled(const QMetaMethod& signal, const char* what) const;
    void defer(std::function<void()> action);

    HotkeyBackend& backend_;
    Preferences& preferences_;
    HotkeyQueries queries_;
    bool handlerInstalled_ = false;
    bool fixedRegistered_[3] = {false, false, false};
    QString fixedFailures_[3];
    // The desktop binds these keys to the command line itself (no registration to hold).
    bool fixedBoundByDesktop_[3] = {false, false, false};
    bool dictationActive_ = false;
    QList<quint32> promptHotkeyIds_;
    QMap<quint32, QString> promptIdsByHotkey_;
    Scheduler scheduler_;
    // Counts the resets asked for: only the registration of the latest one still runs.
    quint64 resetGeneration_ = 0;
    bool resetPending_ = false;
};
