// A prompt run on the private desktop with the real platform layer: the selection captured in
// mousepad, our own window taking the focus in between (as the command palette does), the
// answer of a local fake server replacing exactly the selection once the editor is active again.
#include "ai/APIKeyProvider.h"
#include "ai/OpenAIChatClient.h"
#include "ai/OpenAITransport.h"
#include "capture/AccessibilityManager.h"
#include "capture/ClipboardArbiter.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "correction/AutoCorrector.h"
#include "correction/CursorSpinnerManager.h"
#include "platform/fake/FakeCredentialStore.h"
#include "platform/freedesktop/AtspiAccessibilityBridge.h"
#include "platform/freedesktop/DBusNotifier.h"
#include "platform/x11/X11CursorControl.h"
#include "platform/x11/X11KeySynthesizer.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Workspace.h"
#include "support/CaptureWait.h"
#include "support/DesktopSession.h"
#include "support/FakeOpenAIServer.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

class PromptRunE2ETest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        preferences.setString(QString::fromLatin1(PreferenceKeys::apiBaseURL), server.apiRoot());
        // An instance of its own per test: a second mousepad would open a tab in the first.
        editorWindow = session().launchAndWaitForWindow(QStringLiteral("mousepad"),
                                                        {QStringLiteral("--disable-server")},
                                                        QStringLiteral("mousepad"));
        ASSERT_NE(editorWindow, 0u);
    }

    static DesktopSession& session() { return DesktopSession::process(); }

    QString editorText()
    {
        const auto frontmost = workspace.frontmostApplication();
        const auto element = frontmost ? accessibility.focusedElement(*frontmost) : nullptr;
        return element ? element->value().value_or(QString()) : QString();
    }

    QTemporaryDir dir;
    Preferences preferences{dir.filePath(QStringLiteral("quillfen.conf"))};
    FakeCredentialStore credentials;
    APIKeyProvider keys{preferences, credentials, QStringLiteral("sk-e2e-builtin-key")};
    OpenAITransport transport{preferences};
    OpenAIChatClient service{preferences, transport, keys};
    X11KeySynthesizer keySynthesizer{[p = &preferences] {
        return p->stringForKey(QString::fromLatin1(PreferenceKeys::terminalClasses))
            .value_or(QString());
    }};
    X11Pasteboard pasteboard;
    ClipboardArbiter clipboard{pasteboard};
    X11Workspace workspace;
    AtspiAccessibilityBridge accessibility;
    X11CursorControl cursor;
    DBusNotifier notifier;
    CursorSpinnerManager spinner{cursor};
    AccessibilityManager manager{workspace, accessibility, clipboard, keySynthesizer};
    AutoCorrector corrector{manager,       service,  clipboard, workspace,
                            accessibility, notifier, spinner,   preferences};
    FakeOpenAIServer server;
    quint64 editorWindow = 0;
};

TEST_F(PromptRunE2ETest, ReplacesExactlyTheCapturedSelectionAfterReactivatingTheEditor)
{
    // "wrold" selected in the middle of a line.
    ASSERT_TRUE(session().activateWindow(editorWindow));
    ASSERT_TRUE(session().typeText(QStringLiteral("Hello wrold, how are you")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return editorText() == QStringLiteral("Hello wrold, how are you"); }, 5000));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Home")));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+Right")));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Right")));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(session().pressKeys(QStringLiteral("shift+Right")));
    ASSERT_TRUE(session().setClipboardFromOtherProcess({{"text/plain", "the user's clipboard"}}));

    ASSERT_TRUE(CaptureWait::capture(manager));
    ASSERT_TRUE(manager.lastSelectedTextInfo().has_value());
    EXPECT_EQ(manager.lastSelectedTextInfo()->text, QStringLiteral("wrold"));
    ASSERT_TRUE(manager.lastSelectedTextInfo()->sourceApp.has_value());
    EXPECT_EQ(manager.lastSelectedTextInfo()->sourceApp->windowId, editorWindow);

    // Our own window takes the focus, as the palette does.
    QLineEdit palette;
    palette.setWindowTitle(QStringLiteral("palette"));
    palette.show();
    palette.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.isOwnApplicationFrontmost(); }, 5000));

    server.enqueue(ScriptedResponse::chatAnswer(QStringLiteral("world")));
    QSignalSpy finished(&corrector, &AutoCorrector::autoCorrectorDidFinishProcessing);
    QElapsedTimer run;
    run.start();
    corrector.processWithCustomPrompt(QStringLiteral("Fix the spelling."),
                                      QStringLiteral("Fix Grammar"));
    ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    // Reading the context while our own window is frontmost must not stall on our own
    // accessibility tree (that hung for the bus timeout, ~15 s).
    EXPECT_LT(run.elapsed(), 8000);

    ASSERT_EQ(server.requestCount(), 1);
    const QJsonArray messages =
        server.requests().first().json().value(QStringLiteral("messages")).toArray();
    EXPECT_EQ(messages.at(0).toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("Fix the spelling."));
    EXPECT_EQ(messages.at(1).toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("wrold"));

    EXPECT_EQ(session().activeWindow(), editorWindow);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return editorText() == QStringLiteral("Hello world, how are you"); }, 5000))
        << editorText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return session().clipboardText() == QStringLiteral("the user's clipboard"); }, 5000))
        << session().clipboardText().value_or(QString()).toStdString();
}

// The run owns what it captured: while the AI answers, the user selects text in another editor
// and something captures it (a palette or a prompt shortcut would). The answer goes to the window
// its text came from, never to the other editor. (There GTK has dropped the selection meanwhile,
// since the other editor took the primary selection: the run finds it gone, pastes nothing, and
// leaves the answer on the clipboard.)
TEST_F(PromptRunE2ETest, AnswerGoesToItsOwnWindowAfterAnotherWindowWasCaptured)
{
    ASSERT_TRUE(session().activateWindow(editorWindow));
    ASSERT_TRUE(session().typeText(QStringLiteral("Teh first")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editorText() == QStringLiteral("Teh first"); }, 5000));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(CaptureWait::capture(manager));
    ASSERT_EQ(manager.lastSelectedTextInfo()->text, QStringLiteral("Teh first"));

    ScriptedResponse slow = ScriptedResponse::chatAnswer(QStringLiteral("The first"));
    slow.delayMs = 2500;
    server.enqueue(slow);
    QSignalSpy finished(&corrector, &AutoCorrector::autoCorrectorDidFinishProcessing);
    corrector.processWithCustomPrompt(QStringLiteral("Fix the spelling."),
                                      QStringLiteral("Fix Grammar"));
    ASSERT_TRUE(server.waitForRequests(1, 5000));

    const quint64 other = session().launchAndWaitForWindow(QStringLiteral("mousepad"),
                                                           {QStringLiteral("--disable-server")},
                                                           QStringLiteral("mousepad"));
    ASSERT_NE(other, 0u);
    ASSERT_TRUE(session().activateWindow(other));
    ASSERT_TRUE(session().typeText(QStringLiteral("Other words")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return editorText() == QStringLiteral("Other words"); }, 5000));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(CaptureWait::capture(manager));
    ASSERT_EQ(manager.lastSelectedTextInfo()->sourceApp->windowId, other);

    ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    EXPECT_EQ(session().activeWindow(), editorWindow);
    EXPECT_EQ(editorText(), QStringLiteral("Teh first"));
    EXPECT_EQ(session().clipboardText(), QStringLiteral("The first"));
    ASSERT_TRUE(session().activateWindow(other));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return editorText() == QStringLiteral("Other words"); }, 5000))
        << "the other editor was changed: " << editorText().toStdString();
}

} // namespace
