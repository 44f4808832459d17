#include "platform/wayland/PortalGlobalShortcutsBackend.h"

#include "platform/wayland/PortalRequests.h"

#include "platform/MacKeyMap.h"
#include "platform/wayland/WaylandLog.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QXmlStreamReader>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>

namespace portal {
// One shortcut as the portal passes them: its id and its properties (description,
// preferred_trigger; trigger_description in answers).
struct Shortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}
} // namespace portal

Q_DECLARE_METATYPE(portal::Shortcut)

namespace {
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString registryInterface = QStringLiteral("org.freedesktop.host.portal.Registry");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// Response codes of a portal request.

QList<portal::Shortcut> shortcutsOf(const QVariantMap& results)
{
    const QVariant value = results.value(QStringLiteral("shortcuts"));
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QList<portal::Shortcut>>(value.value<QDBusArgument>());
    return value.value<QList<portal::Shortcut>>();
}

// A shortcut as the portal takes it: its id, a description, the keys asked for.
portal::Shortcut portalShortcut(const QString& portalId, const QString& trigger)
{
    QVariantMap properties;
    properties.insert(QStringLiteral("description"), QStringLiteral("Quillfen: %1").arg(trigger));
    properties.insert(QStringLiteral("preferred_trigger"), trigger);
    return {portalId, properties};
}

QString objectPathText(const QVariant& value)
{
    if (value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}
} // namespace

PortalGlobalShortcutsBackend::PortalGlobalShortcutsBackend(QDBusConnection bus, QObject* parent)
    : m_bus(std::move(bus)), m_requests(new PortalRequests(m_bus, this))
{
    setParent(parent);
    qDBusRegisterMetaType<portal::Shortcut>();
    qDBusRegisterMetaType<QList<portal::Shortcut>>();
    if (!m_bus.isConnected())
        return;
    m_bus.connect(service, desktopPath, shortcutsInterface, QStringLiteral("Activated"), this,
                  SLOT(handleActivated(QDBusMessage)));
    m_bus.connect(service, desktopPath, shortcutsInterface, QStringLiteral("Deactivated"), this,
                  SLOT(handleDeactivated(QDBusMessage)));
    auto* watcher =
        new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                portalOwnerChanged(oldOwner, newOwner);
            });
}

void PortalGlobalShortcutsBackend::portalOwnerChanged(const QString& oldOwner,
                                                      const QString& newOwner)
{
    if (!oldOwner.isEmpty()) {
        qCWarning(lcWayland) << "⚠️ The desktop portal left the session bus: the shortcuts "
                                "session is gone";
        releaseHeld();
        if (!m_session.isEmpty())
            m_bus.disconnect(service, m_session, sessionInterface, QStringLiteral("Closed"), this,
                             SLOT(handleSessionClosed(QDBusMessage)));
        m_session.clear();
        m_sessionShortcuts.clear();
        // Their answers will not come.
        m_requests->cancelAll();
        m_busy = false;
        ++m_sessionSerial;
        m_portal = Portal::unknown;
        m_registered = false;
    }
    // A portal (back) on the bus: a new session for what is registered.
    if (!newOwner.isEmpty() && !m_registrations.empty())
        scheduleSession();
}

PortalGlobalShortcutsBackend::~PortalGlobalShortcutsBackend()
{
    closeSession();
}

QString PortalGlobalShortcutsBackend::triggerFor(quint16 virtualKeyCode, quint32 hotkeyModifiers)
{
    const std::optional<quint32> keysym = MacKeyMap::keysymForKeyCode(virtualKeyCode);
    if (!keysym)
        return QString();
    QString key;
    if (*keysym >= 'a' && *keysym <= 'z') {
        key = QChar(char16_t(*keysym - 'a' + 'A'));
    } else {
        std::array<char, 64> name{};
        if (xkb_keysym_get_name(*keysym, name.data(), name.size()) <= 0)
            return QString();
        key = QString::fromLatin1(name.data());
    }
    QString trigger;
    if (hotkeyModifiers & HotkeyModifiers::command)
        trigger += QLatin1String("CTRL+");
    if (hotkeyModifiers & HotkeyModifiers::option)
        trigger += QLatin1String("ALT+");
    if (hotkeyModifiers & HotkeyModifiers::shift)
        trigger += QLatin1String("SHIFT+");
    if (hotkeyModifiers & HotkeyModifiers::control)
        trigger += QLatin1String("LOGO+");
    return trigger + key;
}

int PortalGlobalShortcutsBackend::missingPortalStatus()
{
    // GNOME before 48 has no shortcuts portal; its own custom shortcuts run the command line
    // once `quillfen --install-gnome-shortcuts` has written them.
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME")))
        return StatusBoundByDesktop;
    return StatusNoDisplay;
}

int PortalGlobalShortcutsBackend::installEventHandler()
{
    if (!m_bus.isConnected())
        return StatusNoDisplay;
    m_delivering = true;
    return StatusOk;
}

void PortalGlobalShortcutsBackend::removeEventHandler()
{
    m_delivering = false;
    m_held.clear();
}

int PortalGlobalShortcutsBackend::registerHotkey(quint32 id, quint16 virtualKeyCode,
                                                 quint32 hotkeyModifiers)
{
    if (!m_bus.isConnected())
        return StatusNoDisplay;
    if (m_portal == Portal::missing)
        return missingPortalStatus();
    if (m_registrations.count(id))
        return StatusIdInUse;
    const QString trigger = triggerFor(virtualKeyCode, hotkeyModifiers);
    if (trigger.isEmpty())
        return StatusUnmappedKey;
    for (const auto& [other, registration] : m_registrations) {
        if (registration.trigger == trigger)
            return StatusAlreadyRegistered;
    }
    // KDE keeps the first key a shortcut id was bound to, and a key once bound stays with its id
    // (inactive) after the session: the id is the trigger, so a key is always asked for by the
    // same id, whichever registration it serves.
    QString portalId = QStringLiteral("quillfen-") + trigger.toLower();
    portalId.replace(u'+', u'-');
    m_registrations[id] = Registration{trigger, portalId};
    scheduleSession();
    return StatusOk;
}

void PortalGlobalShortcutsBackend::unregisterHotkey(quint32 id)
{
    if (!m_registrations.erase(id))
        return;
    m_held.removeAll(id);
    scheduleSession();
}

void PortalGlobalShortcutsBackend::scheduleSession()
{
    m_dirty = true;
    if (m_scheduled)
        return;
    // Registrations come in bursts (every shortcut of the app at start, or after a change in
    // the settings): the session is made once the burst is over and the event loop is back.
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &PortalGlobalShortcutsBackend::applyRegistrations,
                              Qt::QueuedConnection);
}

void PortalGlobalShortcutsBackend::applyRegistrations()
{
    m_scheduled = false;
    if (m_busy)
        return; // the step under way comes back here when it is done
    if (m_portal == Portal::unknown) {
        lookForPortal();
        return;
    }
    if (m_portal == Portal::missing) {
        failAll(missingPortalStatus());
        return;
    }
    if (m_hostRegistry && !m_registered) {
        registerApplication();
        return;
    }
    if (!m_dirty)
        return;
    if (!m_session.isEmpty()) {
        // The next session takes the same handle: the old one must be gone first.
        closeSession(true);
        return;
    }
    m_dirty = false;
    if (!m_registrations.empty())
        createSession();
}

void PortalGlobalShortcutsBackend::lookForPortal()
{
    m_busy = true;
    QDBusMessage introspect = QDBusMessage::createMethodCall(
        service, desktopPath, QStringLiteral("org.freedesktop.DBus.Introspectable"),
        QStringLiteral("Introspect"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(introspect), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_busy = false;
        const QDBusPendingReply<QString> reply = *watcher;
        bool shortcuts = false;
        if (!reply.isError()) {
            QXmlStreamReader xml(reply.value());
            while (!xml.atEnd()) {
                xml.readNext();
                if (!xml.isStartElement() || xml.name() != QLatin1String("interface"))
                    continue;
                const auto name = xml.attributes().value(QLatin1String("name"));
                shortcuts = shortcuts || name == shortcutsInterface;
                m_hostRegistry = m_hostRegistry || name == registryInterface;
            }
        }
        m_portal = shortcuts ? Portal::present : Portal::missing;
        if (!shortcuts && missingPortalStatus() == StatusBoundByDesktop)
            qCInfo(lcWayland).noquote()
                << "ℹ️ This GNOME gives applications no global shortcuts: its own keyboard "
                   "shortcuts run Quillfen (quillfen --install-gnome-shortcuts)";
        else if (!shortcuts)
            qCWarning(lcWayland).noquote()
                << "❌ No global shortcuts portal on the session bus:"
                << (reply.isError() ? reply.error().message() : QStringLiteral("not offered"));
        applyRegistrations();
    });
}

void PortalGlobalShortcutsBackend::registerApplication()
{
    m_busy = true;
    QDBusMessage call = QDBusMessage::createMethodCall(service, desktopPath, registryInterface,
                                                       QStringLiteral("Register"));
    call << QString::fromLatin1(applicationId) << QVariantMap();
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_busy = false;
        m_registered = true;
        if (watcher->isError())
            qCWarning(lcWayland).noquote() << "⚠️ The portal did not register the application:"
                                           << watcher->error().message();
        applyRegistrations();
    });
}

void PortalGlobalShortcutsBackend::request(const QString& method, const QVariantList& arguments,
                                           QVariantMap options, Response response)
{
    m_requests->call(shortcutsInterface, method, arguments, std::move(options),
                     [method, response = std::move(response)](uint code, const QVariantMap& results,
                                                              const QString& error) {
                         if (!error.isEmpty())
                             qCWarning(lcWayland).noquote()
                                 << "❌ The shortcuts portal refused" << method + u':' << error;
                         response(code, results);
                     });
}

void PortalGlobalShortcutsBackend::createSession()
{
    QList<portal::Shortcut> shortcuts;
    QMap<QString, quint32> sessionShortcuts;
    for (const auto& [id, registration] : m_registrations) {
        shortcuts.append(portalShortcut(registration.portalId, registration.trigger));
        sessionShortcuts.insert(registration.portalId, id);
    }
    QVariantMap options;
    // KDE names the desktop's shortcut component after this token (when the portal knows no
    // application id): the same one every time keeps our keys ours across sessions and runs.
    options.insert(QStringLiteral("session_handle_token"), QStringLiteral("quillfen"));
    options.insert(QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts));

    m_busy = true;
    request(QStringLiteral("CreateSession"), {}, options,
            [this, sessionShortcuts](uint code, const QVariantMap& results) {
                m_busy = false;
                if (code != PortalRequests::success) {
                    qCWarning(lcWayland) << "❌ The shortcuts portal made no session:" << code;
                    if (!m_dirty)
                        failAll(StatusTaken);
                    applyRegistrations();
                    return;
                }
                m_session = objectPathText(results.value(QStringLiteral("session_handle")));
                m_sessionShortcuts = sessionShortcuts;
                ++m_sessionSerial;
                m_bus.connect(service, m_session, sessionInterface, QStringLiteral("Closed"), this,
                              SLOT(handleSessionClosed(QDBusMessage)));
                qCInfo(lcWayland).noquote() << "⌨️ Shortcuts portal session" << m_session
                                            << "with" << sessionShortcuts.size() << "shortcuts";
                if (m_dirty) {
                    // Changed meanwhile: this session is replaced at once.
                    applyRegistrations();
                    return;
                }
                if (results.contains(QStringLiteral("shortcuts"))) {
                    checkBound(results);
                    return;
                }
                // Not in the answer: ask which ones the session holds.
                m_busy = true;
                request(QStringLiteral("ListShortcuts"),
                        {QVariant::fromValue(QDBusObjectPath(m_session))}, {},
                        [this](uint listCode, const QVariantMap& listed) {
                            m_busy = false;
                            if (listCode == PortalRequests::success && !m_dirty) {
                                bindMissing(listed);
                                return;
                            }
                            applyRegistrations();
                        });
            });
}

void PortalGlobalShortcutsBackend::bindMissing(const QVariantMap& listed)
{
    QStringList have;
    for (const portal::Shortcut& shortcut : shortcutsOf(listed))
        have.append(shortcut.id);
    QList<portal::Shortcut> missing;
    for (auto it = m_sessionShortcuts.cbegin(); it != m_sessionShortcuts.cend(); ++it) {
        if (have.contains(it.key()))
            continue;
        const auto registration = m_registrations.find(it.value());
        if (registration != m_registrations.end())
            missing.append(portalShortcut(it.key(), registration->second.trigger));
    }
    if (missing.isEmpty()) {
        checkBound(listed);
        return;
    }
    qCInfo(lcWayland).noquote() << "🔐 Asking the desktop to bind" << missing.size()
                                << "shortcuts (it may ask you to allow them)";
    m_busy = true;
    const int serial = m_sessionSerial;
    request(
        QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(missing), QString()},
        {}, [this, have, missing, serial](uint code, const QVariantMap& results) {
            m_busy = false;
            if (serial != m_sessionSerial || m_dirty) {
                applyRegistrations();
                return;
            }
            if (code != PortalRequests::success) {
                QStringList ids;
                for (const portal::Shortcut& shortcut : missing)
                    ids.append(shortcut.id);
                failShortcuts(ids,
                              code == PortalRequests::cancelled ? StatusNotAllowed : StatusTaken);
            }
            // What the session holds now: what it had, and what the dialog added.
            QList<portal::Shortcut> all;
            for (const QString& id : have)
                all.append({id, {}});
            if (code == PortalRequests::success)
                all.append(shortcutsOf(results));
            QVariantMap merged;
            merged.insert(QStringLiteral("shortcuts"), QVariant::fromValue(all));
            checkBound(merged);
        });
}

void PortalGlobalShortcutsBackend::checkBound(const QVariantMap& results)
{
    QStringList listed;
    for (const portal::Shortcut& shortcut : shortcutsOf(results)) {
        listed.append(shortcut.id);
        qCDebug(lcWayland).noquote()
            << "Shortcut" << shortcut.id << "listed with"
            << shortcut.properties.value(QStringLiteral("trigger_description")).toString();
    }
    QStringList missing;
    for (auto it = m_sessionShortcuts.cbegin(); it != m_sessionShortcuts.cend(); ++it) {
        if (!listed.contains(it.key()))
            missing.append(it.key());
    }
    failShortcuts(missing);

    // KDE 5.27 lists every shortcut it was given, also one whose key another application holds
    // (then bound to nothing): its shortcut service knows which ones have their key.
    const QString component = m_hostRegistry && m_registered ? QString::fromLatin1(applicationId)
                                                             : QStringLiteral("quillfen");
    QString componentPath = QStringLiteral("/component/") + component;
    for (qsizetype i = 11; i < componentPath.size(); ++i) {
        const QChar c = componentPath.at(i);
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            componentPath[i] = u'_';
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.kglobalaccel"), componentPath,
        QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("allShortcutInfos"));
    m_busy = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const int serial = m_sessionSerial;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, serial] {
        watcher->deleteLater();
        m_busy = false;
        if (serial != m_sessionSerial || m_dirty) {
            applyRegistrations();
            return;
        }
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            QStringList withoutKey;
            const QDBusArgument infos = reply.arguments().at(0).value<QDBusArgument>();
            infos.beginArray();
            while (!infos.atEnd()) {
                QString uniqueName, friendlyName, componentName, componentFriendly, context,
                    contextFriendly;
                QList<int> keys, defaultKeys;
                infos.beginStructure();
                infos >> uniqueName >> friendlyName >> componentName >> componentFriendly >>
                    context >> contextFriendly >> keys >> defaultKeys;
                infos.endStructure();
                if (m_sessionShortcuts.contains(uniqueName) &&
                    std::all_of(keys.cbegin(), keys.cend(), [](int key) { return key == 0; }))
                    withoutKey.append(uniqueName);
            }
            infos.endArray();
            failShortcuts(withoutKey);
        }
        // Not KDE's service: the portal's list is all there is to go by.
        if (!m_sessionShortcuts.isEmpty() &&
            std::all_of(m_sessionShortcuts.cbegin(), m_sessionShortcuts.cend(),
                        [this](quint32 id) { return m_registrations.count(id) > 0; }))
            emit bound();
        applyRegistrations();
    });
}

void PortalGlobalShortcutsBackend::failShortcuts(const QStringList& portalIds, int status)
{
    for (const QString& portalId : portalIds) {
        const auto found = m_sessionShortcuts.constFind(portalId);
        if (found == m_sessionShortcuts.cend())
            continue;
        const quint32 id = found.value();
        m_sessionShortcuts.remove(portalId);
        if (!m_registrations.erase(id))
            continue;
        qCWarning(lcWayland).noquote() << "❌ The desktop did not bind shortcut" << portalId;
        emit registrationFailed(id, status);
    }
}

void PortalGlobalShortcutsBackend::closeSession(bool thenApply)
{
    releaseHeld();
    if (m_session.isEmpty())
        return;
    m_bus.disconnect(service, m_session, sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(handleSessionClosed(QDBusMessage)));
    const QDBusMessage close = QDBusMessage::createMethodCall(service, m_session, sessionInterface,
                                                              QStringLiteral("Close"));
    m_session.clear();
    m_sessionShortcuts.clear();
    if (!thenApply) {
        m_bus.send(close); // also from the destructor: no answer awaited
        return;
    }
    m_busy = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(close), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_busy = false;
        applyRegistrations();
    });
}

void PortalGlobalShortcutsBackend::failAll(int status)
{
    const std::map<quint32, Registration> failed = std::exchange(m_registrations, {});
    for (const auto& [id, registration] : failed)
        emit registrationFailed(id, status);
}

void PortalGlobalShortcutsBackend::releaseHeld()
{
    // A shortcut held while its session goes gets no Deactivated: its release is ours to give.
    for (const quint32 id : std::exchange(m_held, {})) {
        if (m_delivering)
            emit released(id);
    }
}

void PortalGlobalShortcutsBackend::handleActivated(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (!m_delivering || arguments.size() < 3 || m_session.isEmpty() ||
        objectPathText(arguments.at(0)) != m_session)
        return;
    const auto found = m_sessionShortcuts.constFind(arguments.at(1).toString());
    if (found == m_sessionShortcuts.cend() || !m_registrations.count(found.value()))
        return;
    // While the key is held KDE repeats Activated at every auto-repeat: the first is the press.
    if (m_held.contains(found.value()))
        return;
    m_held.append(found.value());
    m_lastPressTime = static_cast<quint32>(arguments.at(2).toULongLong());
    emit pressed(found.value());
}

void PortalGlobalShortcutsBackend::handleDeactivated(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || objectPathText(arguments.at(0)) != m_session)
        return;
    const quint32 id = m_sessionShortcuts.value(arguments.at(1).toString(), 0);
    if (!m_sessionShortcuts.contains(arguments.at(1).toString()) || !m_held.removeOne(id))
        return;
    if (m_delivering)
        emit released(id);
}

void PortalGlobalShortcutsBackend::handleSessionClosed(const QDBusMessage& message)
{
    if (message.path() != m_session)
        return;
    qCWarning(lcWayland) << "⚠️ The portal closed the shortcuts session";
    releaseHeld();
    m_session.clear();
    m_sessionShortcuts.clear();
}
