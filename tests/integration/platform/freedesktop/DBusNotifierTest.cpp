// DBusNotifier against a real, private D-Bus session bus with a notification server on it.
#include "platform/freedesktop/DBusNotifier.h"
#include "platform/fake/FakeNotifier.h"

#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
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
        QStringList actions;
    };

    QList<Shown> shown;
    QList<uint> closed;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup")};

public slots:
    uint Notify(const QString& appName, uint, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap&,
                int expireTimeout)
    {
        shown.append({appName, summary, body, expireTimeout, actions});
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

QDBusMessage notificationSignal(const QString& name)
{
    return QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                      QStringLiteral("org.freedesktop.Notifications"), name);
}

TEST_F(DBusNotifierTest, ActionRunsWhenTheServiceReportsItForOurNotification)
{
    ASSERT_TRUE(startServer());
    DBusNotifier notifier(bus.connect(QStringLiteral("client")), &fallback);
    int invoked = 0;
    notifier.notify(QStringLiteral("plain"), QStringLiteral("no action"));
    notifier.notifyWithAction(QStringLiteral("Quillfen 1.2.0 is available"),
                              QStringLiteral("You have 1.0.0."), QStringLiteral("Release Notes"),
                              [&invoked] { ++invoked; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.shown.size() == 2; }, 5000));
    EXPECT_TRUE(server.shown[0].actions.isEmpty());
    // Its button, and the click on the notification itself.
    EXPECT_EQ(server.shown[1].actions,
              (QStringList{QStringLiteral("default"), QStringLiteral("Release Notes"),
                           QStringLiteral("open"), QStringLiteral("Release Notes")}));
    QTest::qWait(100); // the Notify answer with the service's id reaches the notifier

    // Another client's signal with our id, and the service's signal for another id or for the
    // notification without an action: nothing runs.
    QDBusConnection impostor = bus.connect(QStringLiteral("impostor"));
    impostor.send(notificationSignal(QStringLiteral("ActionInvoked"))
                  << 102u << QStringLiteral("open"));
    serverConnection.send(notificationSignal(QStringLiteral("ActionInvoked"))
                          << 999u << QStringLiteral("open"));
    serverConnection.send(notificationSignal(QStringLiteral("ActionInvoked"))
                          << 101u << QStringLiteral("default"));
    QTest::qWait(300);
    EXPECT_EQ(invoked, 0);

    serverConnection.send(notificationSignal(QStringLiteral("ActionInvoked"))
                          << 102u << QStringLiteral("open"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return invoked == 1; }, 5000));
    // Once only, and not after the notification closed.
    serverConnection.send(notificationSignal(QStringLiteral("ActionInvoked"))
                          << 102u << QStringLiteral("default"));
    QTest::qWait(300);
    EXPECT_EQ(invoked, 1);
}

TEST_F(DBusNotifierTest, ClosedNotificationsForgetTheirAction)
{
    ASSERT_TRUE(startServer());
    DBusNotifier notifier(bus.connect(QStringLiteral("client")), &fallback);
    int invoked = 0;
    notifier.notifyWithAction(QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("Open"),
                              [&invoked] { ++invoked; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.shown.size() == 1; }, 5000));
    QTest::qWait(100);
    serverConnection.send(notificationSignal(QStringLiteral("NotificationClosed")) << 101u << 1u);
    QTest::qWait(100);
    serverConnection.send(notificationSignal(QStringLiteral("ActionInvoked"))
                          << 101u << QStringLiteral("open"));
    QTest::qWait(300);
    EXPECT_EQ(invoked, 0);
}

TEST_F(DBusNotifierTest, WithoutAServiceTheFallbackCarriesTheAction)
{
    DBusNotifier notifier(bus.connect(QStringLiteral("client")), &fallback);
    int invoked = 0;
    notifier.notifyWithAction(QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("Open"),
                              [&invoked] { ++invoked; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fallback.notifications.size() == 1; }, 5000));
    EXPECT_EQ(fallback.notifications[0].actionLabel, QStringLiteral("Open"));
    EXPECT_TRUE(fallback.invokeAction(fallback.notifications[0].id));
    EXPECT_EQ(invoked, 1);
}

} // namespace

#include "DBusNotifierTest.moc"
