// PortalClipboardPasteboard against a real, private D-Bus session bus, with the desktop portal
// played by python-dbusmock (tests/support/remote_desktop_portal_mock.py) as GNOME 46 serves it:
// the clipboard inside the remote desktop session, another application's content read through
// the portal's pipes, ours written into them when an application pastes.
#include "platform/wayland/PortalClipboardPasteboard.h"
#include "platform/fake/FakeCredentialStore.h"
#include "platform/wayland/PortalRemoteDesktopKeySynthesizer.h"
#include "support/MockDesktopPortal.h"
#include "support/PrivateBus.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using State = PortalRemoteDesktopKeySynthesizer::State;
using Content = MockDesktopPortal::Content;

const QString utf8Text = QStringLiteral("text/plain;charset=utf-8");
const QString png = QStringLiteral("image/png");

// A picture over a pipe's 64 KiB, so that reading it takes more than one turn.
QByteArray picture()
{
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; bytes.size() < 200 * 1024; ++i)
        bytes.append(char(i * 7));
    return bytes;
}

class PortalClipboardPasteboardTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available";
        if (!MockDesktopPortal::canRun())
            GTEST_SKIP() << "python3-dbusmock is not installed";
    }

    // The keys' session and the clipboard on it, once the portal said what it has.
    void make(const QString& parameters = {}, bool clipboardInterface = true)
    {
        ASSERT_TRUE(portal.start(parameters));
        const QDBusConnection connection = bus.connect(QStringLiteral("client"));
        keys = std::make_unique<PortalRemoteDesktopKeySynthesizer>(
            credentials, PortalRemoteDesktopKeySynthesizer::TerminalClasses{}, connection);
        pasteboard = std::make_unique<PortalClipboardPasteboard>(*keys, connection);
        ASSERT_TRUE(QTest::qWaitFor([&] { return keys->portalVersion().has_value(); }, 5000));
        if (clipboardInterface) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return keys->hasClipboardPortal(); }, 5000));
        }
    }

    std::optional<PasteboardSnapshot> snapshot()
    {
        std::optional<std::optional<PasteboardSnapshot>> result;
        pasteboard->takeSnapshot([&](std::optional<PasteboardSnapshot> s) { result = s; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        return result.value_or(std::nullopt);
    }

    // The focused application pastes `format`; what it got, once the session wrote it.
    std::optional<QByteArray> paste(const QString& format)
    {
        const uint serial = portal.paste(format);
        if (serial == 0)
            return std::nullopt;
        std::optional<QByteArray> bytes;
        const bool done =
            QTest::qWaitFor([&] { return (bytes = portal.transferred(serial)).has_value(); }, 5000);
        EXPECT_TRUE(done) << "the session wrote nothing for the paste";
        return bytes;
    }

    PrivateBus bus;
    MockDesktopPortal portal{bus, QStringLiteral("control")};
    FakeCredentialStore credentials;
    std::unique_ptr<PortalRemoteDesktopKeySynthesizer> keys;
    std::unique_ptr<PortalClipboardPasteboard> pasteboard;
};

// The run's whole path: the user's content saved, the result offered and pasted, the user's
// content put back and pasted again, byte for byte.
TEST_F(PortalClipboardPasteboardTest, SnapshotOfferPasteAndRestoreKeepTheUsersContent)
{
    const Content users{{utf8Text, QByteArray("the user's words ✓")}, {png, picture()}};
    ASSERT_NO_FATAL_FAILURE(make());
    portal.setClipboard(users);
    EXPECT_TRUE(pasteboard->isAvailable());

    // The snapshot starts the session (asking for the clipboard before Start).
    const std::optional<PasteboardSnapshot> saved = snapshot();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->formats, users);
    EXPECT_TRUE(keys->clipboardEnabled());
    EXPECT_EQ(portal.dialogsShown(), 1u);
    EXPECT_EQ(pasteboard->text(), QStringLiteral("the user's words ✓"));

    // The result offered under every text name; a fetch at once is a clipboard manager's, a
    // later one the paste.
    pasteboard->setManagerWindow(300);
    QSignalSpy requested(pasteboard.get(), &Pasteboard::dataRequested);
    const quint64 before = pasteboard->changeCount();
    pasteboard->setText(QStringLiteral("The corrected line"));
    EXPECT_GT(pasteboard->changeCount(), before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !portal.clipboardOwner().isEmpty(); }, 5000));
    EXPECT_TRUE(portal.clipboardFormats().contains(QStringLiteral("UTF8_STRING")));
    EXPECT_EQ(paste(QStringLiteral("text/plain")), QByteArray("The corrected line"));
    ASSERT_TRUE(requested.wait(2000));
    EXPECT_FALSE(requested.last().at(1).toBool()) << "a fetch right after the write";
    QTest::qWait(pasteboard->msUntilFetchesCountAsPaste());
    EXPECT_EQ(paste(utf8Text), QByteArray("The corrected line"));
    ASSERT_TRUE(requested.wait(2000));
    EXPECT_TRUE(requested.last().at(0).toBool());
    EXPECT_TRUE(requested.last().at(1).toBool()) << "the paste";
    // Our own content announced back is no change.
    QTest::qWait(100);
    EXPECT_EQ(pasteboard->changeCount(), before + 1);

    pasteboard->restore(*saved);
    EXPECT_EQ(paste(png), picture());
    EXPECT_EQ(paste(utf8Text), QByteArray("the user's words ✓"));
    EXPECT_EQ(snapshot(), saved);
}

// Another application copies while the session runs: counted, with its text ready at the signal.
TEST_F(PortalClipboardPasteboardTest, AnotherApplicationsCopyIsSeenWithItsText)
{
    ASSERT_NO_FATAL_FAILURE(make());
    ASSERT_TRUE(snapshot().has_value());
    EXPECT_EQ(snapshot(), PasteboardSnapshot{}) << "nobody owns the clipboard";

    QSignalSpy changed(pasteboard.get(), &Pasteboard::changed);
    const quint64 before = pasteboard->changeCount();
    portal.setClipboard({{utf8Text, QByteArray("copied in the editor")}});
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_GT(pasteboard->changeCount(), before);
    EXPECT_EQ(pasteboard->text(), QStringLiteral("copied in the editor"));
}

// Where the desktop gives no clipboard, or the user says no: nothing is read or written, and
// the callers know it at once (results are typed instead).
TEST_F(PortalClipboardPasteboardTest, NoClipboardWhereTheDesktopGivesNone)
{
    struct Case {
        const char* name;
        QString parameters;
        int dialogAnswer;
    };
    for (const Case& c : {Case{"GNOME before 45: no Clipboard interface",
                               QStringLiteral(R"({"clipboard": false})"), 0},
                          Case{"the user refuses the dialog", QString(), 1}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(make(c.parameters, c.parameters.isEmpty()));
        portal.setDialogAnswer(c.dialogAnswer);
        portal.setClipboard({{utf8Text, QByteArray("kept")}});
        if (c.parameters.isEmpty())
            EXPECT_TRUE(pasteboard->isAvailable());
        else
            EXPECT_FALSE(pasteboard->isAvailable());
        EXPECT_EQ(snapshot(), std::nullopt);
        pasteboard->setText(QStringLiteral("never offered"));
        QTest::qWait(100);
        EXPECT_EQ(portal.clipboardOwner(), QString());
        EXPECT_EQ(portal.clipboardFormats(), QStringList{utf8Text});
        pasteboard.reset();
        keys.reset();
        portal.stop();
    }
}

// The portal goes away with our content on the clipboard: the content is known gone, a run in
// progress is told at once, and the next session starts over.
TEST_F(PortalClipboardPasteboardTest, PortalGoingAwayMidRun)
{
    ASSERT_NO_FATAL_FAILURE(make());
    ASSERT_TRUE(snapshot().has_value());
    pasteboard->setText(QStringLiteral("ours"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !portal.clipboardOwner().isEmpty(); }, 5000));

    QSignalSpy changed(pasteboard.get(), &Pasteboard::changed);
    portal.stop();
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(pasteboard->text(), std::nullopt);
    EXPECT_EQ(snapshot(), std::nullopt);

    ASSERT_TRUE(portal.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pasteboard->isAvailable(); }, 5000));
    portal.setClipboard({{utf8Text, QByteArray("after the restart")}});
    const std::optional<PasteboardSnapshot> saved = snapshot();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->formats, (Content{{utf8Text, QByteArray("after the restart")}}));
}

} // namespace
