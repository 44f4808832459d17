// Quillfen on a desktop without a system tray: it keeps running with its shortcut and says so
// once in a notification.
#include "support/DesktopSession.h"
#include "support/NotificationMonitor.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

// Ends the session's tray host, which this test's desktop started.
bool stopTrayHost(DesktopSession& session)
{
    QList<qint64> trayers;
    for (qint64 pid : DesktopSession::processesWithTag(session.tag())) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "trayer")
            trayers.append(pid);
    }
    for (qint64 pid : trayers)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    return !trayers.isEmpty() && QTest::qWaitFor(
                                     [&] {
                                         for (qint64 pid : trayers) {
                                             if (QFile::exists(QStringLiteral("/proc/%1").arg(pid)))
                                                 return false;
                                         }
                                         return true;
                                     },
                                     5000);
}

TEST(NoTrayE2ETest, RunsWithoutATrayAndSaysSoOnce)
{
    DesktopSession& session = DesktopSession::process();
    ASSERT_TRUE(stopTrayHost(session));
    NotificationMonitor monitor(session.environment());

    QProcess app;
    QByteArray log;
    app.setProcessEnvironment(session.environment());
    app.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&app, &QProcess::readyRead, [&] { log += app.readAll(); });
    app.start(QString::fromLatin1(QUILLFEN_APP_BINARY), {});
    ASSERT_TRUE(app.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("Quillfen started"); }, 20000))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Hotkey registered: Alt+S")) << log.toStdString();

    const QString title = QStringLiteral("Quillfen is running");
    ASSERT_TRUE(monitor.waitForTitle(title, 5000)) << log.toStdString();
    QTest::qWait(1500);
    qsizetype told = 0;
    for (const auto& call : monitor.calls())
        told += call.member == QLatin1String("Notify") && call.strings.value(2) == title;
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(
        monitor.notifyWithTitle(title)->strings.value(3).contains(QStringLiteral("Alt + S")));
    EXPECT_EQ(app.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace
