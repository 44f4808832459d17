#include "platform/fake/FakeNotifier.h"

quint32 FakeNotifier::notify(const QString& title, const QString& message)
{
    const auto id = static_cast<quint32>(notifications.size() + 1);
    Notification notification;
    notification.id = id;
    notification.title = title;
    notification.message = message;
    notifications.append(std::move(notification));
    return id;
}

quint32 FakeNotifier::notifyWithAction(const QString& title, const QString& message,
                                       const QString& actionLabel, std::function<void()> invoked)
{
    const quint32 id = notify(title, message);
    notifications.last().actionLabel = actionLabel;
    notifications.last().action = std::move(invoked);
    return id;
}

bool FakeNotifier::invokeAction(quint32 id)
{
    for (auto& notification : notifications) {
        if (notification.id == id && notification.action) {
            const auto action = std::move(notification.action);
            notification.action = nullptr;
            action();
            return true;
        }
    }
    return false;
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
