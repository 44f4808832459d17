#include "platform/wayland/PortalRemoteDesktopKeySynthesizer.h"

#include "platform/CredentialStore.h"
#include "platform/HotkeyBackend.h"
#include "platform/wayland/PortalRequests.h"
#include "platform/wayland/WaylandFocusedWindow.h"
#include "platform/wayland/WaylandLog.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QPointer>

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <utility>

namespace {
const QString remoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString clipboardInterface = QStringLiteral("org.freedesktop.portal.Clipboard");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

constexpr uint keyboardDevice = 1;
// The user approves once; the desktop remembers it until the user revokes it.
constexpr uint persistUntilRevoked = 2;
// The first version of the interface with restore tokens (portal 1.17).
constexpr uint restoreTokenVersion = 2;
// A restored session answers at once; one that takes longer is showing the dialog after all.
constexpr int approvalGraceMs = 1000;

QString objectPathText(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}
} // namespace

PortalRemoteDesktopKeySynthesizer::PortalRemoteDesktopKeySynthesizer(
    CredentialStore& credentials, TerminalClasses terminalClasses, QDBusConnection bus,
    QObject* parent)
    : QObject(parent), m_credentials(credentials), m_terminalClasses(std::move(terminalClasses)),
      m_bus(std::move(bus)), m_requests(new PortalRequests(m_bus, this)),
      m_portalWatcher(new QDBusServiceWatcher(PortalRequests::service(), m_bus,
                                              QDBusServiceWatcher::WatchForOwnerChange, this))
{
    connect(&m_held, &HeldShortcuts::released, this,
            &PortalRemoteDesktopKeySynthesizer::checkReady);
    m_startBound.setSingleShot(true);
    connect(&m_startBound, &QTimer::timeout, this, [this] {
        qCWarning(lcWayland).noquote()
            << "⏳ No keyboard session in time, typing goes on without one:" << statusText();
        finishWaiting();
    });
    m_releaseBound.setSingleShot(true);
    connect(&m_releaseBound, &QTimer::timeout, this, [this] {
        qCWarning(lcWayland) << "⚠️ Typing without the end of the shortcut seen";
        finishWaiting();
    });
    m_approvalGrace.setSingleShot(true);
    connect(&m_approvalGrace, &QTimer::timeout, this, [this] {
        // The desktop did not take the token (the user revoked the approval): it asks again.
        if (m_state == State::starting)
            setState(State::waitingForApproval);
    });
    connect(m_portalWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                portalOwnerChanged(oldOwner, newOwner);
            });
    // Only whether the portal is there (for the check): the session waits for the first need.
    probePortal();
}

PortalRemoteDesktopKeySynthesizer::~PortalRemoteDesktopKeySynthesizer()
{
    setShortcuts(nullptr);
    m_requests->cancelAll();
    // The desktop removes the session's keyboard, and with it any key still down.
    closeSession();
}

QString PortalRemoteDesktopKeySynthesizer::statusText() const
{
    switch (m_state) {
    case State::idle:
        return QStringLiteral("not asked yet (the desktop may ask you once to allow remote "
                              "interaction)");
    case State::starting:
        return QStringLiteral("asking the desktop for a keyboard session");
    case State::waitingForApproval:
        return QStringLiteral("waiting for you to allow Quillfen to send keys in the desktop's "
                              "dialog (\"remote interaction\")");
    case State::ready:
        return QStringLiteral("the keyboard session is running");
    case State::unavailable:
        return m_reason;
    }
    return QString();
}

bool PortalRemoteDesktopKeySynthesizer::isAvailable() const
{
    return m_portal != Portal::missing;
}

void PortalRemoteDesktopKeySynthesizer::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (state == State::waitingForApproval)
        qCInfo(lcWayland).noquote() << "🔐" << statusText();
    emit stateChanged(state);
}

void PortalRemoteDesktopKeySynthesizer::probePortal()
{
    if (!m_bus.isConnected()) {
        m_portal = Portal::missing;
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalRequests::service(), PortalRequests::desktopPath(),
                                       propertiesInterface, QStringLiteral("GetAll"));
    call << remoteDesktopInterface;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QVariantMap> reply = *watcher;
        if (reply.isError()) {
            m_portal = Portal::missing;
            m_version.reset();
            qCInfo(lcWayland).noquote()
                << "No RemoteDesktop portal on the session bus:" << reply.error().message();
            return;
        }
        const QVariantMap properties = reply.value();
        m_version = properties.value(QStringLiteral("version")).toUInt();
        const uint devices = properties.value(QStringLiteral("AvailableDeviceTypes")).toUInt();
        m_portal = devices & keyboardDevice ? Portal::present : Portal::missing;
        qCDebug(lcWayland) << "RemoteDesktop portal version" << *m_version << "devices" << devices;
        if (m_portal == Portal::present)
            probeClipboard([] {});
    });
}

void PortalRemoteDesktopKeySynthesizer::probeClipboard(std::function<void()> then)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalRequests::service(), PortalRequests::desktopPath(),
                                       propertiesInterface, QStringLiteral("GetAll"));
    call << clipboardInterface;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, then = std::move(then)] {
                watcher->deleteLater();
                const QDBusPendingReply<QVariantMap> reply = *watcher;
                m_clipboardPortal = !reply.isError() &&
                                    reply.value().value(QStringLiteral("version")).toUInt() >= 1;
                then();
            });
}

void PortalRemoteDesktopKeySynthesizer::portalOwnerChanged(const QString& oldOwner,
                                                           const QString& newOwner)
{
    m_portal = Portal::unknown;
    m_version.reset();
    m_clipboardPortal = false;
    if (!oldOwner.isEmpty() && m_state != State::idle && m_state != State::unavailable)
        fail(QStringLiteral("The desktop portal left the session bus (it stopped or was "
                            "restarted), and the keyboard session with it. Quillfen asks for a "
                            "new one the next time it types."),
             false);
    if (!newOwner.isEmpty())
        probePortal();
}

void PortalRemoteDesktopKeySynthesizer::startSession()
{
    if (m_state == State::starting || m_state == State::waitingForApproval ||
        m_state == State::ready)
        return;
    const int attempt = ++m_attempt;
    m_reason.clear();
    setState(State::starting);
    if (!m_bus.isConnected()) {
        fail(QStringLiteral("There is no session bus, so no desktop portal to send keys through."),
             false);
        return;
    }
    qCInfo(lcWayland) << "⌨️ Asking the desktop portal for a keyboard session";
    // The interface's version decides whether the session can be remembered: asked each time,
    // as the portal may have been replaced since.
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalRequests::service(), PortalRequests::desktopPath(),
                                       propertiesInterface, QStringLiteral("GetAll"));
    call << remoteDesktopInterface;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, attempt] {
        watcher->deleteLater();
        if (attempt != m_attempt)
            return;
        const QDBusPendingReply<QVariantMap> reply = *watcher;
        if (reply.isError()) {
            m_portal = Portal::missing;
            fail(QStringLiteral("The desktop has no remote desktop portal to send keys through "
                                "(%1). Install the desktop's portal (xdg-desktop-portal-gnome on "
                                "GNOME, xdg-desktop-portal-kde on KDE).")
                     .arg(reply.error().message()),
                 false);
            return;
        }
        const QVariantMap properties = reply.value();
        m_version = properties.value(QStringLiteral("version")).toUInt();
        if (!(properties.value(QStringLiteral("AvailableDeviceTypes")).toUInt() & keyboardDevice)) {
            m_portal = Portal::missing;
            fail(QStringLiteral("The desktop's remote desktop portal offers no keyboard."), false);
            return;
        }
        m_portal = Portal::present;
        probeClipboard([this, attempt] {
            if (attempt != m_attempt)
                return;
            if (*m_version >= restoreTokenVersion)
                readRestoreToken(attempt);
            else
                createSession(attempt, std::nullopt);
        });
    });
}

void PortalRemoteDesktopKeySynthesizer::readRestoreToken(int attempt)
{
    QPointer<PortalRemoteDesktopKeySynthesizer> self(this);
    m_credentials.readAsync(QString::fromLatin1(tokenService), QString::fromLatin1(tokenAccount),
                            [self, attempt](const CredentialStore::ReadResult& result) {
                                if (!self || attempt != self->m_attempt)
                                    return;
                                std::optional<QString> token;
                                if (result.data && !result.data->isEmpty())
                                    token = QString::fromUtf8(*result.data);
                                else if (result.failure != CredentialStore::ReadFailure::NoItem)
                                    qCInfo(lcWayland)
                                        << "🔒 The keyring gave no restore token: the desktop asks "
                                           "the user again";
                                self->createSession(attempt, token);
                            });
}

void PortalRemoteDesktopKeySynthesizer::createSession(int attempt,
                                                      const std::optional<QString>& restoreToken)
{
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), PortalRequests::newToken());
    m_requests->call(
        remoteDesktopInterface, QStringLiteral("CreateSession"), {}, options,
        [this, attempt, restoreToken](uint code, const QVariantMap& results, const QString& error) {
            if (attempt != m_attempt)
                return;
            const QString session = objectPathText(results.value(QStringLiteral("session_handle")));
            if (code != PortalRequests::success || session.isEmpty()) {
                fail(QStringLiteral("The desktop portal made no keyboard session (%1).")
                         .arg(error.isEmpty() ? QStringLiteral("answer %1").arg(code) : error),
                     false);
                return;
            }
            m_session = session;
            m_bus.connect(PortalRequests::service(), m_session, sessionInterface,
                          QStringLiteral("Closed"), this, SLOT(handleSessionClosed(QDBusMessage)));
            qCDebug(lcWayland).noquote() << "Remote desktop session" << m_session;
            selectDevices(attempt, restoreToken);
        });
}

void PortalRemoteDesktopKeySynthesizer::selectDevices(int attempt,
                                                      const std::optional<QString>& restoreToken)
{
    QVariantMap options;
    options.insert(QStringLiteral("types"), keyboardDevice);
    if (m_version && *m_version >= restoreTokenVersion) {
        options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        if (restoreToken)
            options.insert(QStringLiteral("restore_token"), *restoreToken);
    }
    const bool restoring = restoreToken.has_value();
    m_requests->call(
        remoteDesktopInterface, QStringLiteral("SelectDevices"),
        {QVariant::fromValue(QDBusObjectPath(m_session))}, options,
        [this, attempt, restoring](uint code, const QVariantMap&, const QString& error) {
            if (attempt != m_attempt)
                return;
            if (code != PortalRequests::success) {
                fail(QStringLiteral("The desktop portal did not give a keyboard (%1).")
                         .arg(error.isEmpty() ? QStringLiteral("answer %1").arg(code) : error));
                return;
            }
            requestClipboard(attempt, restoring);
        });
}

void PortalRemoteDesktopKeySynthesizer::requestClipboard(int attempt, bool restoring)
{
    if (!m_clipboardWanted || !m_clipboardPortal) {
        start(attempt, restoring);
        return;
    }
    // Only before Start; the answer to Start says whether the desktop granted it.
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalRequests::service(), PortalRequests::desktopPath(),
                                       clipboardInterface, QStringLiteral("RequestClipboard"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap();
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, attempt, restoring] {
        watcher->deleteLater();
        if (attempt != m_attempt)
            return;
        if (watcher->isError())
            qCInfo(lcWayland).noquote() << "ℹ️ The desktop gives no clipboard to the "
                                           "session:"
                                        << watcher->error().message();
        start(attempt, restoring);
    });
}

void PortalRemoteDesktopKeySynthesizer::start(int attempt, bool restoring)
{
    m_requests->call(
        remoteDesktopInterface, QStringLiteral("Start"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QString()}, {},
        [this, attempt, restoring](uint code, const QVariantMap& results, const QString& error) {
            if (attempt != m_attempt)
                return;
            m_approvalGrace.stop();
            if (code == PortalRequests::success)
                storeRestoreToken(results, restoring);
            started(code, results, error);
        });
    // Without a token to bring the desktop shows its dialog; with one it should not, unless the
    // user revoked the approval meanwhile.
    if (restoring)
        m_approvalGrace.start(approvalGraceMs);
    else
        setState(State::waitingForApproval);
}

void PortalRemoteDesktopKeySynthesizer::started(uint code, const QVariantMap& results,
                                                const QString& error)
{
    if (code == PortalRequests::cancelled) {
        fail(QStringLiteral("You did not allow Quillfen to send keys in the desktop's dialog. "
                            "It asks again the next time it types."));
        return;
    }
    if (code != PortalRequests::success) {
        fail(QStringLiteral("The desktop could not start the keyboard session (%1).")
                 .arg(error.isEmpty() ? QStringLiteral("answer %1").arg(code) : error));
        return;
    }
    if (!(results.value(QStringLiteral("devices")).toUInt() & keyboardDevice)) {
        fail(QStringLiteral("The desktop started the session without the keyboard: allow "
                            "keyboard input when it asks."));
        return;
    }
    m_clipboardEnabled = results.value(QStringLiteral("clipboard_enabled")).toBool();
    qCInfo(lcWayland).noquote() << "⌨️ Keys through the desktop's remote desktop portal"
                                << (m_clipboardEnabled ? "(the clipboard too)" : "");
    setState(State::ready);
    checkReady();
}

void PortalRemoteDesktopKeySynthesizer::storeRestoreToken(const QVariantMap& results,
                                                          bool restoring)
{
    const QString account = QString::fromLatin1(tokenAccount);
    const QString service = QString::fromLatin1(tokenService);
    const QString token = results.value(QStringLiteral("restore_token")).toString();
    if (token.isEmpty()) {
        // The token brought is spent either way.
        if (restoring)
            m_credentials.removeAsync(service, account, [](bool, const QString&) {});
        return;
    }
    // Good for one session only: the new one replaces it at once.
    m_credentials.writeAsync(service, account, token.toUtf8(), [](bool ok, const QString& error) {
        if (ok)
            qCDebug(lcWayland) << "🔑 The desktop's new restore token is in the keyring";
        else
            qCWarning(lcWayland).noquote()
                << "⚠️ The restore token could not be kept, the desktop will ask again:"
                << error;
    });
}

void PortalRemoteDesktopKeySynthesizer::closeSession()
{
    if (m_session.isEmpty())
        return;
    m_bus.disconnect(PortalRequests::service(), m_session, sessionInterface,
                     QStringLiteral("Closed"), this, SLOT(handleSessionClosed(QDBusMessage)));
    if (m_bus.isConnected())
        m_bus.send(QDBusMessage::createMethodCall(PortalRequests::service(), m_session,
                                                  sessionInterface, QStringLiteral("Close")));
    m_session.clear();
}

void PortalRemoteDesktopKeySynthesizer::fail(const QString& reason, bool close)
{
    m_requests->cancelAll();
    ++m_attempt;
    m_approvalGrace.stop();
    if (close) {
        closeSession();
    } else if (!m_session.isEmpty()) {
        m_bus.disconnect(PortalRequests::service(), m_session, sessionInterface,
                         QStringLiteral("Closed"), this, SLOT(handleSessionClosed(QDBusMessage)));
        m_session.clear();
    }
    // Whatever this session held went with it.
    m_down.clear();
    m_clipboardEnabled = false;
    m_reason = reason;
    qCWarning(lcWayland).noquote() << "❌ No keys:" << reason;
    setState(State::unavailable);
    checkReady();
}

void PortalRemoteDesktopKeySynthesizer::handleSessionClosed(const QDBusMessage& message)
{
    if (m_session.isEmpty() || message.path() != m_session)
        return;
    fail(QStringLiteral("The desktop ended the keyboard session. Quillfen asks for a new one the "
                        "next time it types."),
         false);
}

void PortalRemoteDesktopKeySynthesizer::setShortcuts(HotkeyBackend* shortcuts)
{
    m_held.follow(shortcuts);
}

void PortalRemoteDesktopKeySynthesizer::whenReadyToType(std::function<void()> ready)
{
    m_waiting.append(std::move(ready));
    if (m_state == State::idle || m_state == State::unavailable)
        startSession();
    if (m_state != State::ready && m_state != State::unavailable && !m_startBound.isActive())
        m_startBound.start(m_startTimeoutMs);
    checkReady();
}

void PortalRemoteDesktopKeySynthesizer::checkReady()
{
    if (m_waiting.isEmpty())
        return;
    // The session being made (the dialog up): the start bound ends the wait.
    if (m_state != State::ready && m_state != State::unavailable)
        return;
    m_startBound.stop();
    if (m_state == State::ready && m_held.anyHeld()) {
        if (!m_releaseBound.isActive())
            m_releaseBound.start(m_readyTimeoutMs);
        return;
    }
    finishWaiting();
}

void PortalRemoteDesktopKeySynthesizer::finishWaiting()
{
    m_startBound.stop();
    m_releaseBound.stop();
    const QList<std::function<void()>> waiting = std::exchange(m_waiting, {});
    for (const std::function<void()>& ready : waiting)
        ready();
}

bool PortalRemoteDesktopKeySynthesizer::notifyKey(quint32 keysym, bool pressed)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        PortalRequests::service(), PortalRequests::desktopPath(), remoteDesktopInterface,
        QStringLiteral("NotifyKeyboardKeysym"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap()
         << static_cast<int>(keysym) << static_cast<uint>(pressed ? 1 : 0);
    if (!m_bus.isConnected())
        return false;
    const QDBusPendingCall pending = m_bus.asyncCall(call);
    // Not sent at all. (The portal's own refusal may be here already too: it is handled below,
    // like a later one.)
    if (pending.isFinished() && pending.isError() &&
        pending.error().type() == QDBusError::Disconnected) {
        qCWarning(lcWayland).noquote()
            << "❌ A key could not be sent to the portal:" << pending.error().message();
        return false;
    }
    if (pressed)
        m_down.append(keysym);
    else
        m_down.removeOne(keysym);
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    const int attempt = m_attempt;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, attempt] {
        watcher->deleteLater();
        if (!watcher->isError() || attempt != m_attempt)
            return;
        // Whatever this session pressed goes up with it.
        fail(QStringLiteral("The desktop refused a key (%1). Quillfen asks for a new keyboard "
                            "session the next time it types.")
                 .arg(watcher->error().message()));
    });
    return true;
}

bool PortalRemoteDesktopKeySynthesizer::postKeyPress(quint16 virtualKeyCode, quint64 modifierFlags)
{
    if (m_state != State::ready || m_session.isEmpty()) {
        qCWarning(lcWayland).noquote() << "❌ Cannot send keys:" << statusText();
        return false;
    }
    const std::optional<KeyChordTranslator::Chord> chord = WaylandFocusedWindow::chord(
        virtualKeyCode, modifierFlags, m_terminalClasses, m_workspace, m_accessibility);
    if (!chord)
        return false;

    // The desktop finds the key and level of each keysym in the user's layout itself.
    QList<quint32> presses = WaylandFocusedWindow::modifierKeysyms(*chord);
    presses.append(chord->keysym);

    for (const quint32 keysym : presses) {
        if (!notifyKey(keysym, true))
            break;
    }
    if (m_down.size() == presses.size()) {
        for (auto it = presses.crbegin(); it != presses.crend(); ++it)
            notifyKey(*it, false);
    }
    if (!m_down.isEmpty()) {
        // The connection failed in mid-chord: what went down is let go of, as far as it can be,
        // and the session (whose keys the desktop drops with it) is given up.
        for (const quint32 keysym : QList<quint32>(m_down.crbegin(), m_down.crend()))
            notifyKey(keysym, false);
        fail(QStringLiteral("The connection to the desktop portal failed while sending keys."));
        return false;
    }
    return true;
}

bool PortalRemoteDesktopKeySynthesizer::typeText(const QString& text)
{
    if (m_state != State::ready || m_session.isEmpty()) {
        qCWarning(lcWayland).noquote() << "❌ Cannot type:" << statusText();
        return false;
    }
    // A line break typed into a terminal runs the line.
    if (text.contains(u'\n') && focusedTarget() != Target::application) {
        qCInfo(lcWayland) << "🚫 Not typing a line break into a terminal window";
        return false;
    }
    // Each character by its keysym (Unicode ones for what has no name); the desktop finds its
    // key and level in the user's layout. Every press is released before the next.
    for (const char32_t c : text.toStdU32String()) {
        if (c == U'\r')
            continue;
        const quint32 keysym = c == U'\n'   ? XKB_KEY_Return
                               : c == U'\t' ? XKB_KEY_Tab
                                            : xkb_utf32_to_keysym(c);
        if (keysym == XKB_KEY_NoSymbol)
            continue;
        const bool down = notifyKey(keysym, true);
        const bool up = down && notifyKey(keysym, false);
        if (!down || !up) {
            for (const quint32 held : QList<quint32>(m_down.crbegin(), m_down.crend()))
                notifyKey(held, false);
            fail(QStringLiteral("The connection to the desktop portal failed while typing."));
            return false;
        }
    }
    return true;
}

KeySynthesizer::Target PortalRemoteDesktopKeySynthesizer::focusedTarget()
{
    const KeyChordTranslator chords(KeyChordTranslator::parseTerminalClasses(
        m_terminalClasses ? m_terminalClasses() : QString()));
    return WaylandFocusedWindow::target(focusedWindowKind(chords));
}

KeyChordTranslator::WindowKind
PortalRemoteDesktopKeySynthesizer::focusedWindowKind(const KeyChordTranslator& translator)
{
    return WaylandFocusedWindow::kind(m_workspace, m_accessibility, translator);
}
