// The real quillfen binary on the private desktop: Alt+S in a real editor, answered by a local
// fake OpenAI-compatible server, with the user's key in the desktop's Secret Service.
#include "support/QuillfenAppTest.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

const QString testKey = QStringLiteral("sk-e2e-0123456789abcdef");

class CorrectionAppE2ETest : public QuillfenAppTest {
protected:
    static void SetUpTestSuite()
    {
        // A user who went through the onboarding before, with their own key stored the way the
        // README tells users to.
        ASSERT_TRUE(startServerForUser(testKey));
        ASSERT_TRUE(openEditor());
        watchNotifications();
        ASSERT_TRUE(startApp());
        ASSERT_TRUE(app->log().contains("Hotkey registered: Alt+S")) << app->log().toStdString();
    }

    static void TearDownTestSuite()
    {
        if (app && app->process().state() != QProcess::NotRunning) {
            EXPECT_TRUE(app->stop()) << "did not exit cleanly";
            EXPECT_TRUE(app->log().contains("Quillfen stopped")) << app->log().toStdString();
        }
        // In a sanitizer build the app's reports of memory and undefined-behaviour errors fail
        // the test (QuillfenApp::stop()).
        QuillfenAppTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        ASSERT_TRUE(session().activateWindow(editorWindow));
        server->clearQueue();
        monitor->clear();
    }

    // Another application owns the clipboard with text and an image, as a user's clipboard would.
    static void setUserClipboard() { ASSERT_TRUE(QuillfenApp::setUserClipboard(session())); }

    static void expectUserClipboardKept()
    {
        EXPECT_TRUE(QuillfenApp::userClipboardKept(session()))
            << session().clipboardText().value_or(QString()).toStdString();
    }

    static bool waitForLog(const QByteArray& line, qsizetype from, int timeoutMs)
    {
        return app->waitForLog(line, from, timeoutMs);
    }
};

// The spinner is the app's only 51x51 window.
bool spinnerVisible()
{
    const auto result = DesktopSession::process().run(
        QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    for (const QByteArray& line : result.standardOutput.split('\n')) {
        if (line.contains("\"quillfen\"") && line.contains(" 51x51+"))
            return true;
    }
    return false;
}

TEST_F(CorrectionAppE2ETest, AltSCorrectsTheLineAndKeepsTheUsersClipboard)
{
    ASSERT_TRUE(replaceEditorText(QStringLiteral("Teh cat sat on teh mat")));
    setUserClipboard();
    server->enqueue(ScriptedResponse::chatAnswer(QStringLiteral("The cat sat on the mat")));
    const int requestsBefore = server->requestCount();

    // Started before the press, so it can only overstate how long the spinner stayed.
    QElapsedTimer sincePress;
    sincePress.start();
    ASSERT_TRUE(DesktopSession::process().pressKeys(QStringLiteral("alt+s")));

    // The spinner shows while the run is under way and stays for at least a second.
    ASSERT_TRUE(QTest::qWaitFor(spinnerVisible, 3000));
    const QString shots = QString::fromLatin1(QUILLFEN_BINARY_DIR) + QStringLiteral("/e2e-shots");
    QDir().mkpath(shots);
    DesktopSession::process().screenshot(shots + QStringLiteral("/spinner.png"));
    ASSERT_TRUE(QTest::qWaitFor([] { return !spinnerVisible(); }, 5000));
    EXPECT_GE(sincePress.elapsed(), 1000);

    ASSERT_TRUE(server->waitForRequests(requestsBefore + 1, 5000));
    const RecordedRequest request = server->requests().last();
    EXPECT_EQ(request.header("Authorization"), "Bearer " + testKey.toUtf8());
    const QJsonArray messages = request.json().value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(1).toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("Teh cat sat on teh mat"));

    EXPECT_TRUE(QTest::qWaitFor(
        [] { return editorText() == QStringLiteral("The cat sat on the mat"); }, 5000))
        << editorText().toStdString();

    ASSERT_TRUE(monitor->waitForTitle(QStringLiteral("✅ Text corrected!"), 3000));
    DesktopSession::process().screenshot(shots + QStringLiteral("/notification.png"));
    const NotificationCall shown = *monitor->notifyWithTitle(QStringLiteral("✅ Text corrected!"));
    // Every notification is closed about two seconds after it was sent.
    const auto closedAboutTwoSecondsLater = [&] {
        for (const auto& call : monitor->calls()) {
            const double after = call.time - shown.time;
            if (call.member == QLatin1String("CloseNotification") && after >= 1.8 && after < 3.0)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(closedAboutTwoSecondsLater, 5000));

    expectUserClipboardKept();
}

// Mousepad tells the line before its caret through accessibility: the run selects nothing and
// leaves the user's clipboard alone while the AI answers (its owner is asked for nothing and
// keeps it); only the paste saves it, and gives it back.
TEST_F(CorrectionAppE2ETest, AltSInAnAccessibleEditorLeavesTheClipboardAloneUntilThePaste)
{
    DesktopSession& session = DesktopSession::process();
    ASSERT_TRUE(replaceEditorText(QStringLiteral("Teh clipboard stays")));
    QProcess owner;
    owner.setProcessEnvironment(session.environment());
    QByteArray ownerOutput;
    QObject::connect(&owner, &QProcess::readyReadStandardOutput,
                     [&] { ownerOutput += owner.readAllStandardOutput(); });
    owner.start(
        QString::fromLatin1(QUILLFEN_RAW_CLIPBOARD_OWNER),
        {QStringLiteral("--text"), QStringLiteral("the user's words"), QStringLiteral("--report")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ownerOutput.contains("ready\n"); }, 5000));
    ownerOutput.clear();

    ScriptedResponse slow = ScriptedResponse::chatAnswer(QStringLiteral("The clipboard stays"));
    slow.delayMs = 1500;
    server->enqueue(slow);
    const int requestsBefore = server->requestCount();
    const qsizetype logFrom = app->log().size();
    ASSERT_TRUE(session.pressKeys(QStringLiteral("alt+s")));
    ASSERT_TRUE(server->waitForRequests(requestsBefore + 1, 5000));
    const QJsonArray messages =
        server->requests().last().json().value(QStringLiteral("messages")).toArray();
    EXPECT_EQ(messages.last().toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("Teh clipboard stays"));

    QTest::qWait(700); // the AI is still answering
    EXPECT_GE(app->log().indexOf("Line read through accessibility (no copy)", logFrom), 0);
    EXPECT_EQ(owner.state(), QProcess::Running) << "the user's clipboard was taken";
    EXPECT_TRUE(ownerOutput.isEmpty())
        << "asked while the AI answered: " << ownerOutput.toStdString();
    EXPECT_EQ(editorSelection(), QString()) << "the line was selected before the answer";

    EXPECT_TRUE(
        QTest::qWaitFor([] { return editorText() == QStringLiteral("The clipboard stays"); }, 8000))
        << editorText().toStdString();
    ASSERT_TRUE(waitForLog("Correction process completed", logFrom, 5000));
    EXPECT_TRUE(ownerOutput.contains("asked TARGETS")) << "the paste saves the clipboard first";
    EXPECT_EQ(session.clipboardText(), QStringLiteral("the user's words"));
    EXPECT_EQ(app->log().indexOf("Copying selected text", logFrom), -1);
    if (owner.state() != QProcess::NotRunning) {
        owner.terminate();
        owner.waitForFinished(3000);
    }
}

TEST_F(CorrectionAppE2ETest, TheSameTextAgainIsCorrectedFromTheCache)
{
    server->enqueue(ScriptedResponse::chatAnswer(QStringLiteral("The dog ran")));
    ASSERT_TRUE(replaceEditorText(QStringLiteral("Teh dog rna")));
    const qsizetype logFrom = app->log().size();
    ASSERT_TRUE(DesktopSession::process().pressKeys(QStringLiteral("alt+s")));
    ASSERT_TRUE(
        QTest::qWaitFor([] { return editorText() == QStringLiteral("The dog ran"); }, 8000));
    ASSERT_TRUE(waitForLog("Correction process completed", logFrom, 5000));
    const int requestsAfterFirst = server->requestCount();

    ASSERT_TRUE(replaceEditorText(QStringLiteral("Teh dog rna")));
    setUserClipboard();
    const qsizetype secondFrom = app->log().size();
    ASSERT_TRUE(DesktopSession::process().pressKeys(QStringLiteral("alt+s")));
    EXPECT_TRUE(QTest::qWaitFor([] { return editorText() == QStringLiteral("The dog ran"); }, 8000))
        << editorText().toStdString();
    ASSERT_TRUE(waitForLog("Correction process completed", secondFrom, 5000));
    EXPECT_EQ(server->requestCount(), requestsAfterFirst);
    EXPECT_GE(app->log().indexOf("Found cached correction", secondFrom), 0);
    expectUserClipboardKept();
}

TEST_F(CorrectionAppE2ETest, AServerErrorLeavesTextAndClipboardAndSaysWhy)
{
    ASSERT_TRUE(replaceEditorText(QStringLiteral("Thsi text stays")));
    setUserClipboard();
    server->enqueue(ScriptedResponse::apiError(404, QStringLiteral("The model was retired")));
    const qsizetype logFrom = app->log().size();
    ASSERT_TRUE(DesktopSession::process().pressKeys(QStringLiteral("alt+s")));

    ASSERT_TRUE(monitor->waitForTitle(QStringLiteral("❌ Correction failed"), 8000));
    const NotificationCall failed =
        *monitor->notifyWithTitle(QStringLiteral("❌ Correction failed"));
    ASSERT_GE(failed.strings.size(), 4);
    EXPECT_TRUE(failed.strings.at(3).contains(QStringLiteral("The model was retired")))
        << failed.strings.at(3).toStdString();
    ASSERT_TRUE(waitForLog("Correction process completed", logFrom, 5000));

    // The line was read through accessibility: nothing was selected, the text is unchanged.
    EXPECT_EQ(editorText(), QStringLiteral("Thsi text stays"));
    EXPECT_EQ(editorSelection(), QString());
    expectUserClipboardKept();
}

TEST_F(CorrectionAppE2ETest, ASecondAltSDuringARunChangesNothing)
{
    ASSERT_TRUE(replaceEditorText(QStringLiteral("Wrold peace")));
    ScriptedResponse slow = ScriptedResponse::chatAnswer(QStringLiteral("World peace"));
    slow.delayMs = 1500;
    server->enqueue(slow);
    const int requestsBefore = server->requestCount();
    const qsizetype logFrom = app->log().size();

    ASSERT_TRUE(DesktopSession::process().pressKeys(QStringLiteral("alt+s")));
    ASSERT_TRUE(server->waitForRequests(requestsBefore + 1, 5000));
    ASSERT_TRUE(DesktopSession::process().pressKeys(QStringLiteral("alt+s")));

    ASSERT_TRUE(waitForLog("Correction process completed", logFrom, 8000));
    EXPECT_GE(app->log().indexOf("Already processing a correction", logFrom), 0);
    EXPECT_EQ(server->requestCount(), requestsBefore + 1);
    EXPECT_EQ(editorText(), QStringLiteral("World peace"));
}

TEST_F(CorrectionAppE2ETest, AltSInATerminalDoesNotInterruptTheRunningProgram)
{
    DesktopSession& session = DesktopSession::process();
    QProcess* terminal =
        session.launch(QStringLiteral("xterm"),
                       {QStringLiteral("-class"), QStringLiteral("xterm"), QStringLiteral("-e"),
                        QStringLiteral("sleep"), QStringLiteral("100")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !session.windowsOfClass(QStringLiteral("xterm")).isEmpty(); }, 15000));
    const quint64 window = session.windowsOfClass(QStringLiteral("xterm")).first();
    ASSERT_TRUE(session.activateWindow(window));
    const qsizetype logFrom = app->log().size();
    ASSERT_TRUE(session.pressKeys(QStringLiteral("alt+s")));
    ASSERT_TRUE(waitForLog("Correction process completed", logFrom, 8000));
    EXPECT_EQ(app->log().indexOf("Line read through accessibility", logFrom), -1)
        << "a terminal's line is not read through accessibility";
    QTest::qWait(500);
    EXPECT_EQ(terminal->state(), QProcess::Running) << "the terminal's sleep was interrupted";
    session.terminate(terminal);
}

// Runs last: the app is gone afterwards.
TEST_F(CorrectionAppE2ETest, QuitFromTheTrayMenuUnregistersTheShortcutsAndExits)
{
    DesktopSession& session = DesktopSession::process();
    // The tray icon is the app's window embedded in the tray host.
    QPoint iconCentre;
    const auto tree =
        session.run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    static const QRegularExpression iconLine(QStringLiteral(
        R"re(\("quillfen" "quillfen"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re"));
    for (const QByteArray& line : tree.standardOutput.split('\n')) {
        const auto match = iconLine.match(QString::fromUtf8(line));
        if (match.hasMatch() && match.captured(1) != QLatin1String("51")) {
            iconCentre = QPoint(match.captured(3).toInt() + match.captured(1).toInt() / 2,
                                match.captured(4).toInt() + match.captured(2).toInt() / 2);
        }
    }
    ASSERT_FALSE(iconCentre.isNull()) << tree.standardOutput.toStdString();

    const qsizetype logFrom = app->log().size();
    ASSERT_TRUE(
        session
            .run(QStringLiteral("xdotool"),
                 {QStringLiteral("mousemove"), QString::number(iconCentre.x()),
                  QString::number(iconCentre.y()), QStringLiteral("click"), QStringLiteral("3")})
            .ok());
    QTest::qWait(700);
    // "Quit Quillfen" is the menu's last item.
    ASSERT_TRUE(session.pressKeys(QStringLiteral("Up")));
    ASSERT_TRUE(session.pressKeys(QStringLiteral("Return")));

    ASSERT_TRUE(
        QTest::qWaitFor([] { return app->process().state() == QProcess::NotRunning; }, 10000))
        << app->log().toStdString();
    EXPECT_EQ(app->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->process().exitCode(), 0);
    const qsizetype unregistered = app->log().indexOf("Alt + S hotkey unregistered", logFrom);
    const qsizetype stopped = app->log().indexOf("Quillfen stopped", logFrom);
    EXPECT_GE(unregistered, 0);
    EXPECT_GT(stopped, unregistered);
}

} // namespace
