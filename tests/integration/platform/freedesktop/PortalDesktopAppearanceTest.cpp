// PortalDesktopAppearance against a real, private D-Bus session bus, with a settings portal
// played by an object of this process on a connection of its own.
#include "platform/freedesktop/PortalDesktopAppearance.h"
#include "core/Preferences.h"
#include "support/PrivateBus.h"
#include "ui/AppearanceManager.h"
#include "ui/Theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// The settings portal: answers org.freedesktop.appearance color-scheme with `scheme`.
class SettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint scheme = 0;
    int reads = 0;

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        ++reads;
        // Read wraps the value in one more variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value(nameSpace, key))));
    }

protected:
    QVariant value(const QString& nameSpace, const QString& key) const
    {
        if (nameSpace == QStringLiteral("org.freedesktop.appearance") &&
            key == QStringLiteral("color-scheme"))
            return QVariant::fromValue(scheme);
        return QVariant::fromValue(QString());
    }
};

// A portal of version 2 or later, which also knows ReadOne.
class SettingsPortalV2 final : public SettingsPortal {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    int readOnes = 0;

public slots:
    QDBusVariant ReadOne(const QString& nameSpace, const QString& key)
    {
        ++readOnes;
        return QDBusVariant(value(nameSpace, key));
    }
};

QDBusMessage settingChanged(const QString& nameSpace, const QString& key, uint value)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
    signal << nameSpace << key << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
    return signal;
}

class PortalDesktopAppearanceTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available";
    }

    QDBusConnection startPortal(QObject& portal)
    {
        QDBusConnection connection = bus.connect(QStringLiteral("portal"));
        EXPECT_TRUE(
            connection.registerObject(portalPath, &portal, QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(connection.registerService(portalService));
        return connection;
    }

    PrivateBus bus;
};

TEST_F(PortalDesktopAppearanceTest, ReadsAtStartAndFollowsChanges)
{
    SettingsPortalV2 portal;
    portal.scheme = 1;
    QDBusConnection portalConnection = startPortal(portal);

    PortalDesktopAppearance desktop(bus.connect(QStringLiteral("client")));
    QSignalSpy changed(&desktop, &DesktopAppearance::preferenceChanged);
    // The constructor does not wait for the bus.
    EXPECT_FALSE(desktop.prefersDark().has_value());
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(desktop.prefersDark(), true);
    EXPECT_EQ(portal.readOnes, 1);

    ASSERT_TRUE(portalConnection.send(settingChanged(QStringLiteral("org.freedesktop.appearance"),
                                                     QStringLiteral("color-scheme"), 2)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.size() == 2; }, 5000));
    EXPECT_EQ(desktop.prefersDark(), false);

    // Other settings do not matter.
    portalConnection.send(settingChanged(QStringLiteral("org.gnome.desktop.interface"),
                                         QStringLiteral("color-scheme"), 1));
    // 0: no preference.
    portalConnection.send(settingChanged(QStringLiteral("org.freedesktop.appearance"),
                                         QStringLiteral("color-scheme"), 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.size() == 3; }, 5000));
    EXPECT_FALSE(desktop.prefersDark().has_value());
}

TEST_F(PortalDesktopAppearanceTest, OlderPortalIsReadThroughRead)
{
    SettingsPortal portal;
    portal.scheme = 1;
    startPortal(portal);
    PortalDesktopAppearance desktop(bus.connect(QStringLiteral("client")));
    QSignalSpy changed(&desktop, &DesktopAppearance::preferenceChanged);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(desktop.prefersDark(), true);
    EXPECT_EQ(portal.reads, 1);
}

TEST_F(PortalDesktopAppearanceTest, OnlyThePortalItselfIsHeard)
{
    SettingsPortalV2 portal;
    portal.scheme = 2;
    startPortal(portal);
    PortalDesktopAppearance desktop(bus.connect(QStringLiteral("client")));
    QSignalSpy changed(&desktop, &DesktopAppearance::preferenceChanged);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(desktop.prefersDark(), false);

    // Another client of the bus sends the portal's signal: ignored.
    QDBusConnection impostor = bus.connect(QStringLiteral("impostor"));
    ASSERT_TRUE(impostor.send(settingChanged(QStringLiteral("org.freedesktop.appearance"),
                                             QStringLiteral("color-scheme"), 1)));
    QTest::qWait(300);
    EXPECT_EQ(desktop.prefersDark(), false);
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(PortalDesktopAppearanceTest, WithoutAPortalThereIsNoPreferenceAndAutoIsLight)
{
    PortalDesktopAppearance desktop(bus.connect(QStringLiteral("client")));
    QTemporaryDir directory;
    Preferences preferences(directory.filePath(QStringLiteral("prefs.conf")));
    AppearanceManager manager(preferences, &desktop);
    manager.setAppearance(AppearanceManager::Mode::automatic, false);
    QTest::qWait(300); // the failed read arrives
    EXPECT_FALSE(desktop.prefersDark().has_value());
    EXPECT_FALSE(Theme::isDarkAppearance());
}

TEST_F(PortalDesktopAppearanceTest, AutoAppearanceFollowsThePortal)
{
    SettingsPortalV2 portal;
    portal.scheme = 2;
    QDBusConnection portalConnection = startPortal(portal);
    PortalDesktopAppearance desktop(bus.connect(QStringLiteral("client")));
    QTemporaryDir directory;
    Preferences preferences(directory.filePath(QStringLiteral("prefs.conf")));
    AppearanceManager manager(preferences, &desktop);
    manager.setAppearance(AppearanceManager::Mode::automatic, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.prefersDark().has_value(); }, 5000));
    EXPECT_FALSE(Theme::isDarkAppearance());

    portalConnection.send(settingChanged(QStringLiteral("org.freedesktop.appearance"),
                                         QStringLiteral("color-scheme"), 1));
    EXPECT_TRUE(QTest::qWaitFor([] { return Theme::isDarkAppearance(); }, 5000));
}

} // namespace

#include "PortalDesktopAppearanceTest.moc"
