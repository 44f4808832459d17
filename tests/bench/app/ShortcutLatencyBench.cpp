// Times the two shortcuts users feel most, with the real binary on the private desktop:
//  - Alt+S on a line whose correction is cached: from the release of the shortcut's keys to the
//    corrected text in mousepad (read through the accessibility bus);
//  - Alt+S on a new line, the local fake server answering at once: the same, and from the
//    release to the request having arrived at the server (the connection is opened on the key
//    press, while the line is still being selected and copied);
//  - Alt+J: from the key press to the palette being the active window (it has the keyboard),
//    the first show and later shows.
// The shortcut keys are sent by this process through XTEST (BenchKeys), the clock starts when
// the X server has them. Prints median, min and max in milliseconds, and QF_FIGURE lines for
// scripts/bench.sh.
#include "BenchKeys.h"
#include "BenchWindows.h"
#include "platform/freedesktop/AtspiAccessibilityBridge.h"
#include "support/BenchFigures.h"
#include "support/DesktopSession.h"
#include "support/FakeOpenAIServer.h"
#include "support/QuillfenApp.h"

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <X11/keysym.h>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

DesktopSession& session()
{
    return DesktopSession::process();
}

QString editorText(quint64 window, qint64 pid)
{
    static AtspiAccessibilityBridge accessibility;
    const auto element = accessibility.focusedElement(
        RunningApplication{QStringLiteral("Mousepad"), QStringLiteral("Mousepad"), pid, window});
    return element ? element->value().value_or(QString()) : QString();
}

void replaceEditorText(const QString& text, quint64 window, qint64 pid)
{
    session().activateWindow(window);
    session().pressKeys(QStringLiteral("ctrl+a"));
    session().pressKeys(QStringLiteral("BackSpace"));
    session().typeText(text);
    (void)QTest::qWaitFor([&] { return editorText(window, pid) == text; }, 5000);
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

} // namespace

int main(int argc, char** argv)
{
    DesktopSession::startForProcess();
    session().exportToProcess();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 15;

    FakeOpenAIServer server;
    if (!server.listen())
        return 1;
    QuillfenApp::writePreferences(session(), "quillfen_api_base_url=" + server.apiRoot().toUtf8() +
                                                 "\nquillfen_use_custom_api_key=true\n");
    QuillfenApp::storeKey(session(), QStringLiteral("sk-bench-key"));
    const quint64 editor = session().launchAndWaitForWindow(QStringLiteral("mousepad"), {},
                                                            QStringLiteral("mousepad"));
    const qint64 pid = session()
                           .run(QStringLiteral("xdotool"),
                                {QStringLiteral("getwindowpid"), QString::number(editor)})
                           .standardOutput.trimmed()
                           .toLongLong();
    QuillfenApp app(session());
    if (!editor || !app.start()) {
        std::fprintf(stderr, "could not start the desktop, mousepad or quillfen\n");
        return 1;
    }

    // Alt+S, cached: the first run fills the cache.
    const QString line = QStringLiteral("Teh cat sat on teh mat");
    const QString corrected = QStringLiteral("The cat sat on the mat");
    server.enqueue(ScriptedResponse::chatAnswer(corrected));
    BenchFigures correction;
    for (int i = 0; i <= repetitions; ++i) {
        replaceEditorText(line, editor, pid);
        QTest::qWait(300);
        const qsizetype from = app.log().size();
        const auto keys = BenchKeys::tap({XK_Alt_L, XK_s});
        const double replacedAt =
            waitUntil([&] { return editorText(editor, pid) == corrected; }, 5000, 5);
        app.waitForLog("Correction process completed", from, 5000);
        if (i > 0 && keys && replacedAt > 0) // the first one asked the server
            correction.ms.append(replacedAt - keys->released);
    }

    // Alt+S, a line never seen before: the server is asked, and answers at once. Tapped (the
    // keys go up at once), and typed (held for 80 ms, as a person's shortcut is): what the app
    // starts at the press (the connection, the keyring read) runs during the hold.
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
        replaceEditorText(newLine, editor, pid);
        QTest::qWait(300);
        const qsizetype from = app.log().size();
        requestAt = -1;
        const auto keys = BenchKeys::tap({XK_Alt_L, XK_s}, holdMs);
        // The server answers on this thread: the editor is read over the accessibility bus (a
        // blocking call) only once the request is in, so that no read delays its arrival.
        double lastRead = 0;
        const double replacedAt = waitUntil(
            [&] {
                if (requestAt <= 0 || BenchKeys::monotonicMs() - lastRead < 5)
                    return false;
                lastRead = BenchKeys::monotonicMs();
                return editorText(editor, pid) == newCorrected;
            },
            5000, 1);
        app.waitForLog("Correction process completed", from, 5000);
        if (!keys)
            return;
        if (replaced && replacedAt > 0)
            replaced->ms.append(replacedAt - keys->released);
        if (requestAt > 0)
            sent.ms.append(requestAt - keys->released);
    };
    for (int i = 0; i < repetitions; ++i) {
        runMiss(0, &miss, requestSentTapped);
        runMiss(80, nullptr, requestSent);
    }

    // Alt+J: the first show creates the window.
    BenchFigures firstShow;
    BenchFigures laterShows;
    for (int i = 0; i <= repetitions; ++i) {
        session().activateWindow(editor);
        (void)QTest::qWaitFor([&] { return session().activeWindow() == editor; }, 3000);
        QTest::qWait(200);
        const auto keys = BenchKeys::tap({XK_Alt_L, XK_j});
        const double shownAt = waitUntil(BenchWindows::quillfenActive, 5000, 1);
        if (keys && shownAt > 0)
            (i == 0 ? firstShow : laterShows).ms.append(shownAt - keys->pressed);
        session().pressKeys(QStringLiteral("Escape"));
        (void)QTest::qWaitFor([] { return !BenchWindows::quillfenActive(); }, 3000);
    }

    std::printf("\nShortcut latency on the private desktop (%d repetitions)\n", repetitions);
    correction.print("Alt+S cache hit: release -> replaced", true, "correction_hit");
    miss.print("Alt+S miss: release -> replaced", true, "correction_miss");
    requestSent.print("Alt+S miss, typed: release -> request at server", true, "request_warmup");
    requestSentTapped.print("Alt+S miss, tapped: release -> request", true,
                            "request_warmup_tapped");
    firstShow.print("Alt+J first show: press -> focused", true, "palette_first");
    laterShows.print("Alt+J later shows: press -> focused", true, "palette_later");
    if (qEnvironmentVariableIsSet("QF_BENCH_LOG"))
        std::printf("\n---- quillfen log ----\n%s\n", app.log().constData());
    app.stop();
    session().stop();
    return 0;
}
