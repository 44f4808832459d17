// AtspiAccessibilityStatus against a real, private D-Bus session bus, with a small accessibility
// bus launcher (org.a11y.Bus with org.a11y.Status.IsEnabled) served by this process on a
// second connection.
#include "platform/freedesktop/AtspiAccessibilityStatus.h"
#include "support/EventLoopWait.h"
#include "support/PrivateBus.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString a11yPath = QStringLiteral("/org/a11y/bus");
const QString a11yService = QStringLiteral("org.a11y.Bus");

class Launcher;

class BusAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")

public:
    explicit BusAdaptor(QObject* parent) : QDBusAbstractAdaptor(parent) {}

public slots:
    QString GetAddress() { return QStringLiteral("unix:path=/tmp/at-spi-test"); }
};

class StatusAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
    Q_PROPERTY(bool IsEnabled READ isEnabled WRITE setIsEnabled)

public:
    explicit StatusAdaptor(Launcher* launcher);
    bool isEnabled() const;
    void setIsEnabled(bool enabled);

private:
    Launcher* launcher_;
};

// The launcher's object: holds the property, announces its changes like the real one.
class Launcher final : public QObject {
    Q_OBJECT

public:
    Launcher()
    {
        new BusAdaptor(this);
        new StatusAdaptor(this);
    }

    bool enabled = false;
    int setCount = 0;
    QDBusConnection connection{QString()};

    void change(bool value)
    {
        enabled = value;
        QDBusMessage signal =
            QDBusMessage::createSignal(a11yPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.a11y.Status")
               << QVariantMap{{QStringLiteral("IsEnabled"), value}} << QStringList();
        connection.send(signal);
    }
};

StatusAdaptor::StatusAdaptor(Launcher* launcher)
    : QDBusAbstractAdaptor(launcher), launcher_(launcher)
{
}
bool StatusAdaptor::isEnabled() const
{
    return launcher_->enabled;
}
void StatusAdaptor::setIsEnabled(bool enabled)
{
    ++launcher_->setCount;
    launcher_->change(enabled);
}

class AtspiAccessibilityStatusTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available";
        client = bus.connect(QStringLiteral("client"));
        ASSERT_TRUE(client.isConnected());
    }

    bool startLauncher()
    {
        launcher.connection = bus.connect(QStringLiteral("launcher"));
        return launcher.connection.registerObject(a11yPath, &launcher,
                                                  QDBusConnection::ExportAdaptors) &&
               launcher.connection.registerService(a11yService);
    }

    static bool settle(const AtspiAccessibilityStatus& status, AccessibilityStatus::Parts parts)
    {
        return EventLoopWait::eventually(
            [&] { return status.isKnown() && status.parts() == parts; }, 5000);
    }

    PrivateBus bus;
    QDBusConnection client{QString()};
    Launcher launcher;
};

TEST_F(AtspiAccessibilityStatusTest, ReadsTheLauncherAndFollowsItsSignal)
{
    ASSERT_TRUE(startLauncher());
    AtspiAccessibilityStatus status(true, client);
    ASSERT_TRUE(settle(status, {true, true, false}));
    EXPECT_FALSE(status.parts().trusted());

    QSignalSpy changed(&status, &AccessibilityStatus::changed);
    launcher.change(true);
    ASSERT_TRUE(settle(status, {true, true, true}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(status.parts().trusted());

    launcher.change(false);
    EXPECT_TRUE(settle(status, {true, true, false}));
}

TEST_F(AtspiAccessibilityStatusTest, SetEnabledSetsTheProperty)
{
    ASSERT_TRUE(startLauncher());
    AtspiAccessibilityStatus status(true, client);
    ASSERT_TRUE(settle(status, {true, true, false}));

    QSignalSpy finished(&status, &AccessibilityStatus::enableFinished);
    status.setEnabled(true);
    ASSERT_TRUE(settle(status, {true, true, true}));
    EXPECT_TRUE(launcher.enabled);
    EXPECT_EQ(launcher.setCount, 1);
    ASSERT_TRUE(EventLoopWait::eventually([&] { return finished.count() == 1; }, 5000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(finished.at(0).at(1).toString().isEmpty());
}

TEST_F(AtspiAccessibilityStatusTest, NoLauncherThenOneStartsThenItGoes)
{
    AtspiAccessibilityStatus status(true, client);
    ASSERT_TRUE(settle(status, {true, false, false}));

    QSignalSpy finished(&status, &AccessibilityStatus::enableFinished);
    status.setEnabled(true);
    ASSERT_TRUE(EventLoopWait::eventually([&] { return finished.count() == 1; }, 5000));
    EXPECT_FALSE(finished.at(0).at(1).toString().isEmpty());

    launcher.enabled = true;
    ASSERT_TRUE(startLauncher());
    ASSERT_TRUE(settle(status, {true, true, true}));
    // The signal of a launcher that came later is heard too.
    launcher.change(false);
    ASSERT_TRUE(settle(status, {true, true, false}));

    launcher.connection.unregisterService(a11yService);
    EXPECT_TRUE(settle(status, {true, false, false}));
}

TEST_F(AtspiAccessibilityStatusTest, SignalsFromAnotherPeerAreIgnored)
{
    ASSERT_TRUE(startLauncher());
    AtspiAccessibilityStatus status(true, client);
    ASSERT_TRUE(settle(status, {true, true, false}));

    // Someone else on the bus claims the property changed.
    Launcher impostor;
    impostor.connection = bus.connect(QStringLiteral("impostor"));
    impostor.change(true);
    // The real launcher's own announcement, sent after, is the marker that the first arrived.
    EventLoopWait::spin(200);
    EXPECT_FALSE(status.parts().enabled);
    launcher.change(true);
    EXPECT_TRUE(settle(status, {true, true, true}));
}

TEST_F(AtspiAccessibilityStatusTest, WithoutXTestNeverTrusted)
{
    launcher.enabled = true;
    ASSERT_TRUE(startLauncher());
    AtspiAccessibilityStatus status(false, client);
    ASSERT_TRUE(settle(status, {false, true, true}));
    EXPECT_FALSE(status.parts().trusted());
}

} // namespace

#include "AtspiAccessibilityStatusTest.moc"
