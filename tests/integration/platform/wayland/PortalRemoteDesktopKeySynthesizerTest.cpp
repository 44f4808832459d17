// PortalRemoteDesktopKeySynthesizer against a real, private D-Bus session bus, with the desktop
// portal played by python-dbusmock (tests/support/remote_desktop_portal_mock.py) as GNOME 46
// serves it: the dialog answered by the test, restore tokens good once, keys recorded.
#include "platform/wayland/PortalRemoteDesktopKeySynthesizer.h"
#include "platform/ModifierFlags.h"
#include "platform/fake/FakeCredentialStore.h"
#include "platform/fake/FakeHotkeyBackend.h"
#include "support/LogCapture.h"
#include "support/MockDesktopPortal.h"
#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using State = PortalRemoteDesktopKeySynthesizer::State;

const QString tokenService = QString::fromLatin1(PortalRemoteDesktopKeySynthesizer::tokenService);
const QString tokenAccount = QString::fromLatin1(PortalRemoteDesktopKeySynthesizer::tokenAccount);

constexpr quint32 controlL = 0xffe3;
constexpr quint32 altL = 0xffe9;
constexpr quint32 shiftL = 0xffe1;
constexpr quint32 home = 0xff50;
constexpr quint32 right = 0xff53;
constexpr quint32 letterV = 0x76;
constexpr quint16 keyV = 9;

QList<MockDesktopPortal::KeyEvent> pressAndRelease(const QString& session,
                                                   const QList<quint32>& chord)
{
    QList<MockDesktopPortal::KeyEvent> events;
    for (const quint32 keysym : chord)
        events.append({session, keysym, true});
    for (auto it = chord.crbegin(); it != chord.crend(); ++it)
        events.append({session, *it, false});
    return events;
}

class PortalRemoteDesktopKeySynthesizerTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available";
        if (!MockDesktopPortal::canRun())
            GTEST_SKIP() << "python3-dbusmock is not installed";
        ASSERT_TRUE(portal.start());
    }

    std::unique_ptr<PortalRemoteDesktopKeySynthesizer> makeKeys()
    {
        auto keys = std::make_unique<PortalRemoteDesktopKeySynthesizer>(
            credentials, PortalRemoteDesktopKeySynthesizer::TerminalClasses{},
            bus.connect(QStringLiteral("client%1").arg(++clients)));
        return keys;
    }

    // Asks for the keyboard and waits until whenReadyToType answers; false if it never does.
    static bool ready(PortalRemoteDesktopKeySynthesizer& keys, int timeoutMs = 10000)
    {
        bool called = false;
        keys.whenReadyToType([&called] { called = true; });
        return QTest::qWaitFor([&] { return called; }, timeoutMs);
    }

    std::optional<QByteArray> storedToken()
    {
        return credentials.readData(tokenService, tokenAccount);
    }

    PrivateBus bus;
    MockDesktopPortal portal{bus, QStringLiteral("control")};
    FakeCredentialStore credentials;
    int clients = 0;
};

TEST_F(PortalRemoteDesktopKeySynthesizerTest, ChordsArriveAsKeysymPairsInOrderOnOneSession)
{
    auto keys = makeKeys();
    // Made at the first need, not before: knowing the portal asks nothing of the user.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys->portalVersion().has_value(); }, 5000));
    EXPECT_EQ(keys->portalVersion(), 2u);
    EXPECT_EQ(keys->state(), State::idle);
    EXPECT_TRUE(keys->isAvailable());
    EXPECT_TRUE(portal.selectedDevices().isEmpty());
    EXPECT_FALSE(keys->postKeyPress(keyV, ModifierFlags::command));

    ASSERT_TRUE(ready(*keys));
    ASSERT_EQ(keys->state(), State::ready);
    const QList<QVariantMap> selections = portal.selectedDevices();
    ASSERT_EQ(selections.size(), 1);
    EXPECT_EQ(selections[0].value(QStringLiteral("types")).toUInt(), 1u) << "keyboard only";

    struct Row {
        const char* chord;
        quint16 keyCode;
        quint64 modifiers;
        QList<quint32> keysyms;
    };
    const Row rows[] = {
        {"paste", keyV, ModifierFlags::command, {controlL, letterV}},
        {"two modifiers",
         keyV,
         ModifierFlags::command | ModifierFlags::option,
         {controlL, altL, letterV}},
        {"select to the line's start",
         VirtualKeys::leftArrow,
         ModifierFlags::command | ModifierFlags::shift,
         {shiftL, home}},
        {"a plain key", VirtualKeys::rightArrow, 0, {right}},
    };
    QList<MockDesktopPortal::KeyEvent> expected;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.chord);
        ASSERT_TRUE(keys->postKeyPress(row.keyCode, row.modifiers));
        ASSERT_TRUE(ready(*keys));
        expected += pressAndRelease(QString(), row.keysyms);
    }
    ASSERT_TRUE(portal.waitForKeys(expected.size()));
    QList<MockDesktopPortal::KeyEvent> sent = portal.keys();
    const QString session = sent.value(0).session;
    for (MockDesktopPortal::KeyEvent& event : expected)
        event.session = session;
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(portal.keysDown(), 0);
    EXPECT_EQ(portal.unpairedReleases(), 0u);
    // One session, one approval, for every chord.
    EXPECT_EQ(portal.dialogsShown(), 1u);
    EXPECT_EQ(portal.selectedDevices().size(), 1);
}

// Where the desktop gives no clipboard the text itself is typed: each character by its keysym,
// pressed and released before the next; none of it reaches a terminal with a line break.
TEST_F(PortalRemoteDesktopKeySynthesizerTest, TextIsTypedAsKeysymPairs)
{
    auto keys = makeKeys();
    EXPECT_FALSE(keys->typeText(QStringLiteral("early"))) << "no session yet";
    ASSERT_TRUE(ready(*keys));
    ASSERT_TRUE(keys->typeText(QStringLiteral("Hé €語\n")));
    const QList<quint32> keysyms = {'H',
                                    0xe9 /* eacute */,
                                    ' ',
                                    0x20ac /* EuroSign */,
                                    0x1008a9e /* U+8A9E, no keysym name */,
                                    0xff0d /* Return */};
    QList<MockDesktopPortal::KeyEvent> expected;
    for (const quint32 keysym : keysyms)
        expected += pressAndRelease(QString(), {keysym});
    ASSERT_TRUE(portal.waitForKeys(expected.size()));
    QList<MockDesktopPortal::KeyEvent> sent = portal.keys();
    for (MockDesktopPortal::KeyEvent& event : expected)
        event.session = sent.value(0).session;
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(portal.keysDown(), 0);
}

TEST_F(PortalRemoteDesktopKeySynthesizerTest, RestoreTokenIsKeptAndBroughtBackOnTheNextSession)
{
    LogCapture log(QStringLiteral("quillfen.*.debug=true"));
    QByteArray first;
    {
        auto keys = makeKeys();
        ASSERT_TRUE(ready(*keys));
        ASSERT_EQ(keys->state(), State::ready);
        ASSERT_TRUE(QTest::qWaitFor([&] { return storedToken().has_value(); }, 5000));
        first = *storedToken();
    }
    // The next run of Quillfen: no dialog, and a new token replaces the spent one.
    auto keys = makeKeys();
    ASSERT_TRUE(ready(*keys));
    ASSERT_EQ(keys->state(), State::ready);
    EXPECT_EQ(portal.dialogsShown(), 1u);
    const QList<QVariantMap> selections = portal.selectedDevices();
    ASSERT_EQ(selections.size(), 2);
    EXPECT_EQ(selections[0].value(QStringLiteral("persist_mode")).toUInt(), 2u);
    EXPECT_FALSE(selections[0].contains(QStringLiteral("restore_token")));
    EXPECT_EQ(selections[1].value(QStringLiteral("persist_mode")).toUInt(), 2u);
    EXPECT_EQ(selections[1].value(QStringLiteral("restore_token")).toString().toUtf8(), first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedToken() != first; }, 5000));
    const QByteArray second = storedToken().value_or(QByteArray());
    EXPECT_FALSE(second.isEmpty());

    EXPECT_TRUE(keys->postKeyPress(keyV, ModifierFlags::command));
    ASSERT_TRUE(portal.waitForKeys(4));
    // A secret is never written to the log.
    EXPECT_FALSE(log.contains(QString::fromUtf8(first)));
    EXPECT_FALSE(log.contains(QString::fromUtf8(second)));
    EXPECT_FALSE(log.contains(QString::fromUtf8(first.left(8))));
}

TEST_F(PortalRemoteDesktopKeySynthesizerTest, RefusedDialogLeavesKeysUnavailableAndAsksAgain)
{
    auto keys = makeKeys();
    portal.setDialogAnswer(1);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(ready(*keys));
    EXPECT_LT(clock.elapsed(), 5000) << "the refusal ends the wait, not the bound";
    EXPECT_EQ(keys->state(), State::unavailable);
    EXPECT_TRUE(keys->reason().contains(QStringLiteral("did not allow")))
        << keys->reason().toStdString();
    EXPECT_EQ(keys->statusText(), keys->reason());
    EXPECT_FALSE(keys->postKeyPress(keyV, ModifierFlags::command));
    // A refusal is no verdict on the portal: the next run asks again.
    EXPECT_TRUE(keys->isAvailable());
    EXPECT_FALSE(storedToken().has_value());

    portal.setDialogAnswer(0);
    ASSERT_TRUE(ready(*keys));
    EXPECT_EQ(keys->state(), State::ready);
    EXPECT_TRUE(keys->reason().isEmpty());
    EXPECT_EQ(portal.dialogsShown(), 2u);
    EXPECT_TRUE(keys->postKeyPress(keyV, ModifierFlags::command));
    ASSERT_TRUE(portal.waitForKeys(4));
    EXPECT_EQ(portal.keys().size(), 4);
}

TEST_F(PortalRemoteDesktopKeySynthesizerTest, RunWaitsForTheDialogWithinItsBoundAndSaysWhy)
{
    auto keys = makeKeys();
    QSignalSpy states(keys.get(), &PortalRemoteDesktopKeySynthesizer::stateChanged);
    portal.setDialogAnswer(-1);

    // The user takes longer than the run may wait.
    keys->setStartTimeout(300);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(ready(*keys));
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_EQ(keys->state(), State::waitingForApproval);
    EXPECT_TRUE(keys->statusText().contains(QStringLiteral("allow")))
        << keys->statusText().toStdString();
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.last().at(0).value<State>(), State::waitingForApproval);
    EXPECT_FALSE(keys->postKeyPress(keyV, ModifierFlags::command));

    // The dialog stays; the next run waits for the answer, which ends its wait.
    keys->setStartTimeout(10000);
    bool called = false;
    keys->whenReadyToType([&called] { called = true; });
    QTest::qWait(100);
    EXPECT_FALSE(called);
    portal.answerDialog(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return called; }, 5000));
    EXPECT_EQ(keys->state(), State::ready);
    EXPECT_EQ(portal.dialogsShown(), 1u);
    EXPECT_TRUE(keys->postKeyPress(keyV, ModifierFlags::command));
    ASSERT_TRUE(portal.waitForKeys(4));
}

TEST_F(PortalRemoteDesktopKeySynthesizerTest, SessionClosedMidChordLeavesNoKeyDown)
{
    auto keys = makeKeys();
    ASSERT_TRUE(ready(*keys));
    // The desktop ends the session right after Ctrl and V went down.
    portal.call(QStringLiteral("CloseSessionAfterKeys"), {2u});
    keys->postKeyPress(keyV, ModifierFlags::command);
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys->state() == State::unavailable; }, 5000));
    // Ended, or refused the rest of the chord: whichever the client heard first.
    EXPECT_FALSE(keys->reason().isEmpty());
    EXPECT_EQ(portal.keysDown(), 0);
    EXPECT_FALSE(keys->postKeyPress(keyV, ModifierFlags::command));
    const QList<MockDesktopPortal::KeyEvent> before = portal.keys();
    ASSERT_EQ(before.size(), 2);

    // The next run gets a new session, and nothing of the broken chord reaches it.
    portal.call(QStringLiteral("CloseSessionAfterKeys"), {0u});
    ASSERT_TRUE(ready(*keys));
    ASSERT_EQ(keys->state(), State::ready);
    ASSERT_TRUE(keys->postKeyPress(keyV, ModifierFlags::command));
    ASSERT_TRUE(portal.waitForKeys(before.size() + 4));
    const QList<MockDesktopPortal::KeyEvent> after = portal.keys().mid(before.size());
    ASSERT_FALSE(after.isEmpty());
    EXPECT_NE(after[0].session, before[0].session);
    EXPECT_EQ(after, pressAndRelease(after[0].session, {controlL, letterV}));
    EXPECT_EQ(portal.keysDown(), 0);
    EXPECT_EQ(portal.unpairedReleases(), 0u);

    // Ended between runs: found out from the signal, asked for again.
    portal.call(QStringLiteral("CloseSessions"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys->state() == State::unavailable; }, 5000));
    EXPECT_TRUE(keys->reason().contains(QStringLiteral("ended"))) << keys->reason().toStdString();
    ASSERT_TRUE(ready(*keys));
    EXPECT_EQ(keys->state(), State::ready);
}

TEST_F(PortalRemoteDesktopKeySynthesizerTest, PortalVanishingMidRun)
{
    auto keys = makeKeys();
    portal.setDialogAnswer(-1);
    bool called = false;
    keys->whenReadyToType([&called] { called = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys->state() == State::waitingForApproval; }, 5000));

    // The portal crashes with its dialog up: the run is let go at once, not at the bound.
    portal.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return called; }, 5000));
    EXPECT_EQ(keys->state(), State::unavailable);
    EXPECT_TRUE(keys->reason().contains(QStringLiteral("portal"))) << keys->reason().toStdString();
    EXPECT_FALSE(keys->postKeyPress(keyV, ModifierFlags::command));

    // A run while it is away: told there is none.
    ASSERT_TRUE(ready(*keys));
    EXPECT_EQ(keys->state(), State::unavailable);
    EXPECT_FALSE(keys->isAvailable());

    // Back (a new process): the next run asks it again.
    ASSERT_TRUE(portal.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys->isAvailable(); }, 5000));
    ASSERT_TRUE(ready(*keys));
    ASSERT_EQ(keys->state(), State::ready);
    EXPECT_TRUE(keys->postKeyPress(keyV, ModifierFlags::command));
    ASSERT_TRUE(portal.waitForKeys(4));

    // Gone while the session is up: keys stop at once.
    portal.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys->state() == State::unavailable; }, 5000));
    EXPECT_FALSE(keys->postKeyPress(keyV, ModifierFlags::command));
}

TEST_F(PortalRemoteDesktopKeySynthesizerTest, TypingWaitsForTheShortcutsRelease)
{
    FakeHotkeyBackend shortcuts;
    auto keys = makeKeys();
    keys->setShortcuts(&shortcuts);
    ASSERT_TRUE(ready(*keys));

    shortcuts.press(1);
    bool called = false;
    keys->whenReadyToType([&called] { called = true; });
    QTest::qWait(100);
    EXPECT_FALSE(called) << "Alt of Alt+S still down";
    shortcuts.release(1);
    EXPECT_TRUE(called);

    // A release that never comes (a command-line shortcut) holds typing up only so long.
    keys->setReadyTimeout(200);
    shortcuts.press(2);
    ASSERT_TRUE(ready(*keys, 5000));
}

class OlderPortalTest : public PortalRemoteDesktopKeySynthesizerTest {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available";
        if (!MockDesktopPortal::canRun())
            GTEST_SKIP() << "python3-dbusmock is not installed";
        ASSERT_TRUE(portal.start(QStringLiteral("{\"version\": 1}")));
    }
};

TEST_F(OlderPortalTest, IsAskedWithoutPersistence)
{
    credentials.writeData(tokenService, tokenAccount, "kept-from-a-newer-portal");
    auto keys = makeKeys();
    ASSERT_TRUE(ready(*keys));
    ASSERT_EQ(keys->state(), State::ready);
    EXPECT_EQ(keys->portalVersion(), 1u);
    const QList<QVariantMap> selections = portal.selectedDevices();
    ASSERT_EQ(selections.size(), 1);
    EXPECT_FALSE(selections[0].contains(QStringLiteral("persist_mode")));
    EXPECT_FALSE(selections[0].contains(QStringLiteral("restore_token")));
    EXPECT_TRUE(keys->postKeyPress(keyV, ModifierFlags::command));
    ASSERT_TRUE(portal.waitForKeys(4));
}

} // namespace
