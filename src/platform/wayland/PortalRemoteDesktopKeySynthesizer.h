#pragma once

#include "platform/KeyChordTranslator.h"
#include "platform/KeySynthesizer.h"
#include "platform/wayland/HeldShortcuts.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class AccessibilityBridge;
class CredentialStore;
class HotkeyBackend;
class PortalRequests;
class QDBusMessage;
class QDBusServiceWatcher;
class Workspace;

// Posts key presses to the focused window through the desktop portal's RemoteDesktop interface
// (org.freedesktop.portal.RemoteDesktop): GNOME's only way, and KDE's when KWin does not grant
// fake input. Keyboard only.
//
// One remote desktop session for the process, made when keys are first needed (the first
// whenReadyToType), not at start-up: CreateSession, SelectDevices (the keyboard), Start. Start
// may show the desktop's dialog: while it is up the state is waitingForApproval, which the
// application can show the user, and whenReadyToType waits for the answer within its own bound
// (setStartTimeout). From version 2 of the interface (portal 1.17) the session asks to be
// remembered (persist_mode 2) and brings the restore token of the last one, so the user approves
// once; every Start gives a new token (each is good once), kept in the secret store under
// tokenService/tokenAccount and never written to the log. Refused (the dialog dismissed), ended
// by the desktop (Closed), or the portal gone from the bus: the state is unavailable with the
// reason in words, and the next whenReadyToType asks again.
//
// The clipboard: with setClipboardWanted(), a session also asks for the desktop's clipboard
// (org.freedesktop.portal.Clipboard, GNOME 45 and later, KDE 6.4) before it starts, and
// clipboardEnabled() says whether the desktop granted it; the Clipboard portal's calls and signals
// are the pasteboard's (PortalClipboardPasteboard), on the same session.
//
// Chords go by keysym (NotifyKeyboardKeysym), so they act in every layout: the chord's modifiers
// are pressed, then the key, and all are released in reverse order, within one call; the portal
// hands them on in order. Should the session end between those calls, the desktop removes the
// session's keyboard and lets go of its keys (the rest of the chord is never replayed on a later
// session). A key call the portal refuses closes the session, for the same reason: nothing this
// session pressed stays down.
//
// The user's own modifiers: a desktop drops releases of keys its remote keyboard did not press
// (Mutter does), and GNOME shares one modifier state between every keyboard of the seat, so the
// Alt of Alt+S still held would turn a synthesized Ctrl+V into Ctrl+Alt+V. There is no key-state
// source to read: like the fake-input synthesizer, whenReadyToType waits (bounded,
// setReadyTimeout) until every shortcut of setShortcuts() that was pressed is released again (the
// shortcuts portal's Deactivated). Shortcuts that come as a command line (GNOME's custom
// keybindings) report no release, and the user's hold cannot be seen there.
class PortalRemoteDesktopKeySynthesizer final : public QObject, public KeySynthesizer {
    Q_OBJECT
public:
    // Where the restore token is kept in the secret store.
    static constexpr const char* tokenService = "com.quillfen.remote-desktop";
    static constexpr const char* tokenAccount = "restore_token";

    enum class State {
        idle,               // no session yet, none asked for
        starting,           // the session is being made
        waitingForApproval, // the desktop asks the user (a dialog)
        ready,              // keys can be sent
        unavailable,        // no keys: see reason(); the next whenReadyToType asks again
    };
    Q_ENUM(State)

    // Application ids the user treats as terminals besides the built-in list (comma separated),
    // asked at every press so that a change applies at once.
    using TerminalClasses = std::function<QString()>;
    // `credentials` must outlive this object.
    explicit PortalRemoteDesktopKeySynthesizer(CredentialStore& credentials,
                                               TerminalClasses terminalClasses = {},
                                               QDBusConnection bus = QDBusConnection::sessionBus(),
                                               QObject* parent = nullptr);
    ~PortalRemoteDesktopKeySynthesizer() override;

    bool postKeyPress(quint16 virtualKeyCode, quint64 modifierFlags) override;
    void whenReadyToType(std::function<void()> ready) override;
    Target focusedTarget() override;
    // Key by key through the portal, each character by its keysym.
    bool typeText(const QString& text) override;

    // Who is focused (its app id and process) and what its focused element is; either may be
    // null, then the window counts as an application.
    void setWorkspace(Workspace* workspace) { m_workspace = workspace; }
    void setAccessibility(AccessibilityBridge* accessibility) { m_accessibility = accessibility; }
    // The shortcuts whose hold whenReadyToType waits out (may be null).
    void setShortcuts(HotkeyBackend* shortcuts);
    // The bound of the wait for the shortcut's release once the session is there (default
    // 1000 ms).
    void setReadyTimeout(int milliseconds) { m_readyTimeoutMs = milliseconds; }
    // The bound of the wait for the session, the user's answer to the desktop's dialog included
    // (default 30 s). The session goes on being made after it: a later run finds it.
    void setStartTimeout(int milliseconds) { m_startTimeoutMs = milliseconds; }

    State state() const { return m_state; }
    // Why keys are unavailable, in words for the user; empty in the other states.
    QString reason() const { return m_reason; }
    // What the state means for the user ("waiting for you to allow ..."; the reason when
    // unavailable).
    QString statusText() const;
    // False once the portal was found missing or without a keyboard; true while it may still
    // give keys (also before it was asked, and after a refusal: the next run asks again).
    bool isAvailable() const;
    // The interface's version as the portal reported it; none until it answered.
    std::optional<uint> portalVersion() const { return m_version; }

    // Sessions made from now on ask for the clipboard too, where the portal has it.
    void setClipboardWanted(bool wanted) { m_clipboardWanted = wanted; }
    // The portal has the Clipboard interface (known once it answered; false before).
    bool hasClipboardPortal() const { return m_clipboardPortal; }
    // The running session was granted the clipboard.
    bool clipboardEnabled() const { return m_state == State::ready && m_clipboardEnabled; }
    // The session's object path from when the portal made it (before it is started), else empty.
    QString sessionHandle() const { return m_session; }

signals:
    void stateChanged(PortalRemoteDesktopKeySynthesizer::State state);

private slots:
    void handleSessionClosed(const QDBusMessage& message);

private:
    void probePortal();
    void startSession();
    void readRestoreToken(int attempt);
    void createSession(int attempt, const std::optional<QString>& restoreToken);
    void selectDevices(int attempt, const std::optional<QString>& restoreToken);
    void requestClipboard(int attempt, bool restoring);
    void start(int attempt, bool restoring);
    // Whether the portal has the Clipboard interface, then `then` (also when it could not tell).
    void probeClipboard(std::function<void()> then);
    void started(uint code, const QVariantMap& results, const QString& error);
    void storeRestoreToken(const QVariantMap& results, bool restoring);
    // Ends the session (closing it on the portal when asked) and makes keys unavailable.
    void fail(const QString& reason, bool closeSession = true);
    void closeSession();
    void setState(State state);
    void portalOwnerChanged(const QString& oldOwner, const QString& newOwner);
    bool notifyKey(quint32 keysym, bool pressed);
    void checkReady();
    void finishWaiting();
    KeyChordTranslator::WindowKind focusedWindowKind(const KeyChordTranslator& translator);

    CredentialStore& m_credentials;
    TerminalClasses m_terminalClasses;
    QDBusConnection m_bus;
    PortalRequests* m_requests;
    QDBusServiceWatcher* m_portalWatcher;
    Workspace* m_workspace = nullptr;
    AccessibilityBridge* m_accessibility = nullptr;
    int m_readyTimeoutMs = 1000;
    int m_startTimeoutMs = 30000;

    enum class Portal { unknown, missing, present };
    Portal m_portal = Portal::unknown;
    std::optional<uint> m_version;
    bool m_clipboardWanted = false;
    bool m_clipboardPortal = false;
    bool m_clipboardEnabled = false;
    State m_state = State::idle;
    QString m_reason;
    QString m_session;
    int m_attempt = 0;     // moved on whenever a session ends, so that late answers do nothing
    QList<quint32> m_down; // keysyms this session pressed and did not release yet

    HeldShortcuts m_held;
    QList<std::function<void()>> m_waiting;
    QTimer m_startBound;    // the wait for the session (the dialog)
    QTimer m_releaseBound;  // the wait for the shortcut's release
    QTimer m_approvalGrace; // a restored session that takes this long is showing a dialog
};
