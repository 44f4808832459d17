#include "platform/freedesktop/DBusInstanceService.h"

#include "platform/freedesktop/DesktopLog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <unistd.h>

DBusInstanceService::DBusInstanceService(InstanceChannel::Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler))
{
}

bool DBusInstanceService::Run(const QString& action, QString& text)
{
    // The session bus is the user's, but a system may let other users reach it: only our own
    // user may drive the running instance.
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    if (!uid.isValid() || uid.value() != ::getuid()) {
        qCWarning(lcDesktop).noquote()
            << "⚠️ Refused a request from another user on the session bus";
        sendErrorReply(QDBusError::AccessDenied,
                       QStringLiteral("Only the user running Quillfen may send it requests"));
        return false;
    }
    setDelayedReply(true);
    QDBusMessage request = message();
    QDBusConnection bus = connection();
    handler_(action, [request, bus](const InstanceChannel::Reply& reply) mutable {
        bus.send(request.createReply({reply.ok, reply.text}));
    });
    text.clear();
    return false;
}
