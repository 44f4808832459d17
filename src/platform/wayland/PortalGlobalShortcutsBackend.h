#pragma once

#include "platform/HotkeyBackend.h"

#include <QDBusConnection>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>

class PortalRequests;
class QDBusMessage;

// System-wide shortcuts through the GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts
// on the session bus), one portal session for the process.
//
// KDE Plasma 5.27 registers only the shortcuts passed in CreateSession (BindShortcuts opens
// System Settings there until 6.1), and the first binding of a shortcut id sticks. So the
// registrations of a burst (the app registers its shortcuts one after the other) are collected
// and a session is created once the event loop comes back; any later change (a new, removed or
// changed shortcut) closes the session and creates a new one holding the whole set. KDE names the
// shortcut component after the session token and keeps a key with the shortcut id it was first
// bound to, even after the session: so the token is always the same and a shortcut's portal id
// is its trigger ("quillfen-alt-s"), whatever registration it serves.
//
// registerHotkey() answers at once for what it can tell itself (an id in use, a key without a
// name, a combination this process holds already). Whether the desktop bound it comes later:
// registrationFailed(id, status) for each shortcut the portal's answer leaves out, or that KDE's
// shortcut service (org.kde.kglobalaccel, asked when present) holds without a key because
// another application has it (StatusTaken), or for all when there is no portal
// (StatusNoDisplay); the registration is gone then. bound() once a session is in place with a
// key for every registration left. A held shortcut's repeated Activated signals give one
// pressed(); Deactivated gives released().
//
// GNOME 48 and later bind nothing at CreateSession: the session starts empty (its answer lists
// no shortcuts, nor does ListShortcuts the first time) and BindShortcuts shows the desktop's
// dialog, where the user allows them once; later sessions list them. So the shortcuts a session
// lacks are asked for with BindShortcuts, and those the user did not allow fail with
// StatusNotAllowed. (KDE 5.27 answers CreateSession with the shortcuts, and is never sent
// BindShortcuts, which opens System Settings there.)
//
// The portal leaving the bus (a crash, a restart) ends the session without Closed: a held
// shortcut is released, a request whose answer will never come is given up, and once a portal
// is back a new session holds the registrations again.
class PortalGlobalShortcutsBackend final : public HotkeyBackend {
    Q_OBJECT

public:
    // The id of the installed .desktop file, for the portal's host application registry.
    static constexpr const char* applicationId = "com.quillfen.Quillfen";

    explicit PortalGlobalShortcutsBackend(QDBusConnection bus = QDBusConnection::sessionBus(),
                                          QObject* parent = nullptr);
    ~PortalGlobalShortcutsBackend() override;

    int installEventHandler() override;
    void removeEventHandler() override;
    int registerHotkey(quint32 id, quint16 virtualKeyCode, quint32 hotkeyModifiers) override;
    void unregisterHotkey(quint32 id) override;
    quint32 lastPressTime() const override { return m_lastPressTime; }

    // The portal's trigger text of a shortcut ("CTRL+SHIFT+J", "ALT+space"); empty when the key
    // has no name.
    static QString triggerFor(quint16 virtualKeyCode, quint32 hotkeyModifiers);
    // What a registration answers where the session has no shortcuts portal: on GNOME (before
    // 48) the desktop binds the keys itself; elsewhere nothing can.
    static int missingPortalStatus();

signals:
    // A portal session is in place and every registration left has its key (emitted after
    // registrationFailed() for those that did not).
    void bound();
    // (registrationFailed(), of HotkeyBackend, for a shortcut the portal did not bind.)

private slots:
    void handleActivated(const QDBusMessage& message);
    void handleDeactivated(const QDBusMessage& message);
    void handleSessionClosed(const QDBusMessage& message);

private:
    struct Registration {
        QString trigger;
        QString portalId;
    };
    using Response = std::function<void(uint code, const QVariantMap& results)>;

    void scheduleSession();
    void applyRegistrations();
    void lookForPortal();
    void registerApplication();
    void createSession();
    void sessionCreated(uint code, const QVariantMap& results);
    void checkBound(const QVariantMap& results);
    // Asks the user (the desktop's dialog) for the session's shortcuts that `listed` lacks.
    void bindMissing(const QVariantMap& listed);
    void portalOwnerChanged(const QString& oldOwner, const QString& newOwner);
    void failShortcuts(const QStringList& portalIds, int status = StatusTaken);
    // Closes the session; with thenApply, waits for it to be gone and goes on applying.
    void closeSession(bool thenApply = false);
    void failAll(int status);
    void releaseHeld();
    // A call through the portal's request objects (PortalRequests), its refusal logged.
    void request(const QString& method, const QVariantList& arguments, QVariantMap options,
                 Response response);

    QDBusConnection m_bus;
    bool m_delivering = false;
    std::map<quint32, Registration> m_registrations;
    bool m_scheduled = false;
    bool m_busy = false;  // a step of creating a session is under way
    bool m_dirty = false; // the registrations changed since the session in the making
    enum class Portal { unknown, missing, present };
    Portal m_portal = Portal::unknown;
    bool m_hostRegistry = false; // the portal asks host applications to register (1.19+)
    bool m_registered = false;
    QString m_session;
    QMap<QString, quint32> m_sessionShortcuts; // portal id -> registration id
    int m_sessionSerial = 0;                   // told apart, as every session has the same handle
    QList<quint32> m_held;
    PortalRequests* m_requests;
    quint32 m_lastPressTime = 0;
};
