// The prompt editor's shortcut recorder in the real quillfen binary on the private desktop: it
// records Alt+S although Quillfen itself holds Alt+S as a global shortcut, gives the keyboard
// back afterwards, and a shortcut recorded for a prompt works in another application once it
// has been registered (about half a second later).
#include "prompts/PromptManager.h"
#include "support/AccessibleUi.h"
#include "support/QuillfenAppTest.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

class PromptEditorE2ETest : public QuillfenAppTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(startServerForUser(QStringLiteral("sk-e2e-editor-key")));
        ASSERT_TRUE(openEditor());
        ASSERT_TRUE(startApp());
    }

    static QString promptsFile()
    {
        return session().environment().value(QStringLiteral("XDG_CONFIG_HOME")) +
               QStringLiteral("/quillfen/prompts.json");
    }

    // The stored shortcut of the prompt titled `title`, as the file on disk has it.
    static std::optional<KeyboardShortcutDescriptor> storedShortcut(const QString& title)
    {
        QFile file(promptsFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const auto prompts = PromptManager::decodePromptList(file.readAll());
        if (!prompts)
            return std::nullopt;
        for (const Prompt& prompt : *prompts)
            if (prompt.title == title)
                return prompt.hotkey;
        return std::nullopt;
    }

    // Opens the prompt editor from the palette's "Edit Prompts" row, as a user would (also what
    // brings an open one back to the front).
    static void openPromptEditor()
    {
        ASSERT_TRUE(session().activateWindow(editorWindow));
        ASSERT_TRUE(QTest::qWaitFor([] { return session().activeWindow() == editorWindow; }, 5000));
        const qsizetype from = app->log().size();
        ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+j")));
        ASSERT_TRUE(app->waitForLog("Alt + J pressed", from, 5000));
        QTest::qWait(300);
        ASSERT_TRUE(session().typeText(QStringLiteral("edit prompts")));
        ASSERT_TRUE(session().pressKeys(QStringLiteral("Return")));
        // Every show reloads the prompts file (picks up edits made by hand).
        ASSERT_TRUE(app->waitForLog("prompts from", from, 5000));
        QTest::qWait(200);
    }

    // Clicks the recorder of the prompt shown in the editor and waits until our own global
    // shortcuts rest, so the next keys reach the recorder.
    static void startRecording()
    {
        const qsizetype from = app->log().size();
        // The control sits at the right end; a conflict text may stand to its left.
        ASSERT_TRUE(AccessibleUi::click(session(), QStringLiteral("quillfen"),
                                        QStringLiteral("Global hotkey"), {0.9, 0.5}));
        ASSERT_TRUE(app->waitForLog("Alt + S hotkey unregistered", from, 5000));
    }
};

TEST_F(PromptEditorE2ETest, RecorderTakesAltSFromOurOwnShortcutAndGivesTheKeyboardBack)
{
    openPromptEditor();
    // The editor opens on the first prompt.
    const QString title = PromptManager::defaultPrompts().first().title;
    ASSERT_FALSE(storedShortcut(title).has_value());
    startRecording();

    const qsizetype from = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedShortcut(title).has_value(); }, 5000));
    EXPECT_EQ(storedShortcut(title)->keyCode,
              KeyboardShortcutDescriptor::defaultCorrection().keyCode);
    EXPECT_EQ(storedShortcut(title)->modifiers,
              KeyboardShortcutDescriptor::defaultCorrection().modifiers);
    // The press went to the recorder, not to a correction run; our shortcuts are back.
    EXPECT_TRUE(app->waitForLog("Hotkey registered: Alt+S", from, 5000));
    EXPECT_FALSE(app->log().mid(from).contains("Alt + S pressed"));
    // The changed prompt list registers everything again half a second later: wait for it, so
    // the next shortcut does not fall into the gap.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const qsizetype at = app->log().indexOf("Resetting global hotkeys", from);
            return at >= 0 && app->log().indexOf("Hotkey registered: Alt+J", at) >= 0;
        },
        5000));

    // Nothing holds the keyboard any more: typing in mousepad lands there.
    ASSERT_TRUE(replaceEditorText(QStringLiteral("typed after recording")));
}

TEST_F(PromptEditorE2ETest, RecordedPromptShortcutWorksInAnotherApplication)
{
    openPromptEditor();
    const QString title = PromptManager::defaultPrompts().first().title;
    startRecording();
    const qsizetype from = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+alt+k")));
    // Registered after the half-second settling delay of a prompt-list change.
    ASSERT_TRUE(app->waitForLog(
        QStringLiteral("Registered prompt hotkey Ctrl+Alt+K for prompt '%1'").arg(title).toUtf8(),
        from, 5000));

    ASSERT_TRUE(replaceEditorText(QStringLiteral("Hello wrold")));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("shift+Home")));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    server->enqueue(ScriptedResponse::chatAnswer(QStringLiteral("Hello world")));
    const int requests = server->requestCount();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+alt+k")));
    ASSERT_TRUE(server->waitForRequests(requests + 1, 8000));
    EXPECT_TRUE(QTest::qWaitFor([] { return editorText() == QStringLiteral("Hello world"); }, 8000))
        << editorText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return QuillfenApp::userClipboardKept(session()); }, 3000));
}

} // namespace
