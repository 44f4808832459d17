// DBusNotifier against a real, private D-Bus session bus with a notification server on it.
#include "platform/x11/DBusNotifier.h"
#include "platform/fake/FakeNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

// A minimal notification daemon: records what it is asked to show and close.
class NotificationServer final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString appName;
        QString summary;
        QString body;
        int expireTimeout = 0;
    };

    QList<Shown> shown;
    QList<uint> closed;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup")};

public slots:
    uint Notify(const QString& appName, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int expireTimeout)
    {
        shown.append({appName, summary, body, expireTimeout});
        return static_cast<uint>(100 + shown.size());
    }
    void CloseNotification(uint id) { closed.append(id); }
    QStringList GetCapabilities() { return capabilities; }
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("test-server");
    }
};

// A dbus-daemon of our own, ended by its PID when the test is done. Its configuration names no
// service directories, so no notification daemon installed on the machine can be started on it.
class PrivateBus {
public:
    PrivateBus()
    {
        QFile config(directory_.filePath(QStringLiteral("bus.conf")));
        config.open(QIODevice::WriteOnly);
        config.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
            "<auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--config-file=") + config.fileName(),
                              QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        daemon_.start();
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }

    bool isRunning() const { return !address_.isEmpty(); }

    QDBusConnection connect(const QString& name)
    {
        names_.append(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QTemporaryDir directory_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

class DBusNotifierTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available";
    }

    bool startServer()
    {
        serverConnection = bus.connect(QStringLiteral("server"));
        return serverConnection.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                               &server, QDBusConnection::ExportAllSlots) &&
               serverConnection.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    PrivateBus bus;
    NotificationServer server;
    QDBusConnection serverConnection{QString()};
    FakeNotifier fallback;
};

TEST_F(DBusNotifierTest, NotifiesAndClosesThroughTheService)
{
    ASSERT_TRUE(startServer());
    const QDBusConnection client = bus.connect(QStringLiteral("client"));
    EXPECT_TRUE(DBusNotifier::isServiceAvailable(client));

    DBusNotifier notifier(client, &fallback);
    const quint32 first = notifier.notify(QStringLiteral("✅ Text corrected!"),
                                          QStringLiteral("'a <b> & c...' → 'A <b> & c...'"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.shown.size() == 1; }, 5000));
    EXPECT_EQ(server.shown[0].appName, QStringLiteral("Quillfen"));
    EXPECT_EQ(server.shown[0].summary, QStringLiteral("✅ Text corrected!"));
    // The server reads markup, so the user's text arrives escaped and is shown as typed.
    EXPECT_EQ(server.shown[0].body,
              QStringLiteral("'a &lt;b&gt; &amp; c...' → 'A &lt;b&gt; &amp; c...'"));

    // Closing right after notifying, before the service answered with its id, still closes it.
    const quint32 second = notifier.notify(QStringLiteral("two"), QStringLiteral("second"));
    notifier.close(second);
    notifier.close(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.closed.size() == 2; }, 5000));
    EXPECT_TRUE(server.closed.contains(101u));
    EXPECT_TRUE(server.closed.contains(102u));
    EXPECT_TRUE(fallback.notifications.isEmpty());
}

TEST_F(DBusNotifierTest, PlainTextServerGetsTheMessageUnchanged)
{
    server.capabilities = {QStringLiteral("body")};
    ASSERT_TRUE(startServer());
    DBusNotifier notifier(bus.connect(QStringLiteral("client")), &fallback);
    QTest::qWait(200); // let the capability answer arrive
    notifier.notify(QStringLiteral("t"), QStringLiteral("a <b>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.shown.size() == 1; }, 5000));
    EXPECT_EQ(server.shown[0].body, QStringLiteral("a <b>"));
}

TEST_F(DBusNotifierTest, WithoutAServiceTheFallbackShowsIt)
{
    const QDBusConnection client = bus.connect(QStringLiteral("client"));
    EXPECT_FALSE(DBusNotifier::isServiceAvailable(client));

    DBusNotifier notifier(client, &fallback);
    const quint32 id =
        notifier.notify(QStringLiteral("❌ Correction failed"), QStringLiteral("why"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fallback.notifications.size() == 1; }, 5000));
    EXPECT_EQ(fallback.notifications[0].title, QStringLiteral("❌ Correction failed"));
    EXPECT_EQ(fallback.notifications[0].message, QStringLiteral("why"));
    notifier.close(id);
    EXPECT_TRUE(fallback.open().isEmpty());
}

} // namespace

#include "DBusNotifierTest.moc"
