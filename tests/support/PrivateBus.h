#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A dbus-daemon of our own for one test, ended by its PID when the test is done. Its
// configuration names no service directories, so nothing installed on the machine can be
// started on it. connect() opens named connections to it (one per simulated peer).
class PrivateBus final {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    QString address() const { return address_; }

    QDBusConnection connect(const QString& name);

private:
    QTemporaryDir directory_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};
