#pragma once

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// One D-Bus call to the notification service, as dbus-monitor saw it.
struct NotificationCall {
    double time = 0;     // seconds, as stamped by the bus monitor
    QString member;      // Notify or CloseNotification
    QStringList strings; // the call's string arguments: app name, icon, summary, body
};

// Watches a session bus (given by the environment) for calls to the notification service, as a
// notification daemon would receive them.
class NotificationMonitor final {
public:
    explicit NotificationMonitor(const QProcessEnvironment& environment);
    ~NotificationMonitor();
    NotificationMonitor(const NotificationMonitor&) = delete;
    NotificationMonitor& operator=(const NotificationMonitor&) = delete;

    QList<NotificationCall> calls() const { return calls_; }
    // The first Notify call with this summary.
    std::optional<NotificationCall> notifyWithTitle(const QString& title) const;
    // Waits, event loop running, until a Notify call with this summary was seen.
    bool waitForTitle(const QString& title, int timeoutMs);
    void clear() { calls_.clear(); }

private:
    void read();

    QProcess process_;
    QString buffer_;
    QList<NotificationCall> calls_;
};
