#pragma once

#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include <functional>

// Desktop notifications through the org.freedesktop.Notifications service of the session bus.
// Calls are asynchronous, so a slow or hung notification daemon never blocks the caller. When a
// notification cannot be delivered (no service on the bus, an error reply) it goes to the
// fallback notifier instead, when there is one.
class DBusNotifier final : public QObject, public Notifier {
    Q_OBJECT

public:
    static constexpr const char* applicationName = "Quillfen";

    // True when a notification service is running or can be started on the bus.
    static bool isServiceAvailable(const QDBusConnection& bus);

    explicit DBusNotifier(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                          Notifier* fallback = nullptr, QObject* parent = nullptr);

    quint32 notify(const QString& title, const QString& message) override;
    // The action is invoked through the service's ActionInvoked signal, for our notification's id
    // only, from the service's owner only.
    quint32 notifyWithAction(const QString& title, const QString& message,
                             const QString& actionLabel, std::function<void()> invoked) override;
    void close(quint32 id) override;

private slots:
    void actionInvoked(uint serverId, const QString& actionKey);
    void notificationClosed(uint serverId, uint reason);

private:
    struct Pending {
        QString title;
        QString message;
        QString actionLabel;
        std::function<void()> action;
        quint32 serverId = 0;   // known once the service answered
        quint32 fallbackId = 0; // set when the fallback showed it
        bool usesFallback = false;
        bool closeRequested = false;
    };

    quint32 send(Pending pending);
    void queryCapabilities();
    void delivered(quint32 id, quint32 serverId);
    void failed(quint32 id, const QString& error);
    void closeOnServer(quint32 serverId);

    QDBusConnection bus_;
    Notifier* fallback_;
    QHash<quint32, Pending> notifications_;
    quint32 nextId_ = 1;
    // Until the service says otherwise, assume it reads the body as markup (most do).
    bool bodyMarkup_ = true;
};
