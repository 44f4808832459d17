// Times the two shortcuts users feel most, with the real binary on the private desktop:
//  - Alt+S on a line whose correction is cached: from the release of the shortcut's keys to the
//    corrected text in mousepad (read through the accessibility bus);
//  - Alt+J: from the key press to the palette being the active window (it has the keyboard),
//    the first show and later shows.
// The keys are sent with xdotool; the clock starts when xdotool has sent them, so process start
// is not counted. Prints median, min and max in milliseconds.
#include "platform/x11/AtspiAccessibilityBridge.h"
#include "platform/x11/X11Properties.h"
#include "support/BenchFigures.h"
#include "support/DesktopSession.h"
#include "support/FakeOpenAIServer.h"
#include "support/QuillfenApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>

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

bool ownWindowActive()
{
    const auto display = X11Properties::qtDisplay();
    const xcb_window_t active = X11Properties::activeWindow(*display);
    return active != XCB_NONE &&
           X11Properties::windowClass(display->connection, active)
                   .className.compare(QStringLiteral("quillfen"), Qt::CaseInsensitive) == 0;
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
        session().pressKeys(QStringLiteral("alt+s"));
        QElapsedTimer sinceRelease;
        sinceRelease.start();
        const bool replaced =
            QTest::qWaitFor([&] { return editorText(editor, pid) == corrected; }, 5000);
        const double elapsed = sinceRelease.nsecsElapsed() / 1e6;
        app.waitForLog("Correction process completed", from, 5000);
        if (i > 0 && replaced) // the first one asked the server
            correction.ms.append(elapsed);
    }

    // Alt+J: the first show creates the window.
    BenchFigures firstShow;
    BenchFigures laterShows;
    for (int i = 0; i <= repetitions; ++i) {
        session().activateWindow(editor);
        (void)QTest::qWaitFor([&] { return session().activeWindow() == editor; }, 3000);
        QTest::qWait(200);
        session().pressKeys(QStringLiteral("alt+j"));
        QElapsedTimer sincePress;
        sincePress.start();
        const bool shown = QTest::qWaitFor(ownWindowActive, 5000);
        const double elapsed = sincePress.nsecsElapsed() / 1e6;
        if (shown)
            (i == 0 ? firstShow : laterShows).ms.append(elapsed);
        session().pressKeys(QStringLiteral("Escape"));
        (void)QTest::qWaitFor([] { return !ownWindowActive(); }, 3000);
    }

    std::printf("\nShortcut latency on the private desktop (%d repetitions)\n", repetitions);
    correction.print("Alt+S cache hit: release -> replaced", true);
    firstShow.print("Alt+J first show: press -> focused", true);
    laterShows.print("Alt+J later shows: press -> focused", true);
    if (qEnvironmentVariableIsSet("QF_BENCH_LOG"))
        std::printf("\n---- quillfen log ----\n%s\n", app.log().constData());
    app.stop();
    session().stop();
    return 0;
}
