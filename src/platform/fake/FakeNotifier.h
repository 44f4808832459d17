#pragma once

#include "platform/Notifier.h"

#include <QList>

#include <functional>

// Records notifications instead of showing them.
class FakeNotifier final : public Notifier {
public:
    struct Notification {
        quint32 id = 0;
        QString title;
        QString message;
        bool closed = false;
        QString actionLabel; // empty: no action
        std::function<void()> action;
    };

    quint32 notify(const QString& title, const QString& message) override;
    quint32 notifyWithAction(const QString& title, const QString& message,
                             const QString& actionLabel, std::function<void()> invoked) override;
    void close(quint32 id) override;
    // The user chooses the notification's action; false when it has none.
    bool invokeAction(quint32 id);

    // The notifications still open, in order.
    QList<Notification> open() const;

    QList<Notification> notifications;
};
