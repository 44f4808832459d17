#include "platform/freedesktop/DBusInstanceChannel.h"

#include "platform/freedesktop/DBusInstanceService.h"
#include "platform/freedesktop/DesktopLog.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

DBusInstanceChannel::DBusInstanceChannel(QDBusConnection connection)
    : connection_(std::move(connection))
{
}

DBusInstanceChannel::~DBusInstanceChannel()
{
    if (claimed_) {
        connection_.unregisterObject(QString::fromLatin1(objectPath));
        connection_.unregisterService(QString::fromLatin1(serviceName));
    }
}

bool DBusInstanceChannel::claim(Handler handler, QString* error)
{
    if (!connection_.isConnected()) {
        if (error)
            *error = QStringLiteral("No session bus: %1").arg(connection_.lastError().message());
        return false;
    }
    // The object first, so a request that arrives the moment the name is ours finds it.
    service_ = std::make_unique<DBusInstanceService>(std::move(handler));
    if (!connection_.registerObject(QString::fromLatin1(objectPath), service_.get(),
                                    QDBusConnection::ExportScriptableSlots |
                                        QDBusConnection::ExportAllSlots)) {
        if (error)
            *error = QStringLiteral("Could not export the instance object");
        service_.reset();
        return false;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        connection_.interface()->registerService(QString::fromLatin1(serviceName),
                                                 QDBusConnectionInterface::DontQueueService,
                                                 QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        connection_.unregisterObject(QString::fromLatin1(objectPath));
        service_.reset();
        if (error)
            *error = reply.isValid() ? QStringLiteral("Quillfen is already running")
                                     : reply.error().message();
        return false;
    }
    claimed_ = true;
    return true;
}

std::optional<InstanceChannel::Reply> DBusInstanceChannel::send(const QString& action,
                                                                QString* error)
{
    if (!connection_.isConnected()) {
        if (error)
            *error = QStringLiteral("No session bus: %1").arg(connection_.lastError().message());
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
        QString::fromLatin1(interfaceName), QStringLiteral("Run"));
    call << action;
    // Never start a copy through bus activation: only a running instance answers.
    call.setAutoStartService(false);
    // A short-lived command-line process: waiting here holds up nothing else.
    const QDBusMessage answer = connection_.call(call, QDBus::Block, 30000);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 2) {
        if (error)
            *error = answer.errorMessage();
        return std::nullopt;
    }
    return Reply{answer.arguments().at(0).toBool(), answer.arguments().at(1).toString()};
}
