// The private test desktop: every piece is up and usable, sessions run side by side, and stopping
// one leaves no process behind.
#include "support/DesktopSession.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

// Everything a later test relies on, checked from outside through the session's environment.
void expectDesktopUsable(const DesktopSession& session)
{
    SCOPED_TRACE(session.display().toStdString());
    const auto wm =
        session.run(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    EXPECT_TRUE(wm.standardOutput.contains("window id")) << wm.standardOutput.toStdString();

    const auto a11y =
        session.run(QStringLiteral("dbus-send"),
                    {QStringLiteral("--session"), QStringLiteral("--print-reply=literal"),
                     QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                     QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                     QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled")});
    EXPECT_TRUE(a11y.standardOutput.contains("true")) << a11y.standardError.toStdString();

    const auto sources =
        session.run(QStringLiteral("pactl"),
                    {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    EXPECT_TRUE(sources.standardOutput.contains("quillfen_microphone"));
    EXPECT_FALSE(session.microphoneFifo().isEmpty());

    const auto notify = session.run(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply=literal"),
         QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
         QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
         QStringLiteral("string:org.freedesktop.Notifications")});
    EXPECT_TRUE(notify.standardOutput.contains("true"));

    const QStringList item{QStringLiteral("service"), QStringLiteral("quillfen-desktop-test"),
                           QStringLiteral("account"), QStringLiteral("probe")};
    EXPECT_TRUE(
        session
            .run(QStringLiteral("secret-tool"),
                 QStringList{QStringLiteral("store"), QStringLiteral("--label=probe")} + item,
                 "stored value")
            .ok());
    const auto lookup =
        session.run(QStringLiteral("secret-tool"), QStringList{QStringLiteral("lookup")} + item);
    EXPECT_EQ(lookup.standardOutput, "stored value");
}

TEST(DesktopSession, ProcessSessionIsWhereQtRuns)
{
    DesktopSession& session = DesktopSession::process();
    ASSERT_TRUE(session.isRunning());
    EXPECT_EQ(qgetenv("DISPLAY"), session.display().toLocal8Bit());
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EXPECT_TRUE(QDBusConnection::sessionBus().isConnected());
    EXPECT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications")));
    expectDesktopUsable(session);

    const QImage screen = session.screenshot();
    EXPECT_EQ(screen.size(), QSize(1280, 1024));
}

TEST(DesktopSession, ClipboardHelpersSeeAnotherOwnersFormatsAndOurs)
{
    DesktopSession& session = DesktopSession::process();
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(image.save(&buffer, "PNG"));

    ASSERT_TRUE(session.setClipboardFromOtherProcess(
        {{QStringLiteral("text/plain"), "from elsewhere"}, {QStringLiteral("image/png"), png}}));
    EXPECT_EQ(session.clipboardText(), QStringLiteral("from elsewhere"));
    EXPECT_EQ(session.clipboardData(QStringLiteral("image/png")), png);
    EXPECT_TRUE(session.clipboardTargets().contains(QStringLiteral("image/png")));

    // Our own clipboard, read by another client while we keep serving it.
    QApplication::clipboard()->setText(QStringLiteral("ours"));
    EXPECT_EQ(session.clipboardText(), QStringLiteral("ours"));
}

TEST(DesktopSession, StartsAndStopsTwiceSideBySideLeavingNothingBehind)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        DesktopSession first;
        DesktopSession second;
        ASSERT_TRUE(first.start()) << first.errorMessage().toStdString();
        ASSERT_TRUE(second.start()) << second.errorMessage().toStdString();
        EXPECT_NE(first.display(), second.display());
        EXPECT_NE(first.display(), DesktopSession::process().display());
        expectDesktopUsable(first);
        expectDesktopUsable(second);

        // A program run in the session goes with it, like bus-activated services do.
        QProcess* terminal = first.launch(QStringLiteral("xterm"),
                                          {QStringLiteral("-e"), QStringLiteral("sleep 300")});
        ASSERT_EQ(terminal->state(), QProcess::Running);

        const QString firstTag = first.tag();
        const QString secondTag = second.tag();
        const QString firstDir = first.directory();
        EXPECT_GE(DesktopSession::processesWithTag(firstTag).size(), 8);

        first.stop();
        EXPECT_TRUE(DesktopSession::processesWithTag(firstTag).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(firstDir));
        // Stopping one leaves the other one whole.
        expectDesktopUsable(second);

        second.stop();
        EXPECT_TRUE(DesktopSession::processesWithTag(secondTag).isEmpty());
    }
    expectDesktopUsable(DesktopSession::process());
}

// A test executable that crashes or is killed by a timeout never calls stop(): its desktop
// must still go away.
TEST(DesktopSession, StopsByItselfWhenTheOwnerDies)
{
    QProcess owner;
    owner.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    ASSERT_TRUE(owner.waitForStarted());

    QProcess script;
    script.start(
        QStringLiteral(QUILLFEN_SOURCE_DIR "/scripts/desktop-session.sh"),
        {QStringLiteral("start"), QStringLiteral("--owner"), QString::number(owner.processId())});
    ASSERT_TRUE(script.waitForFinished(30000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    QString tag, dir;
    for (const QByteArray& line : script.readAllStandardOutput().split('\n')) {
        if (line.startsWith("export QUILLFEN_DESKTOP_TAG="))
            tag = QString::fromUtf8(line.mid(28)).remove(u'\'');
        if (line.startsWith("export QUILLFEN_DESKTOP_DIR="))
            dir = QString::fromUtf8(line.mid(28)).remove(u'\'');
    }
    ASSERT_FALSE(tag.isEmpty());
    EXPECT_FALSE(DesktopSession::processesWithTag(tag).isEmpty());

    owner.kill();
    owner.waitForFinished();
    QElapsedTimer timer;
    timer.start();
    while ((QFileInfo::exists(dir) || !DesktopSession::processesWithTag(tag).isEmpty()) &&
           timer.elapsed() < 20000)
        QTest::qWait(100);
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_TRUE(DesktopSession::processesWithTag(tag).isEmpty());
}

} // namespace
