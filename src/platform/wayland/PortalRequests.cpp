#include "platform/wayland/PortalRequests.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>

namespace {
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString responseSignal = QStringLiteral("Response");
} // namespace

PortalRequests::PortalRequests(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

PortalRequests::~PortalRequests()
{
    cancelAll();
}

QString PortalRequests::service()
{
    return QStringLiteral("org.freedesktop.portal.Desktop");
}

QString PortalRequests::desktopPath()
{
    return QStringLiteral("/org/freedesktop/portal/desktop");
}

QString PortalRequests::newToken()
{
    static int counter = 0;
    static const quint32 salt = QRandomGenerator::system()->generate();
    return QStringLiteral("quillfen_%1_%2_%3")
        .arg(QCoreApplication::applicationPid())
        .arg(salt, 0, 16)
        .arg(++counter);
}

QString PortalRequests::requestPath(const QString& token) const
{
    QString sender = m_bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalRequests::listen(const QString& path)
{
    m_bus.connect(service(), path, requestInterface, responseSignal, this,
                  SLOT(handleResponse(QDBusMessage)));
}

void PortalRequests::stopListening(const QString& path)
{
    m_bus.disconnect(service(), path, requestInterface, responseSignal, this,
                     SLOT(handleResponse(QDBusMessage)));
}

void PortalRequests::call(const QString& interface, const QString& method,
                          const QVariantList& arguments, QVariantMap options, Response response)
{
    const QString token = newToken();
    options.insert(QStringLiteral("handle_token"), token);
    const QString path = requestPath(token);
    // The answer is a signal of the request object: listen before asking.
    listen(path);
    m_pending.insert(path, std::move(response));

    QDBusMessage message =
        QDBusMessage::createMethodCall(service(), desktopPath(), interface, method);
    QVariantList all = arguments;
    all.append(options);
    message.setArguments(all);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    const int generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, path, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            stopListening(path);
            if (const Response response = m_pending.take(path))
                response(failed, {},
                         reply.error().name() + QLatin1String(": ") + reply.error().message());
            return;
        }
        const QString handle = reply.value().path();
        if (handle != path && m_pending.contains(path)) {
            // A portal that names its requests itself (before 0.9 of the portal).
            stopListening(path);
            listen(handle);
            m_pending.insert(handle, m_pending.take(path));
        }
    });
}

void PortalRequests::cancelAll()
{
    ++m_generation;
    const QMap<QString, Response> pending = std::exchange(m_pending, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        stopListening(it.key());
}

void PortalRequests::handleResponse(const QDBusMessage& message)
{
    const QString path = message.path();
    const Response response = m_pending.take(path);
    stopListening(path);
    if (!response)
        return;
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2) {
        response(failed, {}, QStringLiteral("a malformed answer from the portal"));
        return;
    }
    const QVariant resultsValue = arguments.at(1);
    const QVariantMap results = resultsValue.canConvert<QDBusArgument>()
                                    ? qdbus_cast<QVariantMap>(resultsValue.value<QDBusArgument>())
                                    : resultsValue.toMap();
    response(arguments.at(0).toUInt(), results, QString());
}
