// The private test desktop on Wayland: KWin and every service are up, a native Wayland editor
// receives what the input tool types, the clipboard helpers see what other clients copy, and
// stopping a session leaves no process behind.
#include "platform/freedesktop/AtspiAccessibilityBridge.h"
#include "support/DesktopSession.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startWaylandForProcess);

DesktopSession::RunResult busCall(const DesktopSession& session, const QStringList& arguments)
{
    return session.run(
        QStringLiteral("dbus-send"),
        QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply=literal")} +
            arguments);
}

// Everything a Wayland test relies on, checked from outside through the session's environment.
void expectWaylandDesktopUsable(const DesktopSession& session)
{
    SCOPED_TRACE(session.waylandDisplay().toStdString());
    const QProcessEnvironment env = session.environment();
    EXPECT_FALSE(env.contains(QStringLiteral("DISPLAY")));
    EXPECT_EQ(env.value(QStringLiteral("XDG_SESSION_TYPE")), QStringLiteral("wayland"));
    const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    // Private to the session's user: no bits for group or others.
    EXPECT_EQ(QFileInfo(runtime).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                   QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_TRUE(QFileInfo(runtime + u'/' + session.waylandDisplay()).exists());

    const auto a11y = busCall(
        session, {QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                  QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                  QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled")});
    EXPECT_TRUE(a11y.standardOutput.contains("true")) << a11y.standardError.toStdString();

    // The portal with the KDE backend: global shortcuts and remote desktop.
    for (const QString& portal : {QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                  QStringLiteral("org.freedesktop.portal.RemoteDesktop")}) {
        const auto version = busCall(
            session, {QStringLiteral("--dest=org.freedesktop.portal.Desktop"),
                      QStringLiteral("/org/freedesktop/portal/desktop"),
                      QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                      QStringLiteral("string:") + portal, QStringLiteral("string:version")});
        EXPECT_TRUE(version.ok()) << portal.toStdString() << ": "
                                  << version.standardError.toStdString();
    }

    const auto sources =
        session.run(QStringLiteral("pactl"),
                    {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    EXPECT_TRUE(sources.standardOutput.contains("quillfen_microphone"));

    const auto notify = busCall(session, {QStringLiteral("--dest=org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                                          QStringLiteral("string:org.freedesktop.Notifications")});
    EXPECT_TRUE(notify.standardOutput.contains("true"));

    const QStringList item{QStringLiteral("service"), QStringLiteral("quillfen-desktop-test"),
                           QStringLiteral("account"), QStringLiteral("probe")};
    EXPECT_TRUE(
        session
            .run(QStringLiteral("secret-tool"),
                 QStringList{QStringLiteral("store"), QStringLiteral("--label=probe")} + item,
                 "stored value", 5000)
            .ok());
    EXPECT_EQ(session
                  .run(QStringLiteral("secret-tool"), QStringList{QStringLiteral("lookup")} + item,
                       {}, 5000)
                  .standardOutput,
              "stored value");
}

TEST(WaylandDesktopSession, ProcessSessionIsWhereQtRuns)
{
    DesktopSession& session = DesktopSession::process();
    ASSERT_TRUE(session.isRunning());
    EXPECT_TRUE(session.isWayland());
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    EXPECT_EQ(qgetenv("WAYLAND_DISPLAY"), session.waylandDisplay().toLocal8Bit());
    EXPECT_TRUE(qgetenv("DISPLAY").isEmpty());
    EXPECT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.portal.Desktop")));
    expectWaylandDesktopUsable(session);
}

// KWin grants fake input to the programs a session trusts and to no other: two copies of the
// input tool, one of them trusted, in a second session that goes away whole.
TEST(WaylandDesktopSession, TrustsWhatItIsToldAndStopsLeavingNothingBehind)
{
    QTemporaryDir programs;
    ASSERT_TRUE(programs.isValid());
    const QString trusted = programs.filePath(QStringLiteral("trusted"));
    const QString untrusted = programs.filePath(QStringLiteral("untrusted"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLFEN_FAKE_INPUT), trusted));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLFEN_FAKE_INPUT), untrusted));

    QElapsedTimer clock;
    clock.start();
    DesktopSession other;
    ASSERT_TRUE(other.start(DesktopSession::Mode::Wayland, {trusted}))
        << other.errorMessage().toStdString();
    std::printf("Wayland desktop started in %lld ms\n", static_cast<long long>(clock.elapsed()));
    EXPECT_NE(other.waylandDisplay(), DesktopSession::process().waylandDisplay());
    expectWaylandDesktopUsable(other);

    const QString socket = other.directory() + QStringLiteral("/trusted.socket");
    QProcess* server = other.launch(trusted, {QStringLiteral("--serve"), socket});
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 5000));
    EXPECT_EQ(server->state(), QProcess::Running);
    const auto refused = other.run(
        untrusted, {QStringLiteral("--serve"), other.directory() + QStringLiteral("/no.socket")});
    EXPECT_TRUE(refused.finished);
    EXPECT_EQ(refused.exitCode, 2) << refused.standardError.toStdString();

    // A client run in the session goes with it, like the services the bus or the portal started.
    QProcess* watcher = other.launch(QStringLiteral("wl-paste"),
                                     {QStringLiteral("--watch"), QStringLiteral("cat")});
    ASSERT_EQ(watcher->state(), QProcess::Running);

    const QString tag = other.tag();
    const QString dir = other.directory();
    EXPECT_GE(DesktopSession::processesWithTag(tag).size(), 10);
    other.stop();
    EXPECT_TRUE(DesktopSession::processesWithTag(tag).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir));
    expectWaylandDesktopUsable(DesktopSession::process());
}

// A native Wayland editor, found and read through the accessibility bus, as a user types into it.
class WaylandEditorTest : public ::testing::Test {
protected:
    static DesktopSession& session() { return DesktopSession::process(); }

    void SetUp() override
    {
        editor = session().launch(QStringLiteral("mousepad"));
        ASSERT_EQ(editor->state(), QProcess::Running);
        application.processIdentifier = editor->processId();
        // GTK exposes the document only once its window has the keyboard focus.
        ASSERT_TRUE(QTest::qWaitFor([&] { return text().has_value(); }, 20000))
            << "mousepad shows no focused text";
        ASSERT_EQ(text(), QString());
    }

    void TearDown() override
    {
        if (editor)
            session().terminate(editor);
    }

    // The text of the editor's focused element; absent when none is focused.
    std::optional<QString> text()
    {
        const std::unique_ptr<AccessibleElement> element = bridge.focusedElement(application);
        if (!element)
            return std::nullopt;
        return element->value();
    }

    bool showsText(const QString& expected, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return text() == expected; }, timeoutMs);
    }

    AtspiAccessibilityBridge bridge;
    RunningApplication application;
    QProcess* editor = nullptr;
};

TEST_F(WaylandEditorTest, TypedTextAndChordsArrive)
{
    const QString typed = QStringLiteral("Hello, Wayland! <a|b> \"quoted\" ~`{}\nsecond line");
    ASSERT_TRUE(session().typeText(typed));
    EXPECT_TRUE(showsText(typed)) << text().value_or(QStringLiteral("(none)")).toStdString();

    // Ctrl+A selects everything, so the next text replaces it.
    ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(session().typeText(QStringLiteral("Replaced")));
    EXPECT_TRUE(showsText(QStringLiteral("Replaced")));

    // Shift with an arrow selects; Home and End move; BackSpace deletes.
    ASSERT_TRUE(session().pressKeys(QStringLiteral("shift+Left shift+Left")));
    ASSERT_TRUE(session().typeText(QStringLiteral("ED")));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Home BackSpace Delete")));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("End Return")));
    EXPECT_TRUE(showsText(QStringLiteral("eplacED\n")));

    // Nothing is typed when a character has no key in the layout.
    EXPECT_FALSE(session().typeText(QStringLiteral("caf\u00e9")));
    EXPECT_FALSE(session().pressKeys(QStringLiteral("ctrl+nokey")));
    EXPECT_TRUE(showsText(QStringLiteral("eplacED\n")));
}

TEST_F(WaylandEditorTest, AHeldKeyStaysDownUntilReleased)
{
    ASSERT_TRUE(session().keyDown(QStringLiteral("Shift_L")));
    ASSERT_TRUE(session().typeText(QStringLiteral("held")));
    ASSERT_TRUE(session().keyUp(QStringLiteral("Shift_L")));
    ASSERT_TRUE(session().typeText(QStringLiteral(" free")));
    EXPECT_TRUE(showsText(QStringLiteral("HELD free")))
        << text().value_or(QStringLiteral("(none)")).toStdString();
}

// KWin keeps a key of a fake-input client that goes away pressed: the input tool lets go of
// what it holds when it ends, or every later key would come with shift.
TEST_F(WaylandEditorTest, AnInputServerThatEndsReleasesWhatItHeld)
{
    const QString socket = session().directory() + QStringLiteral("/second-input.socket");
    QProcess* second =
        session().launch(QStringLiteral(QUILLFEN_FAKE_INPUT), {QStringLiteral("--serve"), socket});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 5000));
    ASSERT_TRUE(session()
                    .run(QStringLiteral(QUILLFEN_FAKE_INPUT),
                         {QStringLiteral("--socket"), socket, QStringLiteral("down"),
                          QStringLiteral("shift")})
                    .ok());
    ASSERT_TRUE(session().typeText(QStringLiteral("up")));
    session().terminate(second);
    ASSERT_TRUE(session().typeText(QStringLiteral("down")));
    EXPECT_TRUE(showsText(QStringLiteral("UPdown")))
        << text().value_or(QStringLiteral("(none)")).toStdString();
}

TEST_F(WaylandEditorTest, ClipboardRoundTripsWithTheEditor)
{
    // Copied in the editor, read by another client.
    ASSERT_TRUE(session().typeText(QStringLiteral("copied in the editor")));
    ASSERT_TRUE(showsText(QStringLiteral("copied in the editor")));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+a ctrl+c")));
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return session().clipboardText() == QStringLiteral("copied in the editor"); }, 5000));

    // Offered by another client, pasted in the editor.
    ASSERT_TRUE(session().setClipboardFromOtherProcess(
        {{QStringLiteral("text/plain"), QByteArray("pasted from elsewhere")}}));
    EXPECT_EQ(session().clipboardText(), QStringLiteral("pasted from elsewhere"));
    EXPECT_TRUE(session().clipboardTargets().contains(QStringLiteral("text/plain")));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+v")));
    EXPECT_TRUE(showsText(QStringLiteral("pasted from elsewhere")));

    // Binary data comes back byte for byte.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    ASSERT_TRUE(session().setClipboardFromOtherProcess({{QStringLiteral("image/png"), png}}));
    EXPECT_EQ(session().clipboardTargets(), QStringList{QStringLiteral("image/png")});
    EXPECT_EQ(session().clipboardData(QStringLiteral("image/png")), png);
}

} // namespace
