// The user's clipboard outlives Quillfen: after a run Quillfen owns the user's content (it put it
// back), and an X selection dies with its owner. With a clipboard manager on the desktop
// (tests/support/tools/ClipboardManager: CLIPBOARD_MANAGER, SAVE_TARGETS), quitting Quillfen,
// also in the middle of a run, hands the content over and the clipboard still holds it.
#include "support/EventLoopWait.h"
#include "support/QuillfenAppTest.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <memory>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

class ClipboardManagerE2ETest : public QuillfenAppTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(startServerForUser(QStringLiteral("sk-e2e-manager-key")));

        manager = new QProcess;
        manager->setProcessEnvironment(session().environment());
        manager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        manager->start(QStringLiteral(QUILLFEN_CLIPBOARD_MANAGER));
        ASSERT_TRUE(EventLoopWait::eventually(
            [] {
                managerOutput += manager->readAllStandardOutput();
                return managerOutput.contains("ready\n");
            },
            5000, 5));

        ASSERT_TRUE(openEditor());
    }

    static void TearDownTestSuite()
    {
        if (manager && manager->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(manager->processId()), SIGTERM);
            manager->waitForFinished(3000);
        }
        delete manager;
        manager = nullptr;
        QuillfenAppTest::TearDownTestSuite();
    }

    // An app of each test's own.
    void SetUp() override
    {
        server->clearQueue();
        ASSERT_TRUE(startApp());
        ASSERT_TRUE(session().activateWindow(editorWindow));
        ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(session().pressKeys(QStringLiteral("BackSpace")));
    }

    void TearDown() override
    {
        if (app)
            app->stop();
        managerOutput += manager->readAllStandardOutput();
        QuillfenAppTest::TearDown();
        if (HasFailure())
            std::cerr << "---- clipboard manager ----\n"
                      << managerOutput.toStdString() << std::endl;
    }

    // A correction whose answer comes after delayMs, with `keys` pressed after the line is
    // typed; returns once the request is in.
    void startCorrection(const QString& line, const QString& answer, int delayMs,
                         const QString& keys = {})
    {
        ASSERT_TRUE(session().typeText(line));
        if (!keys.isEmpty()) {
            ASSERT_TRUE(session().pressKeys(keys));
        }
        QTest::qWait(300);
        ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
        ScriptedResponse response = ScriptedResponse::chatAnswer(answer);
        response.delayMs = delayMs;
        server->enqueue(response);
        const int requests = server->requestCount();
        ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
        ASSERT_TRUE(server->waitForRequests(requests + 1, 8000));
    }

    // The clipboard manager has taken a clipboard over since `before` (a "saved N" line with
    // N > 0): what the clipboard holds now comes from it, not from an owner still alive.
    static bool managerSavedSince(qsizetype before)
    {
        return EventLoopWait::eventually(
            [before] {
                managerOutput += manager->readAllStandardOutput();
                const qsizetype at = managerOutput.indexOf("saved ", before);
                return at >= 0 && !managerOutput.mid(at).startsWith("saved 0");
            },
            3000, 5);
    }

    static inline QProcess* manager = nullptr;
    static inline QByteArray managerOutput;
};

// After a correction Quillfen owns the user's restored clipboard; `quillfen --quit` hands it to
// the clipboard manager.
TEST_F(ClipboardManagerE2ETest, ClipboardRestoredByARunOutlivesQuit)
{
    const qsizetype from = app->log().size();
    startCorrection(QStringLiteral("Teh line"), QStringLiteral("The line"), 0);
    ASSERT_TRUE(app->waitForLog("Text replaced successfully", from, 8000));
    ASSERT_TRUE(QTest::qWaitFor([] { return QuillfenApp::userClipboardKept(session()); }, 3000));

    const qsizetype saves = managerOutput.size();
    ASSERT_TRUE(
        session().run(QStringLiteral(QUILLFEN_APP_BINARY), {QStringLiteral("--quit")}).ok());
    ASSERT_TRUE(app->waitForExit(10000));
    EXPECT_TRUE(app->stop()) << "did not exit cleanly";
    EXPECT_TRUE(managerSavedSince(saves));
    EXPECT_TRUE(QuillfenApp::userClipboardKept(session()))
        << "clipboard after quit: "
        << session().clipboardText().value_or(QStringLiteral("(empty)")).toStdString();
}

// Quit (SIGTERM) while the answer is still on its way. Where the line was copied, the run gave
// the clipboard back, so Quillfen owns it, and the exit hands it to the clipboard manager. Where
// the line was read through accessibility, Quillfen never took the clipboard: its owner is still
// the user's application and nothing needs handing over.
TEST_F(ClipboardManagerE2ETest, QuitMidRunKeepsTheUsersClipboard)
{
    for (const bool lineCopied : {true, false}) {
        SCOPED_TRACE(lineCopied ? "line copied" : "line read through accessibility");
        if (app->process().state() == QProcess::NotRunning) {
            ASSERT_TRUE(startApp());
            ASSERT_TRUE(session().activateWindow(editorWindow));
            ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+a")));
            ASSERT_TRUE(session().pressKeys(QStringLiteral("BackSpace")));
        }
        // With a character selected the editor's line is not the line before the caret: the
        // line is selected and copied.
        const qsizetype from = app->log().size();
        startCorrection(QStringLiteral("Slwo answer"), QStringLiteral("PASTED"), 4000,
                        lineCopied ? QStringLiteral("shift+Left") : QString());
        EXPECT_EQ(app->log().indexOf("Line read through accessibility", from) < 0, lineCopied);
        EXPECT_TRUE(QuillfenApp::userClipboardKept(session()));

        const qsizetype saves = managerOutput.size();
        EXPECT_TRUE(app->stop()) << "did not exit cleanly";
        EXPECT_EQ(managerSavedSince(saves), lineCopied);
        EXPECT_TRUE(QuillfenApp::userClipboardKept(session()))
            << "clipboard after quit: "
            << session().clipboardText().value_or(QStringLiteral("(empty)")).toStdString();
    }
}

} // namespace
