#include "platform/freedesktop/DBusNotifier.h"

#include "platform/freedesktop/DesktopLog.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QVariantMap>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
constexpr int callTimeoutMs = 5000;
// The action's key; "default" is what a click on the notification itself invokes.
const QString actionKey = QStringLiteral("open");
const QString defaultActionKey = QStringLiteral("default");

QDBusMessage methodCall(const QString& method)
{
    return QDBusMessage::createMethodCall(service, path, interface, method);
}
} // namespace

bool DBusNotifier::isServiceAvailable(const QDBusConnection& bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(service).value())
        return true;
    const QDBusReply<QStringList> activatable =
        bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(service);
}

DBusNotifier::DBusNotifier(const QDBusConnection& bus, Notifier* fallback, QObject* parent)
    : QObject(parent), bus_(bus), fallback_(fallback)
{
    if (bus_.isConnected()) {
        // Naming the service: only its owner's signals arrive here.
        bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                     SLOT(actionInvoked(uint, QString)));
        bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(uint, uint)));
    }
    queryCapabilities();
}

void DBusNotifier::queryCapabilities()
{
    if (!bus_.isConnected())
        return;
    auto* watcher = new QDBusPendingCallWatcher(
        bus_.asyncCall(methodCall(QStringLiteral("GetCapabilities")), callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<QStringList> reply = *call;
                if (!reply.isError())
                    bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
                call->deleteLater();
            });
}

quint32 DBusNotifier::notify(const QString& title, const QString& message)
{
    Pending pending;
    pending.title = title;
    pending.message = message;
    return send(std::move(pending));
}

quint32 DBusNotifier::notifyWithAction(const QString& title, const QString& message,
                                       const QString& actionLabel, std::function<void()> invoked)
{
    Pending pending;
    pending.title = title;
    pending.message = message;
    pending.actionLabel = actionLabel;
    pending.action = std::move(invoked);
    return send(std::move(pending));
}

quint32 DBusNotifier::send(Pending pending)
{
    const quint32 id = nextId_++;
    const QString title = pending.title;
    const QString message = pending.message;
    QStringList actions;
    if (pending.action)
        actions << defaultActionKey << pending.actionLabel << actionKey << pending.actionLabel;
    notifications_.insert(id, std::move(pending));

    if (!bus_.isConnected()) {
        failed(id, QStringLiteral("not connected to the session bus"));
        return id;
    }

    // The body may carry text from other applications; a server that reads markup must show
    // it as it is, not interpret it.
    const QString body = bodyMarkup_ ? message.toHtmlEscaped() : message;
    QDBusMessage call = methodCall(QStringLiteral("Notify"));
    call << QString::fromLatin1(applicationName) << quint32(0) << QString() << title << body
         << actions << QVariantMap() << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, id](QDBusPendingCallWatcher* pending) {
                const QDBusPendingReply<quint32> reply = *pending;
                if (reply.isError())
                    failed(id, reply.error().message());
                else
                    delivered(id, reply.value());
                pending->deleteLater();
            });
    return id;
}

void DBusNotifier::close(quint32 id)
{
    const auto it = notifications_.find(id);
    if (it == notifications_.end())
        return;
    if (it->usesFallback) {
        if (fallback_)
            fallback_->close(it->fallbackId);
        notifications_.erase(it);
    } else if (it->serverId != 0) {
        closeOnServer(it->serverId);
        notifications_.erase(it);
    } else {
        it->closeRequested = true; // closed as soon as the service tells us its id
    }
}

void DBusNotifier::delivered(quint32 id, quint32 serverId)
{
    const auto it = notifications_.find(id);
    if (it == notifications_.end())
        return;
    if (it->closeRequested) {
        closeOnServer(serverId);
        notifications_.erase(it);
        return;
    }
    it->serverId = serverId;
}

void DBusNotifier::failed(quint32 id, const QString& error)
{
    const auto it = notifications_.find(id);
    if (it == notifications_.end())
        return;
    qCWarning(lcDesktop).noquote() << "⚠️ Notification could not be shown:" << error;
    if (!fallback_) {
        notifications_.erase(it);
        return;
    }
    it->usesFallback = true;
    it->fallbackId = it->action ? fallback_->notifyWithAction(it->title, it->message,
                                                              it->actionLabel, it->action)
                                : fallback_->notify(it->title, it->message);
    if (it->closeRequested) {
        fallback_->close(it->fallbackId);
        notifications_.erase(it);
    }
}

void DBusNotifier::closeOnServer(quint32 serverId)
{
    QDBusMessage call = methodCall(QStringLiteral("CloseNotification"));
    call << serverId;
    bus_.asyncCall(call, callTimeoutMs);
}

void DBusNotifier::actionInvoked(uint serverId, const QString& key)
{
    if (serverId == 0 || (key != actionKey && key != defaultActionKey))
        return;
    for (auto it = notifications_.begin(); it != notifications_.end(); ++it) {
        if (it->usesFallback || it->serverId != serverId || !it->action)
            continue;
        const auto action = std::move(it->action);
        it->action = nullptr;
        action();
        return;
    }
}

void DBusNotifier::notificationClosed(uint serverId, uint)
{
    if (serverId == 0)
        return;
    for (auto it = notifications_.begin(); it != notifications_.end(); ++it) {
        if (!it->usesFallback && it->serverId == serverId) {
            notifications_.erase(it);
            return;
        }
    }
}
