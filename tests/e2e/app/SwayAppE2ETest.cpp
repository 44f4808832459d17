// The real quillfen binary as a native Wayland client on the private desktop's headless sway, run
// as the desktop's user like everything in that session. sway gives applications no global
// shortcuts: the user pastes what `quillfen --print-bindings sway` prints into sway's config, so
// sway runs `quillfen --correct` (and the others) on the keys, which hands the action to the
// running instance; keys go through the app's virtual keyboard, the clipboard through
// data-control. The user's keyboard is the input tool's own virtual keyboard.
//
// The correction prints one line for the compatibility table, as the application matrix does:
//     QF_MATRIX mousepad-sway correction <ms> <path>
// where ms is the time from Alt+S's release to the corrected text in the editor.
#include "platform/ModifierFlags.h"
#include "prompts/PromptManager.h"
#include "support/QuillfenAppTest.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startSwayForProcess);

const QString shoutInstruction = QStringLiteral("Rewrite the text in capital letters.");
const QString spokenText = QStringLiteral("Hello from the dictation test.");

class SwayAppE2ETest : public QuillfenAppTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(startServerForUser(QStringLiteral("sk-e2e-sway-key")));
        // The built-in prompts and one of the user's with its own shortcut, Ctrl+Alt+U.
        QList<Prompt> prompts = PromptManager::defaultPrompts();
        prompts.append(Prompt::create(
            QStringLiteral("Shout"), QStringLiteral("📣"), shoutInstruction, QStringLiteral("shout"),
            KeyboardShortcutDescriptor{32, ModifierFlags::command | ModifierFlags::option,
                                       QStringLiteral("u")}));
        QFile promptFile(session().environment().value(QStringLiteral("XDG_CONFIG_HOME")) +
                         QStringLiteral("/quillfen/prompts.json"));
        ASSERT_TRUE(promptFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        promptFile.write(PromptManager::encodePromptList(prompts));
        promptFile.close();

        // The bindings a user pastes into sway's config, as the README tells them.
        const auto printed =
            session().run(QStringLiteral(QUILLFEN_APP_BINARY),
                          {QStringLiteral("--print-bindings"), QStringLiteral("sway")});
        ASSERT_TRUE(printed.ok()) << printed.standardError.toStdString();
        bindingLines = QString::fromUtf8(printed.standardOutput);
        QFile bindings(session().swayBindingsFile());
        ASSERT_TRUE(bindings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bindings.write(printed.standardOutput);
        bindings.close();
        ASSERT_TRUE(session().reloadSway());

        ASSERT_TRUE(prepareSpeech(QStringLiteral("Hello from the dictation test")));

        watchNotifications();
        ASSERT_TRUE(openEditor());
        ASSERT_TRUE(startApp());
        ASSERT_TRUE(app->log().contains("Platform: Wayland session: Wayland"))
            << app->log().toStdString();
        ASSERT_TRUE(app->log().contains("Keys go through a virtual keyboard"))
            << app->log().toStdString();
    }

    void SetUp() override
    {
        server->clearQueue();
        monitor->clear();
        ASSERT_TRUE(activateEditor());
    }

    // Replaces the editor's text with `text` and selects `word` in it, with the keyboard.
    static void typeAndSelect(const QString& text, const QString& word)
    {
        ASSERT_TRUE(replaceEditorText(text));
        QStringList keys{QStringLiteral("Home")};
        for (qsizetype i = 0; i < text.indexOf(word); ++i)
            keys << QStringLiteral("Right");
        for (qsizetype i = 0; i < word.size(); ++i)
            keys << QStringLiteral("shift+Right");
        ASSERT_TRUE(session().pressKeys(keys.join(u' ')));
        ASSERT_TRUE(QTest::qWaitFor([&] { return editorSelection() == word; }, 5000))
            << "selected: " << editorSelection().value_or(QString()).toStdString();
    }

    static inline QString bindingLines;
};

TEST_F(SwayAppE2ETest, ThePrintedBindingsCoverEveryShortcutWithAPressAndReleaseForDictation)
{
    for (const QString& line :
         {QStringLiteral("bindsym --no-repeat Alt+s exec " QUILLFEN_APP_BINARY " --correct"),
          QStringLiteral("bindsym --no-repeat Alt+j exec " QUILLFEN_APP_BINARY " --palette"),
          QStringLiteral("bindsym --no-repeat Ctrl+Alt+space exec " QUILLFEN_APP_BINARY
                         " --dictate-start"),
          QStringLiteral("bindsym --release Ctrl+Alt+space exec " QUILLFEN_APP_BINARY
                         " --dictate-stop"),
          QStringLiteral("# Prompt: Shout"),
          QStringLiteral("bindsym --no-repeat Ctrl+Alt+u exec " QUILLFEN_APP_BINARY " --prompt ")})
        EXPECT_TRUE(bindingLines.contains(line)) << line.toStdString() << " not in:\n"
                                                 << bindingLines.toStdString();
}

TEST_F(SwayAppE2ETest, CheckNamesTheVirtualKeyboardAndTheCompositorsBindings)
{
    const auto check =
        session().run(QStringLiteral(QUILLFEN_APP_BINARY), {QStringLiteral("--check")}, {}, 15000);
    ASSERT_TRUE(check.finished) << check.standardError.toStdString();
    const QString report = QString::fromUtf8(check.standardOutput + check.standardError);
    for (const QString& line :
         {QStringLiteral("Platform: Wayland"), QStringLiteral("Keys: ✅ a virtual keyboard"),
          QStringLiteral("Clipboard: ✅"), QStringLiteral("Shortcuts through the compositor: ✅"),
          QStringLiteral("Accessibility: ✅")})
        EXPECT_TRUE(report.contains(line)) << line.toStdString() << " not in:\n"
                                           << report.toStdString();
}

TEST_F(SwayAppE2ETest, AltSThroughSwaysBindingCorrectsTheLineAndGivesTheClipboardBack)
{
    const QString typed = QStringLiteral("Teh cat sat on teh mat");
    const QString corrected = QStringLiteral("The cat sat on the mat");
    ASSERT_TRUE(replaceEditorText(typed));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    server->enqueue(ScriptedResponse::chatAnswer(corrected));
    const int requests = server->requestCount();
    const qsizetype logFrom = app->log().size();

    // The input tool returns once sway has the release; sway runs the binding's command.
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    const bool done = QTest::qWaitFor([&] { return editorText() == corrected; }, 10000);
    const qint64 ms = sinceRelease.elapsed();
    EXPECT_TRUE(done) << "the editor has: " << editorText().toStdString();
    ASSERT_TRUE(app->waitForLog("Correction process completed", logFrom, 8000))
        << app->log().mid(logFrom).toStdString();
    EXPECT_GE(app->log().indexOf("Action requested: correct", logFrom), 0);
    ASSERT_EQ(server->requestCount(), requests + 1) << app->log().mid(logFrom).toStdString();
    const QJsonArray messages =
        server->requests().at(requests).json().value(QStringLiteral("messages")).toArray();
    EXPECT_EQ(messages.at(1).toObject().value(QStringLiteral("content")).toString(), typed);
    const QByteArray log = app->log().mid(logFrom);
    const char* path = log.contains("Line read through accessibility (no copy)") ? "accessibility"
                       : log.contains("Selecting text with Shift+Home")          ? "clipboard"
                                                                                 : "unknown";
    if (done) {
        std::printf("QF_MATRIX mousepad-sway correction %lld %s\n", static_cast<long long>(ms),
                    path);
        std::fflush(stdout);
    }
    EXPECT_TRUE(QTest::qWaitFor([] { return QuillfenApp::userClipboardKept(session()); }, 5000))
        << "the clipboard holds: "
        << session().clipboardText().value_or(QStringLiteral("(nothing)")).toStdString();
    EXPECT_TRUE(monitor->waitForTitle(QStringLiteral("✅ Text corrected!"), 3000));

    // Nothing of the run is left down: the user's next letters type as letters.
    ASSERT_TRUE(session().typeText(QStringLiteral(" ok")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return editorText() == corrected + " ok"; }, 5000))
        << editorText().toStdString();
}

TEST_F(SwayAppE2ETest, APromptsBindingRunsItWithoutThePalette)
{
    ASSERT_NO_FATAL_FAILURE(
        typeAndSelect(QStringLiteral("please be loud"), QStringLiteral("loud")));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    server->enqueue(ScriptedResponse::chatAnswer(QStringLiteral("LOUD")));
    const int requests = server->requestCount();
    const qsizetype from = app->log().size();

    ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+alt+u")));
    ASSERT_TRUE(server->waitForRequests(requests + 1, 8000)) << app->log().toStdString();
    const QJsonArray messages =
        server->requests().at(requests).json().value(QStringLiteral("messages")).toArray();
    EXPECT_EQ(messages.at(0).toObject().value(QStringLiteral("content")).toString(),
              shoutInstruction);
    EXPECT_EQ(messages.at(1).toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("loud"));
    EXPECT_TRUE(
        QTest::qWaitFor([] { return editorText() == QStringLiteral("please be LOUD"); }, 8000))
        << editorText().toStdString();
    EXPECT_TRUE(app->waitForLog("Correction process completed", from, 8000));
    EXPECT_TRUE(QTest::qWaitFor([] { return QuillfenApp::userClipboardKept(session()); }, 5000));
    EXPECT_EQ(app->log().indexOf("Command palette shown", from), -1);
}

TEST_F(SwayAppE2ETest, HoldingTheDictationKeysRecordsAndTheTranscriptLandsOnRelease)
{
    ASSERT_TRUE(replaceEditorText({}));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    server->enqueue(ScriptedResponse::transcription(spokenText, 2.0));
    const int requests = server->requestCount();
    const qsizetype from = app->log().size();

    // sway runs --dictate-start on the press and --dictate-stop on the release.
    ASSERT_TRUE(session().keyDown(QStringLiteral("Control_L")));
    ASSERT_TRUE(session().keyDown(QStringLiteral("Alt_L")));
    ASSERT_TRUE(session().keyDown(QStringLiteral("space")));
    ASSERT_TRUE(app->waitForLog("→ recording", from, 5000)) << app->log().mid(from).toStdString();
    ASSERT_TRUE(session().playIntoMicrophone(speech));
    QTest::qWait(200);
    ASSERT_TRUE(session().keyUp(QStringLiteral("space")));
    ASSERT_TRUE(session().keyUp(QStringLiteral("Alt_L")));
    ASSERT_TRUE(session().keyUp(QStringLiteral("Control_L")));

    ASSERT_TRUE(server->waitForRequests(requests + 1, 10000)) << app->log().mid(from).toStdString();
    EXPECT_EQ(server->requests().at(requests).path, "/v1/audio/transcriptions");
    EXPECT_TRUE(QTest::qWaitFor([] { return editorText() == spokenText; }, 10000))
        << editorText().toStdString() << app->log().mid(from).toStdString();
    ASSERT_TRUE(app->waitForLog("✅ Transcript pasted", from, 5000))
        << app->log().mid(from).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return QuillfenApp::userClipboardKept(session()); }, 5000));
    EXPECT_EQ(server->requestCount(), requests + 1) << "one recording, one upload";
    EXPECT_GE(app->log().indexOf("Action requested: dictate-start", from), 0);
    EXPECT_GE(app->log().indexOf("Action requested: dictate-stop", from), 0);
}

// How long a command from a binding takes to reach the running instance: the second process
// starts, hands its action over the session bus and exits with the answer (--cancel: the
// instance answers at once when nothing runs). Printed for the table, not asserted:
//     QF_MATRIX sway command <ms>
TEST_F(SwayAppE2ETest, ACommandReachesTheRunningInstance)
{
    QList<qint64> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer round;
        round.start();
        const auto answered = session().run(QStringLiteral(QUILLFEN_APP_BINARY),
                                            {QStringLiteral("--cancel")}, {}, 10000);
        times << round.elapsed();
        ASSERT_TRUE(answered.ok()) << answered.standardError.toStdString();
        EXPECT_TRUE(answered.standardOutput.contains("No correction, prompt or transcription"))
            << answered.standardOutput.toStdString();
    }
    std::sort(times.begin(), times.end());
    std::printf("QF_MATRIX sway command %lld\n",
                static_cast<long long>(times.at(times.size() / 2)));
    std::fflush(stdout);
}

} // namespace
