// PortalGlobalShortcutsBackend against GNOME 48's shortcuts portal, played by python-dbusmock
// (tests/support/global_shortcuts_portal_mock.py) on a real, private D-Bus session bus: the
// session starts empty, the user allows the shortcuts once in GNOME's dialog (or does not), and
// the portal may go away at any time.
#include "platform/wayland/PortalGlobalShortcutsBackend.h"
#include "platform/HotkeyBackend.h"
#include "support/MockDesktopPortal.h"
#include "support/PrivateBus.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr quint16 keyS = 1, keyJ = 38;
constexpr quint32 option = HotkeyModifiers::option;
constexpr quint32 correction = 1, palette = 2;
const QString altS = QStringLiteral("quillfen-alt-s");

class PortalGlobalShortcutsBackendTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available";
        if (!MockDesktopPortal::canRun())
            GTEST_SKIP() << "python3-dbusmock is not installed";
        ASSERT_TRUE(portal.start());
    }

    // A backend of a new process, with the two shortcuts registered.
    void startBackend()
    {
        backend.reset();
        backend = std::make_unique<PortalGlobalShortcutsBackend>(
            bus.connect(QStringLiteral("app%1").arg(++processes)));
        ASSERT_EQ(backend->installEventHandler(), HotkeyBackend::StatusOk);
        pressed = std::make_unique<QSignalSpy>(backend.get(), &HotkeyBackend::pressed);
        released = std::make_unique<QSignalSpy>(backend.get(), &HotkeyBackend::released);
        bound = std::make_unique<QSignalSpy>(backend.get(), &PortalGlobalShortcutsBackend::bound);
        failed = std::make_unique<QSignalSpy>(backend.get(), &HotkeyBackend::registrationFailed);
        ASSERT_EQ(backend->registerHotkey(correction, keyS, option), HotkeyBackend::StatusOk);
        ASSERT_EQ(backend->registerHotkey(palette, keyJ, option), HotkeyBackend::StatusOk);
    }

    bool waitBound()
    {
        return QTest::qWaitFor([&] { return bound->count() > 0; }, 10000);
    }

    PrivateBus bus;
    MockDesktopPortal portal{bus, QStringLiteral("control"),
                             QStringLiteral("global_shortcuts_portal_mock.py")};
    int processes = 0;
    std::unique_ptr<PortalGlobalShortcutsBackend> backend;
    std::unique_ptr<QSignalSpy> pressed, released, bound, failed;
};

// The first start asks the user once; the shortcuts then press and release as held, and the next
// start finds them bound without a dialog.
TEST_F(PortalGlobalShortcutsBackendTest, AllowedOnceInTheDialogTheShortcutsWorkFromThenOn)
{
    ASSERT_NO_FATAL_FAILURE(startBackend());
    ASSERT_TRUE(waitBound());
    EXPECT_TRUE(failed->isEmpty());
    EXPECT_EQ(portal.dialogsShown(), 1u);
    QStringList allowed =
        portal.call(QStringLiteral("BoundShortcuts")).arguments().value(0).toStringList();
    allowed.sort();
    EXPECT_EQ(allowed, (QStringList{QStringLiteral("quillfen-alt-j"), altS}));

    portal.call(QStringLiteral("Press"), {altS});
    ASSERT_TRUE(pressed->wait(3000));
    EXPECT_EQ(pressed->at(0).at(0).toUInt(), correction);
    EXPECT_TRUE(released->isEmpty());
    portal.call(QStringLiteral("Release"), {altS});
    ASSERT_TRUE(released->wait(3000));
    EXPECT_EQ(released->at(0).at(0).toUInt(), correction);

    ASSERT_NO_FATAL_FAILURE(startBackend());
    ASSERT_TRUE(waitBound());
    EXPECT_EQ(portal.dialogsShown(), 1u) << "allowed before: no second dialog";
}

// The user says no: each shortcut is reported not allowed (in words that say how to be asked
// again), and registering again asks again.
TEST_F(PortalGlobalShortcutsBackendTest, RefusedInTheDialogTheShortcutsAreReportedNotAllowed)
{
    portal.call(QStringLiteral("SetDialogAnswer"), {1});
    ASSERT_NO_FATAL_FAILURE(startBackend());
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed->count() == 2; }, 10000));
    for (const QList<QVariant>& failure : *failed)
        EXPECT_EQ(failure.at(1).toInt(), HotkeyBackend::StatusNotAllowed);
    EXPECT_TRUE(bound->isEmpty());
    portal.call(QStringLiteral("Press"), {altS});
    EXPECT_FALSE(pressed->wait(300));

    portal.call(QStringLiteral("SetDialogAnswer"), {0});
    ASSERT_EQ(backend->registerHotkey(correction, keyS, option), HotkeyBackend::StatusOk);
    ASSERT_TRUE(waitBound());
    EXPECT_EQ(portal.dialogsShown(), 2u);
}

// The portal goes away while a shortcut is held, and while its dialog is up: the hold ends, the
// wait for the dialog is given up, and the portal back gives a session that works.
TEST_F(PortalGlobalShortcutsBackendTest, PortalGoingAwayMidRun)
{
    ASSERT_NO_FATAL_FAILURE(startBackend());
    ASSERT_TRUE(waitBound());
    portal.call(QStringLiteral("Press"), {altS});
    ASSERT_TRUE(pressed->wait(3000));

    portal.stop();
    ASSERT_TRUE(released->wait(3000)) << "a hold outlived the portal";
    EXPECT_EQ(released->at(0).at(0).toUInt(), correction);

    // Back with its dialog left open, gone again, back for good.
    bound->clear();
    ASSERT_TRUE(portal.start());
    portal.call(QStringLiteral("SetDialogAnswer"), {-1});
    ASSERT_TRUE(QTest::qWaitFor([&] { return portal.dialogsShown() == 1; }, 10000));
    portal.stop();
    ASSERT_TRUE(portal.start());
    ASSERT_TRUE(waitBound());
    EXPECT_TRUE(failed->isEmpty());
    pressed->clear();
    portal.call(QStringLiteral("Press"), {QStringLiteral("quillfen-alt-j")});
    ASSERT_TRUE(pressed->wait(3000));
    EXPECT_EQ(pressed->at(0).at(0).toUInt(), palette);
}

} // namespace
