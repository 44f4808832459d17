#include "platform/fake/FakeNotifier.h"

quint32 FakeNotifier::notify(const QString& title, const QString& message)
{
    const auto id = static_cast<quint32>(notifications.size() + 1);
    notifications.append({id, title, message, false});
    return id;
}

void FakeNotifier::close(quint32 id)
{
    for (auto& notification : notifications) {
        if (notification.id == id)
            notification.closed = true;
    }
}

QList<FakeNotifier::Notification> FakeNotifier::open() const
{
    QList<Notification> result;
    for (const auto& notification : notifications) {
        if (!notification.closed)
            result.append(notification);
    }
    return result;
}
