#pragma once

#include "platform/Notifier.h"

#include <QList>

// Records notifications instead of showing them.
class FakeNotifier final : public Notifier {
public:
    struct Notification {
        quint32 id = 0;
        QString title;
        QString message;
        bool closed = false;
    };

    quint32 notify(const QString& title, const QString& message) override;
    void close(quint32 id) override;

    // The notifications still open, in order.
    QList<Notification> open() const;

    QList<Notification> notifications;
};
