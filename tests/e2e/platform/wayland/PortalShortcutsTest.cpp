// Global shortcuts through the GlobalShortcuts portal (xdg-desktop-portal 1.16 with the KDE
// backend) on a headless KWin, pressed with fake input as the user would.
#include "KwinTestDesktop.h"
#include "KwinTestKeyboard.h"

#include "platform/HotkeyBackend.h"
#include "platform/wayland/KwinFakeInputKeySynthesizer.h"
#include "platform/wayland/PortalGlobalShortcutsBackend.h"
#include "support/EventLoopWait.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <memory>

namespace {

const TestEnvironment::Registration kwin([] { KwinTestDesktop::startForProcess(); });

// Key-model codes.
constexpr quint16 keyS = 1, keyJ = 38, keyK = 40, keyF1 = 122, keyF4 = 118, keySpace = 49;
constexpr quint32 option = HotkeyModifiers::option;
constexpr quint32 shift = HotkeyModifiers::shift;
constexpr quint32 command = HotkeyModifiers::command;
constexpr quint32 control = HotkeyModifiers::control;

using EventLoopWait::eventually;
using EventLoopWait::spin;

} // namespace

// Counts the portal's Activated signals, repeats included.
class ActivationCounter : public QObject {
    Q_OBJECT
public:
    ActivationCounter()
    {
        QDBusConnection::sessionBus().connect(
            QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("Activated"),
            this, SLOT(count(QDBusMessage)));
    }
    int activations = 0;
public slots:
    void count(const QDBusMessage&) { ++activations; }
};

namespace {

class PortalShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keyboard.isReady()) << "the test's own fake input was not granted";
        backend = std::make_unique<PortalGlobalShortcutsBackend>();
        ASSERT_EQ(backend->installEventHandler(), HotkeyBackend::StatusOk);
        pressed = std::make_unique<QSignalSpy>(backend.get(), &HotkeyBackend::pressed);
        released = std::make_unique<QSignalSpy>(backend.get(), &HotkeyBackend::released);
        bound = std::make_unique<QSignalSpy>(backend.get(), &PortalGlobalShortcutsBackend::bound);
        failed = std::make_unique<QSignalSpy>(backend.get(),
                                              &PortalGlobalShortcutsBackend::registrationFailed);
    }

    // Waits for the session holding every registration; the time it took in `ms`.
    bool waitBound(int count = 1, qint64* ms = nullptr)
    {
        QElapsedTimer timer;
        timer.start();
        const bool ok =
            eventually([&] { return bound->count() >= count || !failed->isEmpty(); }, 10000, 5) &&
            failed->isEmpty();
        if (ms)
            *ms = timer.elapsed();
        return ok;
    }

    // Alt (+ more modifiers) + key, tapped: the modifiers go up after the key.
    void tap(const QList<quint32>& chord) { ASSERT_TRUE(keyboard.chord(chord)); }

    void expectOnePressAndRelease(quint32 id)
    {
        ASSERT_TRUE(eventually([&] { return released->count() >= 1; }, 5000, 5))
            << "no release of shortcut " << id;
        spin(100); // a stray second press or release would show now
        ASSERT_EQ(pressed->count(), 1);
        ASSERT_EQ(released->count(), 1);
        EXPECT_EQ(pressed->at(0).at(0).toUInt(), id);
        EXPECT_EQ(released->at(0).at(0).toUInt(), id);
        pressed->clear();
        released->clear();
    }

    KwinTestKeyboard keyboard;
    std::unique_ptr<PortalGlobalShortcutsBackend> backend;
    std::unique_ptr<QSignalSpy> pressed, released, bound, failed;
};

TEST(PortalTriggerTest, TriggersAreInThePortalsFormat)
{
    struct Row {
        quint16 key;
        quint32 modifiers;
        const char* trigger;
    };
    const Row rows[] = {
        {keyS, option, "ALT+S"},
        {keyJ, command | shift, "CTRL+SHIFT+J"},
        {keySpace, option, "ALT+space"},
        {keyF1, control | option, "ALT+LOGO+F1"},
        {200, option, ""}, // no such key
    };
    for (const Row& row : rows)
        EXPECT_EQ(PortalGlobalShortcutsBackend::triggerFor(row.key, row.modifiers),
                  QString::fromLatin1(row.trigger));
}

TEST_F(PortalShortcutsTest, ATapGivesOnePressAndOneReleaseAndAHoldOnlyOnePress)
{
    qint64 bindMs = 0;
    ASSERT_EQ(backend->registerHotkey(1, keyS, option), HotkeyBackend::StatusOk);
    ASSERT_EQ(backend->registerHotkey(2, keyJ, option | shift), HotkeyBackend::StatusOk);
    EXPECT_EQ(backend->registerHotkey(2, keyK, option), HotkeyBackend::StatusIdInUse);
    EXPECT_EQ(backend->registerHotkey(3, keyS, option), HotkeyBackend::StatusAlreadyRegistered);
    ASSERT_TRUE(waitBound(1, &bindMs)) << "the portal did not bind the shortcuts";
    std::printf("[ figures ] registrations to a bound portal session: %lld ms\n",
                static_cast<long long>(bindMs));
    spin(100);
    EXPECT_EQ(bound->count(), 1) << "one session for a burst of registrations";

    tap({KEY_LEFTALT, KEY_S});
    expectOnePressAndRelease(1);
    tap({KEY_LEFTALT, KEY_LEFTSHIFT, KEY_J});
    expectOnePressAndRelease(2);

    // Held past the auto-repeat delay: the portal repeats Activated, we press once.
    ActivationCounter counter;
    ASSERT_TRUE(keyboard.press(KEY_LEFTALT));
    ASSERT_TRUE(keyboard.press(KEY_S));
    spin(1500);
    EXPECT_EQ(pressed->count(), 1);
    EXPECT_EQ(released->count(), 0);
    ASSERT_TRUE(keyboard.release(KEY_S));
    ASSERT_TRUE(keyboard.release(KEY_LEFTALT));
    std::printf("[ figures ] a 1.5 s hold: %d Activated signals\n", counter.activations);
    expectOnePressAndRelease(1);
}

TEST_F(PortalShortcutsTest, AChangedOrRemovedShortcutMakesANewSessionThatWorks)
{
    ASSERT_EQ(backend->registerHotkey(1, keyS, option), HotkeyBackend::StatusOk);
    ASSERT_EQ(backend->registerHotkey(2, keyJ, option), HotkeyBackend::StatusOk);
    ASSERT_TRUE(waitBound(1));

    // Another session with the rest: Alt+S keeps working.
    backend->unregisterHotkey(2);
    ASSERT_TRUE(waitBound(2)) << "Alt+S was not bound again in the new session";
    tap({KEY_LEFTALT, KEY_S});
    expectOnePressAndRelease(1);
    tap({KEY_LEFTALT, KEY_J});
    spin(300);
    EXPECT_EQ(pressed->count(), 0) << "a removed shortcut still fires";

    // The same id on another key: the new key fires, the old one no longer.
    backend->unregisterHotkey(1);
    ASSERT_EQ(backend->registerHotkey(1, keyK, option), HotkeyBackend::StatusOk);
    ASSERT_TRUE(waitBound(3));
    tap({KEY_LEFTALT, KEY_K});
    expectOnePressAndRelease(1);
    tap({KEY_LEFTALT, KEY_S});
    spin(300);
    EXPECT_EQ(pressed->count(), 0) << "the old key still fires";
}

TEST_F(PortalShortcutsTest, AKeyTheDesktopHoldsIsReportedNotBoundAndTheOthersWork)
{
    // KWin closes windows on Alt+F4.
    ASSERT_EQ(backend->registerHotkey(4, keyF4, option), HotkeyBackend::StatusOk);
    ASSERT_EQ(backend->registerHotkey(1, keyS, option), HotkeyBackend::StatusOk);
    ASSERT_TRUE(eventually([&] { return !failed->isEmpty(); }, 10000, 5));
    EXPECT_EQ(failed->at(0).at(0).toUInt(), 4u);
    EXPECT_EQ(failed->at(0).at(1).toInt(), int(HotkeyBackend::StatusTaken));
    EXPECT_EQ(failed->count(), 1);
    // The failed registration is gone: the id can be registered again.
    failed->clear();
    bound->clear();
    EXPECT_EQ(backend->registerHotkey(4, keyF1, option), HotkeyBackend::StatusOk);
    ASSERT_TRUE(waitBound(1));
    tap({KEY_LEFTALT, KEY_S});
    expectOnePressAndRelease(1);
}

TEST_F(PortalShortcutsTest, TypingWaitsUntilTheShortcutIsReleased)
{
    ASSERT_EQ(backend->registerHotkey(1, keyS, option), HotkeyBackend::StatusOk);
    ASSERT_TRUE(waitBound(1));
    KwinFakeInputKeySynthesizer synthesizer;
    synthesizer.setShortcuts(backend.get());
    synthesizer.setReadyTimeout(5000);

    ASSERT_TRUE(keyboard.press(KEY_LEFTALT));
    ASSERT_TRUE(keyboard.press(KEY_S));
    ASSERT_TRUE(eventually([&] { return pressed->count() == 1; }, 5000, 5));
    bool ready = false;
    synthesizer.whenReadyToType([&] { ready = true; });
    spin(300);
    EXPECT_FALSE(ready) << "ready while the shortcut is held";
    QElapsedTimer sinceRelease;
    ASSERT_TRUE(keyboard.release(KEY_S));
    sinceRelease.start();
    ASSERT_TRUE(eventually([&] { return ready; }, 3000, 1));
    std::printf("[ figures ] shortcut key up to ready: %lld ms\n",
                static_cast<long long>(sinceRelease.elapsed()));
    ASSERT_TRUE(keyboard.release(KEY_LEFTALT));
    EXPECT_EQ(released->count(), 1);
}

TEST(PortalShortcutsWithoutPortalTest, RegistrationsFailWhenNoPortalAnswers)
{
    // On GNOME before 48 the desktop's own shortcuts run the command line instead.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    const auto restore = qScopeGuard([&] { qputenv("XDG_CURRENT_DESKTOP", desktop); });
    const struct {
        const char* desktop;
        int status;
    } cases[] = {{"KDE", HotkeyBackend::StatusNoDisplay},
                 {"ubuntu:GNOME", HotkeyBackend::StatusBoundByDesktop}};
    for (const auto& c : cases) {
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        PrivateBus bus;
        ASSERT_TRUE(bus.isRunning());
        PortalGlobalShortcutsBackend backend(bus.connect(QStringLiteral("no-portal")));
        QSignalSpy failed(&backend, &PortalGlobalShortcutsBackend::registrationFailed);
        ASSERT_EQ(backend.installEventHandler(), HotkeyBackend::StatusOk);
        ASSERT_EQ(backend.registerHotkey(7, keyS, option), HotkeyBackend::StatusOk);
        ASSERT_TRUE(eventually([&] { return failed.count() == 1; }, 5000, 5)) << c.desktop;
        EXPECT_EQ(failed.at(0).at(0).toUInt(), 7u);
        EXPECT_EQ(failed.at(0).at(1).toInt(), c.status) << c.desktop;
        // Known now: later registrations fail at once.
        EXPECT_EQ(backend.registerHotkey(8, keyJ, option), c.status) << c.desktop;
    }
}

} // namespace

#include "PortalShortcutsTest.moc"
