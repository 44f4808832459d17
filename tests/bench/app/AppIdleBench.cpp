// What Quillfen costs while it waits, with the real binary on the private desktop (reports
// numbers; not a test):
//  - start-up: from the process start to the log line written once every shortcut is
//    registered (the app's own log stamps, "%{time boot}", are on the monotonic clock);
//  - resident memory 3 s after the start, nothing opened;
//  - wakeups: voluntary context switches of all its threads over 10 s of idling, right after
//    the start, and again after the palette and the prompt editor were each opened once and
//    closed. Threads that woke up are named.
// Run: <build>/tests/bench/app/app_idle_bench [repetitions]
#include "AppProcessStats.h"
#include "BenchKeys.h"
#include "BenchWindows.h"
#include "support/BenchFigures.h"
#include "support/DesktopSession.h"
#include "support/FakeOpenAIServer.h"
#include "support/QuillfenApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTest>

#include <X11/keysym.h>
#include <algorithm>
#include <cstdio>

namespace {

DesktopSession& session()
{
    return DesktopSession::process();
}

QString activeWindowName()
{
    return QString::fromUtf8(session()
                                 .run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"),
                                                                  QStringLiteral("getwindowname")})
                                 .standardOutput.trimmed());
}

// The palette once (Alt+J, Escape), then the prompt editor from the palette's row and the
// settings window from the command line, each closed with the window manager's Alt+F4. False
// when a window did not come.
bool openWindowsOnce()
{
    const auto failed = [](const char* step) {
        std::fprintf(stderr, "windows opened once: %s\n", step);
        return false;
    };
    const auto editorActive = [] { return activeWindowName().contains(u"Prompt Editor"); };
    BenchKeys::tap({XK_Alt_L, XK_j});
    if (!QTest::qWaitFor(BenchWindows::quillfenActive, 5000))
        return failed("the palette did not come");
    session().pressKeys(QStringLiteral("Escape"));
    if (!QTest::qWaitFor([] { return !BenchWindows::quillfenActive(); }, 3000))
        return failed("the palette did not go on Escape");
    QTest::qWait(300);

    BenchKeys::tap({XK_Alt_L, XK_j});
    if (!QTest::qWaitFor(BenchWindows::quillfenActive, 5000))
        return failed("the palette did not come a second time");
    session().typeText(QStringLiteral("Edit Prompts"));
    QTest::qWait(300);
    session().pressKeys(QStringLiteral("Return"));
    if (!QTest::qWaitFor(editorActive, 8000))
        return failed(qPrintable(QStringLiteral("the prompt editor did not come (active: '%1')")
                                     .arg(activeWindowName())));
    QTest::qWait(500);
    session().pressKeys(QStringLiteral("alt+F4"));
    if (!QTest::qWaitFor([&] { return !editorActive(); }, 3000))
        return failed("the prompt editor did not close on Alt+F4");
    QTest::qWait(300);

    // The settings window, asked for from the command line as a desktop launcher does.
    const auto settingsActive = [] { return activeWindowName().startsWith(u"Settings"); };
    if (!session().run(QStringLiteral(QUILLFEN_APP_BINARY), {QStringLiteral("--settings")}).ok())
        return failed("quillfen --settings did not reach the running app");
    if (!QTest::qWaitFor(settingsActive, 8000))
        return failed(qPrintable(
            QStringLiteral("the settings did not come (active: '%1')").arg(activeWindowName())));
    QTest::qWait(500);
    session().pressKeys(QStringLiteral("alt+F4"));
    if (!QTest::qWaitFor([&] { return !settingsActive(); }, 3000))
        return failed("the settings did not close on Alt+F4");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    DesktopSession::startForProcess();
    session().exportToProcess();
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Every line of the app's log starts with its monotonic stamp.
    qputenv("QT_MESSAGE_PATTERN", "%{time boot} %{message}");
    QApplication application(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    FakeOpenAIServer server;
    if (!server.listen())
        return 1;
    // The default shortcuts: every one registers on the stock window manager (a notification
    // about a taken one would be closed by the notification daemon ~10 s later, a D-Bus message
    // counted as a wakeup).
    QuillfenApp::writePreferences(session(), "quillfen_api_base_url=" + server.apiRoot().toUtf8() +
                                                 "\nquillfen_use_custom_api_key=true\n");
    QuillfenApp::storeKey(session(), QStringLiteral("sk-bench-key"));

    BenchFigures startUp;
    QList<double> residentMB;
    QList<double> idleWakeups;
    QList<double> afterWindowsWakeups;
    for (int i = 0; i < repetitions; ++i) {
        QuillfenApp app(session());
        const double startedAt = BenchKeys::monotonicMs();
        if (!app.start()) {
            std::fprintf(stderr, "quillfen did not start\n%s\n", app.log().constData());
            return 1;
        }
        const qint64 pid = app.process().processId();
        const double registeredAt = AppProcessStats::stampOf(app.log(), "Quillfen started");
        if (registeredAt > 0)
            startUp.ms.append(registeredAt - startedAt);

        QTest::qWait(std::max(0, int(startedAt + 3000 - BenchKeys::monotonicMs())));
        const QByteArray status =
            AppProcessStats::readFile(QStringLiteral("/proc/%1/status").arg(pid));
        residentMB.append(AppProcessStats::statusField(status, "VmRSS:") / 1024.0);

        idleWakeups.append(double(AppProcessStats::wakeupsOver(pid, 10000, "idle")));

        // Once per run: the windows opened over an editor and closed, then idle again.
        if (i == 0 && session().launchAndWaitForWindow(QStringLiteral("mousepad"), {},
                                                       QStringLiteral("mousepad"))) {
            QTest::qWait(1000);
            if (openWindowsOnce()) {
                QTest::qWait(2000); // the hide animations and deferred deletions end
                afterWindowsWakeups.append(double(AppProcessStats::wakeupsOver(
                    pid, 10000, "idle after palette, editor and settings")));
            }
        }
        if (qEnvironmentVariableIsSet("QF_BENCH_LOG"))
            std::printf("\n---- quillfen log ----\n%s\n", app.log().constData());
        app.stop();
    }

    std::printf("\nQuillfen at rest on the private desktop (%d starts)\n", repetitions);
    startUp.print("start-up: process start -> shortcuts registered", true, "startup");
    BenchFigures::printSamples("idle_rss", residentMB);
    BenchFigures::printSamples("idle_wakeups", idleWakeups);
    BenchFigures::printSamples("idle_wakeups_windows", afterWindowsWakeups);
    auto list = [](const QList<double>& values, int precision) {
        QStringList all;
        for (double value : values)
            all << QString::number(value, 'f', precision);
        return all.join(u' ');
    };
    std::printf("%-46s %s MB\n", "resident memory 3 s after start",
                qPrintable(list(residentMB, 1)));
    std::printf("%-46s %s\n", "wakeups in 10 s idle", qPrintable(list(idleWakeups, 0)));
    std::printf("%-46s %s\n", "wakeups in 10 s idle, windows used once",
                qPrintable(list(afterWindowsWakeups, 0)));
    session().stop();
    return 0;
}
