// The run engine of the real quillfen binary where other applications make it hard: a clipboard
// manager that fetches every new clipboard, a target that asks for a paste late, terminals
// (a hand-written list of terminal classes, answers with line breaks), and cancelling or
// quitting mid-run.
#include "support/DesktopSession.h"
#include "support/EventLoopWait.h"
#include "support/FakeOpenAIServer.h"
#include "support/NotificationMonitor.h"
#include "support/QuillfenApp.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <iostream>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

class RunEngineE2ETest : public ::testing::Test {
protected:
    static DesktopSession& session() { return DesktopSession::process(); }

    static void SetUpTestSuite()
    {
        server = new FakeOpenAIServer;
        ASSERT_TRUE(server->listen());
        files = new QTemporaryDir;
        // Written by hand, with a comma list as the README shows it: "someterm, XTerm" makes
        // xterm a terminal whose clipboard keys are Ctrl+Shift+C/V.
        ASSERT_TRUE(QuillfenApp::writePreferences(
            session(), "quillfen_api_base_url=" + server->apiRoot().toUtf8() +
                           "\nquillfen_use_custom_api_key=true\n"
                           "quillfen_terminal_classes=someterm, XTerm\n"));
        ASSERT_TRUE(QuillfenApp::storeKey(session(), QStringLiteral("sk-e2e-engine-key")));
        app = new QuillfenApp(session());
        ASSERT_TRUE(app->start()) << app->log().toStdString();
    }

    static void TearDownTestSuite()
    {
        delete app;
        app = nullptr;
        delete files;
        delete server;
        server = nullptr;
    }

    void SetUp() override { server->clearQueue(); }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "---- quillfen log ----\n" << app->log().toStdString() << std::endl;
    }

    // xterm with the clipboard keys users bind (it has none of its own), running `command`.
    static QProcess* launchTerminal(const QString& command)
    {
        const QString translations =
            QStringLiteral("XTerm*VT100.Translations: #override \\n"
                           "Ctrl Shift <Key>C: copy-selection(CLIPBOARD) \\n"
                           "Ctrl Shift <Key>V: insert-selection(CLIPBOARD)");
        const QList<quint64> before = session().windowsOfClass(QStringLiteral("XTerm"));
        QProcess* terminal = session().launch(
            QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("60x8+40+40"),
                                      QStringLiteral("-xrm"), translations, QStringLiteral("-e"),
                                      QStringLiteral("sh"), QStringLiteral("-c"), command});
        quint64 window = 0;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (quint64 id : session().windowsOfClass(QStringLiteral("XTerm")))
                    if (!before.contains(id))
                        window = id;
                return window != 0;
            },
            15000));
        EXPECT_TRUE(session().activateWindow(window));
        QTest::qWait(300);
        terminalWindow = window;
        return terminal;
    }

    // Selects line `row` (from 0) of the terminal with a triple click, as a user would.
    static void selectTerminalLine(int row)
    {
        ASSERT_TRUE(session()
                        .run(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QStringLiteral("--window"),
                              QString::number(terminalWindow), QStringLiteral("20"),
                              QString::number(8 + row * 13), QStringLiteral("click"),
                              QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("1")})
                        .ok());
        QTest::qWait(200);
    }

    static QString lastUserText(const RecordedRequest& request)
    {
        const QJsonArray messages = request.json().value(QStringLiteral("messages")).toArray();
        return messages.last().toObject().value(QStringLiteral("content")).toString();
    }

    static inline FakeOpenAIServer* server = nullptr;
    static inline QTemporaryDir* files = nullptr;
    static inline QuillfenApp* app = nullptr;
    static inline quint64 terminalWindow = 0;
};

// A clipboard manager fetches our text the moment we write it; the target asks only 500 ms
// after the paste key. The correction must land, and the user's clipboard come back after it.
TEST_F(RunEngineE2ETest, ClipboardManagerAndASlowTarget)
{
    QProcess* manager = session().launch(QStringLiteral("copyq"), {});
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            return session()
                .run(QStringLiteral("copyq"), {QStringLiteral("eval"), QStringLiteral("1")})
                .ok();
        },
        15000))
        << "the clipboard manager did not start";

    QProcess target;
    target.setProcessEnvironment(session().environment());
    QByteArray targetOutput;
    QObject::connect(&target, &QProcess::readyReadStandardOutput,
                     [&] { targetOutput += target.readAllStandardOutput(); });
    const QList<quint64> before = session().windowsOfClass(QStringLiteral("slowpastetarget"));
    target.start(QString::fromLatin1(QUILLFEN_SLOW_PASTE_TARGET), {QStringLiteral("500")});
    quint64 window = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (quint64 id : session().windowsOfClass(QStringLiteral("slowpastetarget")))
                if (!before.contains(id))
                    window = id;
            return window != 0;
        },
        15000));
    ASSERT_TRUE(session().activateWindow(window));
    ASSERT_TRUE(session().typeText(QStringLiteral("Teh dgo barks")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return targetOutput.contains("TEXT:Teh dgo barks\n"); }, 5000));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    QTest::qWait(300); // the manager has taken its copy of the user's clipboard

    server->enqueue(ScriptedResponse::chatAnswer(QStringLiteral("The dog barks")));
    const qsizetype from = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));

    EXPECT_TRUE(
        QTest::qWaitFor([&] { return targetOutput.contains("TEXT:The dog barks\n"); }, 8000))
        << targetOutput.toStdString();
    ASSERT_TRUE(app->waitForLog("Correction process completed", from, 8000));
    EXPECT_GE(app->log().indexOf("Text corrected!", from), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return QuillfenApp::userClipboardKept(session()); }, 3000))
        << session().clipboardText().value_or(QStringLiteral("(none)")).toStdString();

    target.terminate();
    target.waitForFinished(3000);
    session().run(QStringLiteral("copyq"), {QStringLiteral("exit")});
    session().terminate(manager);
}

// The hand-written "someterm, XTerm" list is honoured: the copy in xterm is Ctrl+Shift+C, so the
// terminal's selection reaches the AI (with plain Ctrl+C nothing would be copied, and the
// terminal's program would be interrupted).
TEST_F(RunEngineE2ETest, HandWrittenTerminalListGivesXtermItsCopyChord)
{
    QProcess* terminal = launchTerminal(QStringLiteral("echo terminal-words; exec sleep 100"));
    ASSERT_TRUE(session().setClipboardFromOtherProcess({{"text/plain", "before"}}));
    selectTerminalLine(0);
    server->enqueue(ScriptedResponse::chatAnswer(QStringLiteral("Terminal words")));
    const int requests = server->requestCount();
    const qsizetype from = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));

    ASSERT_TRUE(server->waitForRequests(requests + 1, 8000)) << app->log().toStdString();
    EXPECT_EQ(lastUserText(server->requests().last()), QStringLiteral("terminal-words"));
    ASSERT_TRUE(app->waitForLog("Correction process completed", from, 8000));
    EXPECT_EQ(terminal->state(), QProcess::Running) << "the terminal's program was interrupted";
    session().terminate(terminal);
}

// An answer pasted into a shell must never run: a trailing line break is dropped, and an answer
// with a line break inside is not pasted at all.
TEST_F(RunEngineE2ETest, AnswersWithLineBreaksNeverRunACommandInATerminal)
{
    const QString one = files->filePath(QStringLiteral("one"));
    const QString two = files->filePath(QStringLiteral("two"));
    QProcess* terminal =
        launchTerminal(QStringLiteral("echo first-line; echo second-line; exec sh -i"));

    const struct {
        int line;
        QString answer;
    } rows[] = {
        {0, QStringLiteral("touch '%1'\n").arg(one)},
        {1, QStringLiteral("touch '%1'\ntouch '%2'\n").arg(one, two)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        selectTerminalLine(row.line);
        server->enqueue(ScriptedResponse::chatAnswer(row.answer));
        const qsizetype from = app->log().size();
        ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
        ASSERT_TRUE(app->waitForLog("Correction process completed", from, 8000));
        QTest::qWait(700);
        EXPECT_FALSE(QFile::exists(one)) << "a pasted line ran as a command";
        EXPECT_FALSE(QFile::exists(two)) << "a pasted line ran as a command";
    }
    session().terminate(terminal);
}

// `quillfen --cancel` while the AI is still answering: the request is aborted (its connection
// closes), nothing is pasted, the user's clipboard is theirs, and a notification says so.
TEST_F(RunEngineE2ETest, CancelDuringASlowAnswerPastesNothing)
{
    NotificationMonitor notifications(session().environment());
    QProcess target;
    target.setProcessEnvironment(session().environment());
    QByteArray targetOutput;
    QObject::connect(&target, &QProcess::readyReadStandardOutput,
                     [&] { targetOutput += target.readAllStandardOutput(); });
    const QList<quint64> before = session().windowsOfClass(QStringLiteral("slowpastetarget"));
    target.start(QString::fromLatin1(QUILLFEN_SLOW_PASTE_TARGET), {QStringLiteral("0")});
    quint64 window = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (quint64 id : session().windowsOfClass(QStringLiteral("slowpastetarget")))
                if (!before.contains(id))
                    window = id;
            return window != 0;
        },
        15000));
    ASSERT_TRUE(session().activateWindow(window));
    ASSERT_TRUE(session().typeText(QStringLiteral("Slwo answer")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return targetOutput.contains("TEXT:Slwo answer\n"); }, 5000));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));

    ScriptedResponse slow = ScriptedResponse::chatAnswer(QStringLiteral("PASTED"));
    slow.delayMs = 5000;
    server->enqueue(slow);
    const int requests = server->requestCount();
    const qsizetype from = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    ASSERT_TRUE(server->waitForRequests(requests + 1, 8000));
    ASSERT_GE(server->openConnectionCount(), 1);

    const auto cancel = session().run(QString::fromLatin1(QUILLFEN_APP_BINARY),
                                      {QStringLiteral("--cancel")}, {}, 20000);
    EXPECT_TRUE(cancel.ok()) << cancel.standardError.toStdString();
    EXPECT_TRUE(cancel.standardOutput.contains("Cancelled the run in progress"))
        << cancel.standardOutput.toStdString();
    EXPECT_TRUE(notifications.waitForTitle(QStringLiteral("Cancelled"), 5000));
    EXPECT_TRUE(QTest::qWaitFor([] { return server->openConnectionCount() == 0; }, 3000))
        << "the request was not aborted";
    EXPECT_TRUE(QuillfenApp::userClipboardKept(session()));

    QTest::qWait(5500); // past the moment the answer would have come
    EXPECT_FALSE(targetOutput.contains("PASTED")) << targetOutput.toStdString();
    EXPECT_LT(app->log().indexOf("Text corrected!", from), 0);
    EXPECT_TRUE(QuillfenApp::userClipboardKept(session()));

    // Nothing to cancel now: said so, and not an error.
    const auto idle = session().run(QString::fromLatin1(QUILLFEN_APP_BINARY),
                                    {QStringLiteral("--cancel")}, {}, 20000);
    EXPECT_TRUE(idle.ok());
    EXPECT_TRUE(
        idle.standardOutput.contains("No correction, prompt or transcription is in progress"));

    target.terminate();
    target.waitForFinished(3000);
}

// A terminal on no list (a window class made up on its command line) is still known as one: its
// program holds a pseudo-terminal. xterm binds no clipboard keys, so no key at all reaches it:
// neither Shift+Home (an escape sequence in the typed line) nor a copy key (an interrupt).
TEST_F(RunEngineE2ETest, TerminalOnNoListIsRecognisedAndGetsNoKey)
{
    const QString lineFile = files->filePath(QStringLiteral("typed-line"));
    const QString interrupted = files->filePath(QStringLiteral("interrupted"));
    const QString command =
        QStringLiteral("trap 'touch \"%2\"; exit 1' INT; read line; printf '%s' \"$line\" > "
                       "'%1'; exec sleep 100")
            .arg(lineFile, interrupted);
    const QList<quint64> before = session().windowsOfClass(QStringLiteral("Unlisted"));
    QProcess* terminal = session().launch(
        QStringLiteral("xterm"),
        {QStringLiteral("-name"), QStringLiteral("unlisted"), QStringLiteral("-class"),
         QStringLiteral("Unlisted"), QStringLiteral("-geometry"), QStringLiteral("60x8+40+40"),
         QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), command});
    quint64 window = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (quint64 id : session().windowsOfClass(QStringLiteral("Unlisted")))
                if (!before.contains(id))
                    window = id;
            return window != 0;
        },
        15000));
    ASSERT_TRUE(session().activateWindow(window));
    QTest::qWait(300);
    ASSERT_TRUE(session().typeText(QStringLiteral("echo hello wrold")));

    const int requests = server->requestCount();
    const qsizetype from = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    ASSERT_TRUE(app->waitForLog("Correction process completed", from, 8000))
        << app->log().mid(from).toStdString();
    EXPECT_GE(app->log().indexOf("Correction not possible in this terminal", from), 0);
    EXPECT_EQ(server->requestCount(), requests);

    ASSERT_TRUE(session().pressKeys(QStringLiteral("Return")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(lineFile); }, 5000));
    QFile typed(lineFile);
    ASSERT_TRUE(typed.open(QIODevice::ReadOnly));
    EXPECT_EQ(typed.readAll(), QByteArray("echo hello wrold")) << "the typed line was changed";
    EXPECT_FALSE(QFile::exists(interrupted)) << "the terminal's program was interrupted";
    EXPECT_EQ(terminal->state(), QProcess::Running);
    session().terminate(terminal);
}

// While a run waits for its answer, Alt+J and `quillfen --palette` are refused where the user
// sees it: nothing captures or types into the run's window, and the answer lands where its text
// came from.
TEST_F(RunEngineE2ETest, ShortcutsDuringARunAreRefusedWithANotification)
{
    NotificationMonitor notifications(session().environment());
    QProcess target;
    target.setProcessEnvironment(session().environment());
    QByteArray targetOutput;
    QObject::connect(&target, &QProcess::readyReadStandardOutput,
                     [&] { targetOutput += target.readAllStandardOutput(); });
    const QList<quint64> before = session().windowsOfClass(QStringLiteral("slowpastetarget"));
    target.start(QString::fromLatin1(QUILLFEN_SLOW_PASTE_TARGET), {QStringLiteral("0")});
    quint64 window = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (quint64 id : session().windowsOfClass(QStringLiteral("slowpastetarget")))
                if (!before.contains(id))
                    window = id;
            return window != 0;
        },
        15000));
    ASSERT_TRUE(session().activateWindow(window));
    ASSERT_TRUE(session().typeText(QStringLiteral("Teh busy line")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return targetOutput.contains("TEXT:Teh busy line\n"); }, 5000));

    ScriptedResponse slow = ScriptedResponse::chatAnswer(QStringLiteral("The busy line"));
    slow.delayMs = 3000;
    server->enqueue(slow);
    const int requests = server->requestCount();
    const qsizetype from = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    ASSERT_TRUE(server->waitForRequests(requests + 1, 8000));

    const QString busy = QStringLiteral("Quillfen is still working on the last request");
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+j")));
    EXPECT_TRUE(notifications.waitForTitle(busy, 3000));
    notifications.clear();
    const auto palette = session().run(QString::fromLatin1(QUILLFEN_APP_BINARY),
                                       {QStringLiteral("--palette")}, {}, 20000);
    EXPECT_TRUE(palette.ok()) << palette.standardError.toStdString();
    EXPECT_TRUE(notifications.waitForTitle(busy, 3000));

    EXPECT_TRUE(
        QTest::qWaitFor([&] { return targetOutput.contains("TEXT:The busy line\n"); }, 8000))
        << targetOutput.toStdString();
    ASSERT_TRUE(app->waitForLog("Correction process completed", from, 8000));
    EXPECT_LT(app->log().indexOf("Command palette shown", from), 0);
    EXPECT_LT(app->log().indexOf("Capturing selected text", from), 0);
    EXPECT_EQ(server->requestCount(), requests + 1);
    target.terminate();
    target.waitForFinished(3000);
}

// The user switches to another window (Alt+Tab) while the AI answers: nothing is pasted there,
// the run's window is not taken back, the answer waits on the clipboard and a notification says
// so.
TEST_F(RunEngineE2ETest, FocusMovedDuringTheAnswerPastesNothingAndLeavesTheAnswer)
{
    NotificationMonitor notifications(session().environment());
    struct Target {
        QProcess process;
        QByteArray output;
        quint64 window = 0;
    };
    Target first;
    Target second;
    for (Target* target : {&first, &second}) {
        target->process.setProcessEnvironment(session().environment());
        QObject::connect(&target->process, &QProcess::readyReadStandardOutput,
                         [target] { target->output += target->process.readAllStandardOutput(); });
        const QList<quint64> before = session().windowsOfClass(QStringLiteral("slowpastetarget"));
        target->process.start(QString::fromLatin1(QUILLFEN_SLOW_PASTE_TARGET),
                              {QStringLiteral("0")});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (quint64 id : session().windowsOfClass(QStringLiteral("slowpastetarget")))
                    if (!before.contains(id))
                        target->window = id;
                return target->window != 0;
            },
            15000));
    }
    ASSERT_TRUE(session().activateWindow(first.window));
    ASSERT_TRUE(session().typeText(QStringLiteral("Teh moved")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.output.contains("TEXT:Teh moved\n"); }, 5000));

    ScriptedResponse slow = ScriptedResponse::chatAnswer(QStringLiteral("The moved"));
    slow.delayMs = 2000;
    server->enqueue(slow);
    const int requests = server->requestCount();
    const qsizetype from = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    ASSERT_TRUE(server->waitForRequests(requests + 1, 8000));
    ASSERT_TRUE(session().activateWindow(second.window));

    EXPECT_TRUE(
        notifications.waitForTitle(QStringLiteral("❌ Not pasted: the window changed"), 8000));
    ASSERT_TRUE(app->waitForLog("Correction process completed", from, 8000));
    EXPECT_EQ(session().activeWindow(), second.window) << "the window was taken back";
    EXPECT_EQ(session().clipboardText(), QStringLiteral("The moved"));
    QTest::qWait(300);
    EXPECT_FALSE(first.output.contains("TEXT:The moved")) << first.output.toStdString();
    EXPECT_TRUE(second.output.isEmpty()) << second.output.toStdString();
    for (Target* target : {&first, &second}) {
        target->process.terminate();
        target->process.waitForFinished(3000);
    }
}

// After a failed correction the line Quillfen selected is no longer selected: the next key the
// user types goes where the caret was, and does not replace the line.
TEST_F(RunEngineE2ETest, FailedCorrectionLeavesTheCaretWhereItWas)
{
    const QList<quint64> before = session().windowsOfClass(QStringLiteral("mousepad"));
    // An instance of its own, gone with its process.
    QProcess* mousepad =
        session().launch(QStringLiteral("mousepad"), {QStringLiteral("--disable-server")});
    quint64 editor = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (quint64 id : session().windowsOfClass(QStringLiteral("mousepad")))
                if (!before.contains(id))
                    editor = id;
            return editor != 0;
        },
        20000));
    ASSERT_TRUE(session().activateWindow(editor));
    ASSERT_TRUE(session().typeText(QStringLiteral("Teh cat sat")));
    QTest::qWait(300);

    server->enqueue(ScriptedResponse::apiError(500, QStringLiteral("The server is overloaded")));
    const qsizetype from = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    ASSERT_TRUE(app->waitForLog("Correction process completed", from, 8000))
        << app->log().mid(from).toStdString();
    EXPECT_GE(app->log().indexOf("Correction failed", from), 0);

    ASSERT_TRUE(session().typeText(QStringLiteral("X")));
    QTest::qWait(300);
    session().pressKeys(QStringLiteral("ctrl+a"));
    session().pressKeys(QStringLiteral("ctrl+c"));
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return session().clipboardText() == QStringLiteral("Teh cat satX"); }, 3000))
        << "the editor holds: " << session().clipboardText().value_or(QString()).toStdString();
    // Closed, so that the next editor opens in a window of its own rather than a tab here.
    session().terminate(mousepad);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !session().windowsOfClass(QStringLiteral("mousepad")).contains(editor); },
        5000));
}

// While a run is in progress the tray menu's first item is Cancel, and it stops the run.
TEST_F(RunEngineE2ETest, CancelFromTheTrayMenuStopsTheRun)
{
    // The tray icon is the app's window embedded in the tray host.
    QPoint iconCentre;
    const auto tree = session().run(QStringLiteral("xwininfo"),
                                    {QStringLiteral("-root"), QStringLiteral("-tree")});
    static const QRegularExpression iconLine(QStringLiteral(
        R"re(\("quillfen" "quillfen"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re"));
    for (const QByteArray& line : tree.standardOutput.split('\n')) {
        const auto match = iconLine.match(QString::fromUtf8(line));
        if (match.hasMatch() && match.captured(1) != QLatin1String("51"))
            iconCentre = QPoint(match.captured(3).toInt() + match.captured(1).toInt() / 2,
                                match.captured(4).toInt() + match.captured(2).toInt() / 2);
    }
    ASSERT_FALSE(iconCentre.isNull()) << tree.standardOutput.toStdString();

    const QList<quint64> before = session().windowsOfClass(QStringLiteral("mousepad"));
    // An instance of its own, gone with its process.
    QProcess* mousepad =
        session().launch(QStringLiteral("mousepad"), {QStringLiteral("--disable-server")});
    quint64 editor = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (quint64 id : session().windowsOfClass(QStringLiteral("mousepad")))
                if (!before.contains(id))
                    editor = id;
            return editor != 0;
        },
        20000));
    ASSERT_TRUE(session().activateWindow(editor));
    ASSERT_TRUE(session().typeText(QStringLiteral("Teh tray")));
    QTest::qWait(300);
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));

    NotificationMonitor notifications(session().environment());
    ScriptedResponse slow = ScriptedResponse::chatAnswer(QStringLiteral("PASTED"));
    slow.delayMs = 5000;
    server->enqueue(slow);
    const int requests = server->requestCount();
    const qsizetype from = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    ASSERT_TRUE(server->waitForRequests(requests + 1, 8000));

    ASSERT_TRUE(
        session()
            .run(QStringLiteral("xdotool"),
                 {QStringLiteral("mousemove"), QString::number(iconCentre.x()),
                  QString::number(iconCentre.y()), QStringLiteral("click"), QStringLiteral("3")})
            .ok());
    QTest::qWait(700);
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Down")));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Return")));
    EXPECT_TRUE(notifications.waitForTitle(QStringLiteral("Cancelled"), 5000));
    EXPECT_GE(app->log().indexOf("The user cancelled the run in progress", from), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return server->openConnectionCount() == 0; }, 3000));
    EXPECT_TRUE(QuillfenApp::userClipboardKept(session()));
    QTest::qWait(5500); // past the moment the answer would have come
    EXPECT_LT(app->log().indexOf("Text corrected!", from), 0);

    // Closed, so that the next editor opens in a window of its own.
    session().terminate(mousepad);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !session().windowsOfClass(QStringLiteral("mousepad")).contains(editor); },
        5000));
}

// Runs last: the app is gone afterwards. Quit while the AI is still answering: nothing is
// pasted, the run gives the clipboard back and the process ends.
TEST_F(RunEngineE2ETest, QuitDuringASlowAnswerPastesNothingAndExits)
{
    const quint64 editor = session().launchAndWaitForWindow(QStringLiteral("mousepad"), {},
                                                            QStringLiteral("mousepad"));
    ASSERT_NE(editor, 0u);
    ASSERT_TRUE(session().activateWindow(editor));
    ASSERT_TRUE(session().typeText(QStringLiteral("Slwo answer")));
    QTest::qWait(300);
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));

    ScriptedResponse slow = ScriptedResponse::chatAnswer(QStringLiteral("PASTED"));
    slow.delayMs = 4000;
    server->enqueue(slow);
    const int requests = server->requestCount();
    const qsizetype from = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    ASSERT_TRUE(server->waitForRequests(requests + 1, 8000));
    EXPECT_TRUE(QuillfenApp::userClipboardKept(session()));

    EXPECT_TRUE(app->stop()) << "did not exit cleanly";
    EXPECT_GE(app->log().indexOf("cancelled; the clipboard goes back", from), 0);
    EXPECT_LT(app->log().indexOf("Text corrected!", from), 0);
    QTest::qWait(4500); // past the moment the answer would have come
    session().pressKeys(QStringLiteral("ctrl+a"));
    session().pressKeys(QStringLiteral("ctrl+c"));
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return session().clipboardText() == QStringLiteral("Slwo answer"); }, 3000))
        << "the editor's text changed: "
        << session().clipboardText().value_or(QString()).toStdString();
}

} // namespace
