// The run engine of the real quillfen binary where other applications make it hard: a clipboard
// manager that fetches every new clipboard, a target that asks for a paste late, terminals
// (a hand-written list of terminal classes, answers with line breaks), and cancelling or
// quitting mid-run.
#include "support/EventLoopWait.h"
#include "support/NotificationMonitor.h"
#include "support/QuillfenAppTest.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

class RunEngineE2ETest : public QuillfenAppTest {
protected:
    static void SetUpTestSuite()
    {
        files = new QTemporaryDir;
        // Written by hand, with a comma list as the README shows it: "someterm, XTerm" makes
        // xterm a terminal whose clipboard keys are Ctrl+Shift+C/V.
        ASSERT_TRUE(startServerForUser(QStringLiteral("sk-e2e-engine-key"),
                                       "quillfen_terminal_classes=someterm, XTerm\n"));
        ASSERT_TRUE(startApp());
    }

    static void TearDownTestSuite()
    {
        QuillfenAppTest::TearDownTestSuite();
        delete files;
        files = nullptr;
    }

    void SetUp() override { server->clearQueue(); }

    // A program of the desktop in a new window of its own.
    struct OwnWindow {
        QString windowClass;
        QProcess* process = nullptr;
        quint64 window = 0;
    };

    // The window of `windowClass` that was not among `before`, once it shows; 0 if none does.
    static quint64 newWindow(const QString& windowClass, const QList<quint64>& before,
                             int timeoutMs)
    {
        quint64 window = 0;
        const bool shown = QTest::qWaitFor(
            [&] {
                for (quint64 id : session().windowsOfClass(windowClass))
                    if (!before.contains(id))
                        window = id;
                return window != 0;
            },
            timeoutMs);
        return shown ? window : 0;
    }

    // Launches `program` and activates the new window of `windowClass` it shows.
    static ::testing::AssertionResult openWindow(OwnWindow& opened, const QString& program,
                                                 const QStringList& arguments,
                                                 const QString& windowClass, int timeoutMs)
    {
        opened.windowClass = windowClass;
        const QList<quint64> before = session().windowsOfClass(windowClass);
        opened.process = session().launch(program, arguments);
        opened.window = newWindow(windowClass, before, timeoutMs);
        if (opened.window == 0)
            return ::testing::AssertionFailure() << program.toStdString() << " showed no window";
        if (!session().activateWindow(opened.window))
            return ::testing::AssertionFailure()
                   << "the window of " << program.toStdString() << " was not activated";
        return ::testing::AssertionSuccess();
    }

    // Ends the program and waits until its window is gone.
    static bool closeWindow(const OwnWindow& opened)
    {
        session().terminate(opened.process);
        return QTest::qWaitFor(
            [&] { return !session().windowsOfClass(opened.windowClass).contains(opened.window); },
            5000);
    }

    // xterm (with `options`) running `command`, in a new window of `windowClass`, active.
    static ::testing::AssertionResult openTerminal(OwnWindow& terminal, const QStringList& options,
                                                   const QString& windowClass,
                                                   const QString& command)
    {
        const auto opened =
            openWindow(terminal, QStringLiteral("xterm"),
                       options + QStringList{QStringLiteral("-geometry"),
                                             QStringLiteral("60x8+40+40"), QStringLiteral("-e"),
                                             QStringLiteral("sh"), QStringLiteral("-c"), command},
                       windowClass, 15000);
        QTest::qWait(300);
        return opened;
    }

    // xterm with the clipboard keys users bind (it has none of its own), running `command`.
    static ::testing::AssertionResult openTerminal(OwnWindow& terminal, const QString& command)
    {
        const QString translations =
            QStringLiteral("XTerm*VT100.Translations: #override \\n"
                           "Ctrl Shift <Key>C: copy-selection(CLIPBOARD) \\n"
                           "Ctrl Shift <Key>V: insert-selection(CLIPBOARD)");
        return openTerminal(terminal, {QStringLiteral("-xrm"), translations},
                            QStringLiteral("XTerm"), command);
    }

    // Selects line `row` (from 0) of the terminal with a triple click, as a user would.
    static void selectTerminalLine(const OwnWindow& terminal, int row)
    {
        ASSERT_TRUE(session()
                        .run(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QStringLiteral("--window"),
                              QString::number(terminal.window), QStringLiteral("20"),
                              QString::number(8 + row * 13), QStringLiteral("click"),
                              QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("1")})
                        .ok());
        QTest::qWait(200);
    }

    // A mousepad instance of its own (gone with its process), active, with `line` typed in.
    static ::testing::AssertionResult openOwnEditor(OwnWindow& editor, const QString& line)
    {
        const auto opened =
            openWindow(editor, QStringLiteral("mousepad"), {QStringLiteral("--disable-server")},
                       QStringLiteral("mousepad"), 20000);
        if (!opened)
            return opened;
        if (!session().typeText(line))
            return ::testing::AssertionFailure() << "the line was not typed";
        QTest::qWait(300);
        return ::testing::AssertionSuccess();
    }

    // The slow paste target tool in a window of its own: it fetches a paste only a while after
    // the paste key and prints "TEXT:<its text>" whenever its text changes. Ended with the test.
    struct PasteTarget {
        QByteArray output;
        quint64 window = 0;
        QProcess process; // last, so that it ends before what its output goes to

        ~PasteTarget()
        {
            process.terminate();
            process.waitForFinished(3000);
        }

        // Waits until the target's text is `text`.
        bool waitForText(const QString& text, int timeoutMs)
        {
            const QByteArray line = "TEXT:" + text.toUtf8() + '\n';
            return QTest::qWaitFor([&] { return output.contains(line); }, timeoutMs);
        }
    };

    // Starts a target that fetches a paste `pasteDelayMs` after the paste key, and waits for its
    // window.
    static ::testing::AssertionResult openPasteTarget(PasteTarget& target, int pasteDelayMs)
    {
        target.process.setProcessEnvironment(session().environment());
        QObject::connect(&target.process, &QProcess::readyReadStandardOutput,
                         [&target] { target.output += target.process.readAllStandardOutput(); });
        const QList<quint64> before = session().windowsOfClass(QStringLiteral("slowpastetarget"));
        target.process.start(QString::fromLatin1(QUILLFEN_SLOW_PASTE_TARGET),
                             {QString::number(pasteDelayMs)});
        target.window = newWindow(QStringLiteral("slowpastetarget"), before, 15000);
        if (target.window == 0)
            return ::testing::AssertionFailure() << "the slow paste target showed no window";
        return ::testing::AssertionSuccess();
    }

    // Activates the target and types `line` into it; returns once the target has it.
    static ::testing::AssertionResult typeInto(PasteTarget& target, const QString& line)
    {
        if (!session().activateWindow(target.window))
            return ::testing::AssertionFailure() << "the slow paste target was not activated";
        if (!session().typeText(line))
            return ::testing::AssertionFailure() << "the line was not typed";
        if (!target.waitForText(line, 5000))
            return ::testing::AssertionFailure()
                   << "the slow paste target has: " << target.output.toStdString();
        return ::testing::AssertionSuccess();
    }

    static QString lastUserText(const RecordedRequest& request)
    {
        const QJsonArray messages = request.json().value(QStringLiteral("messages")).toArray();
        return messages.last().toObject().value(QStringLiteral("content")).toString();
    }

    static inline QTemporaryDir* files = nullptr;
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

    PasteTarget target;
    ASSERT_TRUE(openPasteTarget(target, 500));
    ASSERT_TRUE(typeInto(target, QStringLiteral("Teh dgo barks")));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    QTest::qWait(300); // the manager has taken its copy of the user's clipboard

    server->enqueue(ScriptedResponse::chatAnswer(QStringLiteral("The dog barks")));
    const qsizetype from = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));

    EXPECT_TRUE(target.waitForText(QStringLiteral("The dog barks"), 8000))
        << target.output.toStdString();
    ASSERT_TRUE(app->waitForLog("Correction process completed", from, 8000));
    EXPECT_GE(app->log().indexOf("Text corrected!", from), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return QuillfenApp::userClipboardKept(session()); }, 3000))
        << session().clipboardText().value_or(QStringLiteral("(none)")).toStdString();

    session().run(QStringLiteral("copyq"), {QStringLiteral("exit")});
    session().terminate(manager);
}

// The hand-written "someterm, XTerm" list is honoured: the palette's copy in xterm is
// Ctrl+Shift+C, so the terminal's selection reaches the AI (with plain Ctrl+C nothing would be
// copied, and the terminal's program would be interrupted). A terminal's screen is never replaced:
// the result, a command with a line break here, stays on the clipboard and nothing runs.
TEST_F(RunEngineE2ETest, PromptOnATerminalsSelectionCopiesWithItsChordAndRunsNothing)
{
    NotificationMonitor notifications(session().environment());
    const QString touched = files->filePath(QStringLiteral("touched"));
    OwnWindow terminal;
    ASSERT_TRUE(openTerminal(terminal, QStringLiteral("echo terminal-words; exec sh -i")));
    selectTerminalLine(terminal, 0);
    const QString answer = QStringLiteral("touch '%1'\n").arg(touched);
    server->enqueue(ScriptedResponse::chatAnswer(answer));
    const int requests = server->requestCount();
    const qsizetype from = app->log().size();

    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+j")));
    ASSERT_TRUE(app->waitForLog("Command palette shown", from, 8000)) << app->log().toStdString();
    QTest::qWait(200);
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Return")));

    ASSERT_TRUE(server->waitForRequests(requests + 1, 8000)) << app->log().toStdString();
    EXPECT_EQ(lastUserText(server->requests().last()), QStringLiteral("terminal-words"));
    EXPECT_TRUE(notifications.waitForTitle(QStringLiteral("❌ Not replaced in a terminal"), 8000));
    ASSERT_TRUE(app->waitForLog("Correction process completed", from, 8000));
    EXPECT_EQ(session().clipboardText(), answer);
    QTest::qWait(700);
    EXPECT_FALSE(QFile::exists(touched)) << "the answer ran as a command";
    EXPECT_EQ(terminal.process->state(), QProcess::Running)
        << "the terminal's program was interrupted";
    session().terminate(terminal.process);
}

// `quillfen --cancel` while the AI is still answering: the request is aborted (its connection
// closes), nothing is pasted, the user's clipboard is theirs, and a notification says so.
TEST_F(RunEngineE2ETest, CancelDuringASlowAnswerPastesNothing)
{
    NotificationMonitor notifications(session().environment());
    PasteTarget target;
    ASSERT_TRUE(openPasteTarget(target, 0));
    ASSERT_TRUE(typeInto(target, QStringLiteral("Slwo answer")));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));

    RunStart run;
    ASSERT_TRUE(requestCorrection(QStringLiteral("PASTED"), 5000, &run));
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
    EXPECT_FALSE(target.output.contains("PASTED")) << target.output.toStdString();
    EXPECT_LT(app->log().indexOf("Text corrected!", run.logFrom), 0);
    EXPECT_TRUE(QuillfenApp::userClipboardKept(session()));

    // Nothing to cancel now: said so, and not an error.
    const auto idle = session().run(QString::fromLatin1(QUILLFEN_APP_BINARY),
                                    {QStringLiteral("--cancel")}, {}, 20000);
    EXPECT_TRUE(idle.ok());
    EXPECT_TRUE(
        idle.standardOutput.contains("No correction, prompt or transcription is in progress"));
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
    OwnWindow terminal;
    ASSERT_TRUE(openTerminal(terminal,
                             {QStringLiteral("-name"), QStringLiteral("unlisted"),
                              QStringLiteral("-class"), QStringLiteral("Unlisted")},
                             QStringLiteral("Unlisted"), command));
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
    EXPECT_EQ(terminal.process->state(), QProcess::Running);
    session().terminate(terminal.process);
}

// While a run waits for its answer, Alt+J and `quillfen --palette` are refused where the user
// sees it: nothing captures or types into the run's window, and the answer lands where its text
// came from.
TEST_F(RunEngineE2ETest, ShortcutsDuringARunAreRefusedWithANotification)
{
    NotificationMonitor notifications(session().environment());
    PasteTarget target;
    ASSERT_TRUE(openPasteTarget(target, 0));
    ASSERT_TRUE(typeInto(target, QStringLiteral("Teh busy line")));

    RunStart run;
    ASSERT_TRUE(requestCorrection(QStringLiteral("The busy line"), 3000, &run));

    const QString busy = QStringLiteral("Quillfen is still working on the last request");
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+j")));
    EXPECT_TRUE(notifications.waitForTitle(busy, 3000));
    notifications.clear();
    const auto palette = session().run(QString::fromLatin1(QUILLFEN_APP_BINARY),
                                       {QStringLiteral("--palette")}, {}, 20000);
    EXPECT_TRUE(palette.ok()) << palette.standardError.toStdString();
    EXPECT_TRUE(notifications.waitForTitle(busy, 3000));

    EXPECT_TRUE(target.waitForText(QStringLiteral("The busy line"), 8000))
        << target.output.toStdString();
    ASSERT_TRUE(app->waitForLog("Correction process completed", run.logFrom, 8000));
    EXPECT_LT(app->log().indexOf("Command palette shown", run.logFrom), 0);
    EXPECT_LT(app->log().indexOf("Capturing selected text", run.logFrom), 0);
    EXPECT_EQ(server->requestCount(), run.requests + 1);
}

// The user switches to another window (Alt+Tab) while the AI answers: nothing is pasted there,
// the run's window is not taken back, the answer waits on the clipboard and a notification says
// so.
TEST_F(RunEngineE2ETest, FocusMovedDuringTheAnswerPastesNothingAndLeavesTheAnswer)
{
    NotificationMonitor notifications(session().environment());
    PasteTarget first;
    PasteTarget second;
    ASSERT_TRUE(openPasteTarget(first, 0));
    ASSERT_TRUE(openPasteTarget(second, 0));
    ASSERT_TRUE(typeInto(first, QStringLiteral("Teh moved")));

    RunStart run;
    ASSERT_TRUE(requestCorrection(QStringLiteral("The moved"), 2000, &run));
    ASSERT_TRUE(session().activateWindow(second.window));

    EXPECT_TRUE(
        notifications.waitForTitle(QStringLiteral("❌ Not pasted: the window changed"), 8000));
    ASSERT_TRUE(app->waitForLog("Correction process completed", run.logFrom, 8000));
    EXPECT_EQ(session().activeWindow(), second.window) << "the window was taken back";
    EXPECT_EQ(session().clipboardText(), QStringLiteral("The moved"));
    QTest::qWait(300);
    EXPECT_FALSE(first.output.contains("TEXT:The moved")) << first.output.toStdString();
    EXPECT_TRUE(second.output.isEmpty()) << second.output.toStdString();
}

// After a failed correction the line Quillfen selected is no longer selected: the next key the
// user types goes where the caret was, and does not replace the line.
TEST_F(RunEngineE2ETest, FailedCorrectionLeavesTheCaretWhereItWas)
{
    OwnWindow editor;
    ASSERT_TRUE(openOwnEditor(editor, QStringLiteral("Teh cat sat")));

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
    EXPECT_TRUE(closeWindow(editor));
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

    OwnWindow editor;
    ASSERT_TRUE(openOwnEditor(editor, QStringLiteral("Teh tray")));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));

    NotificationMonitor notifications(session().environment());
    RunStart run;
    ASSERT_TRUE(requestCorrection(QStringLiteral("PASTED"), 5000, &run));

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
    EXPECT_GE(app->log().indexOf("The user cancelled the run in progress", run.logFrom), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return server->openConnectionCount() == 0; }, 3000));
    EXPECT_TRUE(QuillfenApp::userClipboardKept(session()));
    QTest::qWait(5500); // past the moment the answer would have come
    EXPECT_LT(app->log().indexOf("Text corrected!", run.logFrom), 0);

    // Closed, so that the next editor opens in a window of its own.
    EXPECT_TRUE(closeWindow(editor));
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

    RunStart run;
    ASSERT_TRUE(requestCorrection(QStringLiteral("PASTED"), 4000, &run));
    EXPECT_TRUE(QuillfenApp::userClipboardKept(session()));

    EXPECT_TRUE(app->stop()) << "did not exit cleanly";
    EXPECT_GE(app->log().indexOf("cancelled; the clipboard goes back", run.logFrom), 0);
    EXPECT_LT(app->log().indexOf("Text corrected!", run.logFrom), 0);
    QTest::qWait(4500); // past the moment the answer would have come
    session().pressKeys(QStringLiteral("ctrl+a"));
    session().pressKeys(QStringLiteral("ctrl+c"));
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return session().clipboardText() == QStringLiteral("Slwo answer"); }, 3000))
        << "the editor's text changed: "
        << session().clipboardText().value_or(QString()).toStdString();
}

} // namespace
