// The whole-app figures of app_idle_bench, shortcut_latency_bench and the dictation start, with
// the real binary as a native Wayland client on the private desktop's headless KWin (reports
// numbers; not a test). The figures print as QF_FIGURE <key>_wayland lines, which
// scripts/bench.sh puts beside the X11 ones.
//  - start-up (process start -> "Quillfen started"), resident memory 3 s after the start, and
//    wakeups over 10 s of idling;
//  - Alt+S in mousepad (GTK on Wayland) on a cached line and on a new one: from the release of
//    the keys to the corrected text in the editor, read through the accessibility bus; and from
//    the release to the request having arrived at the local fake server;
//  - Alt+J: from the press to the palette being the active window, as the accessibility bus
//    reports it (the app's window has the ACTIVE state once KWin gave it the keyboard);
//  - the dictation shortcut (Ctrl+Alt+Space, held): from the press to the app's recording state
//    turning to "recording" (its log line).
// Keys go through the session's input tool and KWin's fake input, so KWin fires the shortcuts
// Quillfen holds through the GlobalShortcuts portal as it does for a user's keyboard; a press or
// release is timed when KWin has handled it (WaylandBenchKeys).
// When the Wayland desktop cannot start (no KWin here), it says so and exits 0 with no figures.
// Run: <build>/tests/bench/app/wayland_app_bench [repetitions] [starts]
#include "AppProcessStats.h"
#include "BenchKeys.h"
#include "WaylandBenchKeys.h"
#include "platform/freedesktop/AtspiAccessibilityBridge.h"
#include "support/BenchFigures.h"
#include "support/DesktopSession.h"
#include "support/FakeOpenAIServer.h"
#include "support/QuillfenApp.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

DesktopSession& session()
{
    return DesktopSession::process();
}

AtspiAccessibilityBridge& accessibility()
{
    static AtspiAccessibilityBridge bridge;
    return bridge;
}

// The process whose window is active, as the accessibility bus tells it; 0 when none is.
qint64 activeProcess()
{
    const auto active = accessibility().activeApplication();
    return active ? active->processIdentifier : 0;
}

QString editorText(qint64 pid)
{
    const auto element = accessibility().focusedElement(
        RunningApplication{QStringLiteral("Mousepad"), QStringLiteral("Mousepad"), pid, 0});
    return element ? element->value().value_or(QString()) : QString();
}

// Runs the event loop (never sleeping, so sockets are served as bytes arrive) until the
// condition holds; the monotonic time it was first seen to hold, or a negative number.
double waitUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs = 2)
{
    if (condition())
        return BenchKeys::monotonicMs();
    QEventLoop loop;
    double seenAt = -1;
    QTimer poll;
    poll.setInterval(pollMs);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (condition()) {
            seenAt = BenchKeys::monotonicMs();
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return seenAt;
}

bool editorActive(qint64 pid)
{
    return QTest::qWaitFor([&] { return activeProcess() == pid; }, 3000);
}

void replaceEditorText(const QString& text, qint64 pid)
{
    if (!editorActive(pid))
        std::fprintf(stderr, "mousepad is not the active window (process %lld is)\n",
                     static_cast<long long>(activeProcess()));
    session().pressKeys(QStringLiteral("ctrl+a"));
    session().pressKeys(QStringLiteral("BackSpace"));
    session().typeText(text);
    (void)QTest::qWaitFor([&] { return editorText(pid) == text; }, 5000);
}

// Start-up, memory and wakeups at rest, each start on its own.
void atRest(int starts)
{
    BenchFigures startUp;
    BenchFigures portalSession;
    QList<double> residentMB;
    QList<double> idleWakeups;
    for (int i = 0; i < starts; ++i) {
        QuillfenApp app(session());
        const double startedAt = BenchKeys::monotonicMs();
        if (!app.start()) {
            std::fprintf(stderr, "quillfen did not start\n%s\n", app.log().constData());
            return;
        }
        const qint64 pid = app.process().processId();
        const double started = AppProcessStats::stampOf(app.log(), "Quillfen started");
        if (started > 0)
            startUp.ms.append(started - startedAt);
        // KDE knows the shortcuts once the portal session that carries them exists.
        if (app.waitForLog("Shortcuts portal session", 0, 10000)) {
            const double portal = AppProcessStats::stampOf(app.log(), "Shortcuts portal session");
            if (portal > 0)
                portalSession.ms.append(portal - startedAt);
        }
        QTest::qWait(std::max(0, int(startedAt + 3000 - BenchKeys::monotonicMs())));
        const QByteArray status =
            AppProcessStats::readFile(QStringLiteral("/proc/%1/status").arg(pid));
        residentMB.append(AppProcessStats::statusField(status, "VmRSS:") / 1024.0);
        idleWakeups.append(double(AppProcessStats::wakeupsOver(pid, 10000, "idle")));
        if (qEnvironmentVariableIsSet("QF_BENCH_LOG"))
            std::printf("\n---- quillfen log ----\n%s\n", app.log().constData());
        app.stop();
    }
    std::printf("\nQuillfen at rest on headless KWin (%d starts)\n", starts);
    startUp.print("start-up: process start -> Quillfen started", true, "startup_wayland");
    portalSession.print("process start -> shortcuts portal session", true);
    BenchFigures::printSamples("idle_rss_wayland", residentMB);
    BenchFigures::printSamples("idle_wakeups_wayland", idleWakeups);
}

// The shortcuts over mousepad, and the dictation shortcut.
void shortcuts(int repetitions, FakeOpenAIServer& server, const WaylandBenchKeys& keys)
{
    QProcess* editor = session().launch(QStringLiteral("mousepad"));
    const qint64 pid = editor->processId();
    // GTK exposes the editor's text on the accessibility bus once its window has the focus.
    if (editor->state() != QProcess::Running ||
        !QTest::qWaitFor(
            [&] {
                return accessibility().focusedElement(RunningApplication{{}, {}, pid, 0}) !=
                       nullptr;
            },
            20000)) {
        std::fprintf(stderr, "mousepad shows no focused text\n");
        return;
    }
    QuillfenApp app(session());
    if (!app.start() || !app.waitForLog("Shortcuts portal session", 0, 10000)) {
        std::fprintf(stderr, "quillfen did not start or has no shortcuts\n%s\n",
                     app.log().constData());
        return;
    }
    const qint64 appPid = app.process().processId();
    QTest::qWait(500);

    // Alt+S, cached: the first run fills the cache.
    const QString line = QStringLiteral("Teh cat sat on teh mat");
    const QString corrected = QStringLiteral("The cat sat on the mat");
    server.enqueue(ScriptedResponse::chatAnswer(corrected));
    BenchFigures correction;
    for (int i = 0; i <= repetitions; ++i) {
        replaceEditorText(line, pid);
        QTest::qWait(300);
        const qsizetype from = app.log().size();
        const auto times = keys.tap(QStringLiteral("alt+s"));
        const double replacedAt = waitUntil([&] { return editorText(pid) == corrected; }, 5000, 5);
        app.waitForLog("Correction process completed", from, 5000);
        if (i > 0 && times && replacedAt > 0) // the first one asked the server
            correction.ms.append(replacedAt - times->released);
    }

    // Alt+S on a line never seen before, tapped and typed (held 80 ms), as on X11.
    BenchFigures miss;
    BenchFigures requestSent;
    BenchFigures requestSentTapped;
    double requestAt = -1;
    QObject::connect(&server, &FakeOpenAIServer::requestReceived,
                     [&](const RecordedRequest&) { requestAt = BenchKeys::monotonicMs(); });
    int lineNumber = 0;
    const auto runMiss = [&](int holdMs, BenchFigures* replaced, BenchFigures& sent) {
        const QString newLine = QStringLiteral("Teh dog number %1 sat on teh mat").arg(lineNumber);
        const QString newCorrected =
            QStringLiteral("The dog number %1 sat on the mat").arg(lineNumber);
        ++lineNumber;
        server.enqueue(ScriptedResponse::chatAnswer(newCorrected));
        replaceEditorText(newLine, pid);
        QTest::qWait(300);
        const qsizetype from = app.log().size();
        requestAt = -1;
        const auto times = keys.tap(QStringLiteral("alt+s"), holdMs);
        // The server answers on this thread: the editor is read only once the request is in.
        double lastRead = 0;
        const double replacedAt = waitUntil(
            [&] {
                if (requestAt <= 0 || BenchKeys::monotonicMs() - lastRead < 5)
                    return false;
                lastRead = BenchKeys::monotonicMs();
                return editorText(pid) == newCorrected;
            },
            5000, 1);
        app.waitForLog("Correction process completed", from, 5000);
        if (!times)
            return;
        if (replaced && replacedAt > 0)
            replaced->ms.append(replacedAt - times->released);
        if (requestAt > 0)
            sent.ms.append(requestAt - times->released);
    };
    for (int i = 0; i < repetitions; ++i) {
        runMiss(0, &miss, requestSentTapped);
        runMiss(80, nullptr, requestSent);
    }

    // Alt+J: the first show creates the window. The app's own "shown" line is kept beside it.
    BenchFigures firstShow;
    BenchFigures laterShows;
    BenchFigures loggedShown;
    for (int i = 0; i <= repetitions; ++i) {
        if (!editorActive(pid))
            std::fprintf(stderr, "mousepad is not active before Alt+J\n");
        QTest::qWait(200);
        const qsizetype from = app.log().size();
        const auto times = keys.tap(QStringLiteral("alt+j"));
        const double shownAt = waitUntil([&] { return activeProcess() == appPid; }, 5000, 2);
        if (times && shownAt > 0)
            (i == 0 ? firstShow : laterShows).ms.append(shownAt - times->pressed);
        if (times && app.waitForLog("Command palette shown", from, 3000))
            loggedShown.ms.append(
                AppProcessStats::stampOf(app.log(), "Command palette shown", from) -
                times->pressed);
        session().pressKeys(QStringLiteral("Escape"));
        (void)QTest::qWaitFor([&] { return activeProcess() != appPid; }, 3000);
    }

    // The dictation shortcut, held; the recording is thrown away (empty transcript).
    BenchFigures firstRecording;
    BenchFigures recording;
    for (int i = 0; i <= repetitions; ++i) {
        server.enqueue(ScriptedResponse::transcription(QString(), 0.5));
        const qsizetype from = app.log().size();
        const auto pressed = keys.send(QStringLiteral("down"), QStringLiteral("ctrl+alt+space"));
        const bool started = app.waitForLog("→ recording", from, 3000);
        QTest::qWait(600);
        keys.send(QStringLiteral("up"), QStringLiteral("ctrl+alt+space"));
        (void)app.waitForLog("→ idle", from, 5000);
        QTest::qWait(1200); // the pill goes
        if (pressed && started)
            (i == 0 ? firstRecording : recording)
                .ms.append(AppProcessStats::stampOf(app.log(), "→ recording", from) - *pressed);
    }

    std::printf("\nShortcut latency on headless KWin (%d repetitions)\n", repetitions);
    correction.print("Alt+S cache hit: release -> replaced", true, "correction_hit_wayland");
    miss.print("Alt+S miss: release -> replaced", true, "correction_miss_wayland");
    requestSent.print("Alt+S miss, typed: release -> request at server", true,
                      "request_warmup_wayland");
    requestSentTapped.print("Alt+S miss, tapped: release -> request", true,
                            "request_warmup_tapped_wayland");
    firstShow.print("Alt+J first show: press -> active", true, "palette_first_wayland");
    laterShows.print("Alt+J later shows: press -> active", true, "palette_later_wayland");
    loggedShown.print("Alt+J: press -> app logs \"shown\"", true);
    firstRecording.print("dictation: press -> recording, first time");
    recording.print("dictation: press -> recording", true, "dictation_start_wayland");
    if (qEnvironmentVariableIsSet("QF_BENCH_LOG"))
        std::printf("\n---- quillfen log ----\n%s\n", app.log().constData());
    app.stop();
    session().terminate(editor);
}

} // namespace

int main(int argc, char** argv)
{
    if (!session().start(DesktopSession::Mode::Wayland, {QStringLiteral(QUILLFEN_APP_BINARY)})) {
        std::printf("QF_UNAVAILABLE wayland: the headless KWin desktop did not start (%s)\n",
                    qPrintable(session().errorMessage()));
        return 0;
    }
    session().exportToProcess();
    // This process needs no window: it stays off the compositor and the accessibility tree. The
    // programs it starts get the session's QT_QPA_PLATFORM (wayland).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every line of the app's log starts with its monotonic stamp.
    qputenv("QT_MESSAGE_PATTERN", "%{time boot} %{message}");
    QGuiApplication application(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const int starts = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    FakeOpenAIServer server;
    if (!server.listen())
        return 1;
    // The default shortcuts (KWin leaves every one free).
    QuillfenApp::writePreferences(session(), "quillfen_api_base_url=" + server.apiRoot().toUtf8() +
                                                 "\nquillfen_use_custom_api_key=true\n");
    QuillfenApp::storeKey(session(), QStringLiteral("sk-bench-key"));
    const WaylandBenchKeys keys(session().inputSocket());

    atRest(starts);
    shortcuts(repetitions, server, keys);
    session().stop();
    return 0;
}
