// The prompt editor's shortcut recorder in the real quillfen binary on the private desktop: it
// records Alt+S although Quillfen itself holds Alt+S as a global shortcut, gives the keyboard
// back afterwards, and a shortcut recorded for a prompt works in another application once it
// has been registered (about half a second later).
#include "platform/x11/AtspiAccessibilityBridge.h"
#include "prompts/PromptManager.h"
#include "support/AccessibleUi.h"
#include "support/DesktopSession.h"
#include "support/FakeOpenAIServer.h"
#include "support/QuillfenApp.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <iostream>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

class PromptEditorE2ETest : public ::testing::Test {
protected:
    static DesktopSession& session() { return DesktopSession::process(); }

    static void SetUpTestSuite()
    {
        server = new FakeOpenAIServer;
        ASSERT_TRUE(server->listen());
        ASSERT_TRUE(QuillfenApp::writePreferences(
            session(), "quillfen_api_base_url=" + server->apiRoot().toUtf8() +
                           "\nquillfen_use_custom_api_key=true\n"));
        ASSERT_TRUE(QuillfenApp::storeKey(session(), QStringLiteral("sk-e2e-editor-key")));
        editorWindow = session().launchAndWaitForWindow(QStringLiteral("mousepad"), {},
                                                        QStringLiteral("mousepad"));
        ASSERT_NE(editorWindow, 0u);
        app = new QuillfenApp(session());
        ASSERT_TRUE(app->start()) << app->log().toStdString();
    }

    static void TearDownTestSuite()
    {
        delete app;
        app = nullptr;
        delete server;
        server = nullptr;
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "---- quillfen log ----\n" << app->log().toStdString() << std::endl;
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

    static QString editorText()
    {
        static AtspiAccessibilityBridge accessibility;
        static const qint64 pid =
            session()
                .run(QStringLiteral("xdotool"),
                     {QStringLiteral("getwindowpid"), QString::number(editorWindow)})
                .standardOutput.trimmed()
                .toLongLong();
        const auto element = accessibility.focusedElement(RunningApplication{
            QStringLiteral("Mousepad"), QStringLiteral("Mousepad"), pid, editorWindow});
        return element ? element->value().value_or(QString()) : QString();
    }

    static void replaceEditorText(const QString& text)
    {
        ASSERT_TRUE(session().activateWindow(editorWindow));
        ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(session().pressKeys(QStringLiteral("BackSpace")));
        if (!text.isEmpty()) {
            ASSERT_TRUE(session().typeText(text));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return editorText() == text; }, 5000))
            << editorText().toStdString();
    }

    // Opens the editor from the palette's "Edit Prompts" row, as a user would (also what brings
    // an open one back to the front).
    static void openEditor()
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

    static inline FakeOpenAIServer* server = nullptr;
    static inline QuillfenApp* app = nullptr;
    static inline quint64 editorWindow = 0;
};

TEST_F(PromptEditorE2ETest, RecorderTakesAltSFromOurOwnShortcutAndGivesTheKeyboardBack)
{
    openEditor();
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
    replaceEditorText(QStringLiteral("typed after recording"));
}

TEST_F(PromptEditorE2ETest, RecordedPromptShortcutWorksInAnotherApplication)
{
    openEditor();
    const QString title = PromptManager::defaultPrompts().first().title;
    startRecording();
    const qsizetype from = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+alt+k")));
    // Registered after the half-second settling delay of a prompt-list change.
    ASSERT_TRUE(app->waitForLog(
        QStringLiteral("Registered prompt hotkey Ctrl+Alt+K for prompt '%1'").arg(title).toUtf8(),
        from, 5000));

    replaceEditorText(QStringLiteral("Hello wrold"));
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
