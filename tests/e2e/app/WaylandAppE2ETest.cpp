// The real quillfen binary as a native Wayland client on the private desktop's headless KWin,
// driven as a user drives it: keys go through KWin's fake input, so KWin itself fires the
// shortcuts Quillfen holds through the GlobalShortcuts portal; the editor is mousepad on GTK's
// Wayland backend, read through the accessibility bus; the user's clipboard belongs to wl-copy.
//
// The correction prints one line for the compatibility table, as the application matrix does:
//     QF_MATRIX mousepad-wayland correction <ms> <path>
// where ms is the time from Alt+S's release to the corrected text in the editor.
#include "platform/ModifierFlags.h"
#include "platform/freedesktop/AtspiAccessibilityBridge.h"
#include "prompts/PromptManager.h"
#include "support/QuillfenAppTest.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startWaylandForProcess);

const QString shoutInstruction = QStringLiteral("Rewrite the text in capital letters.");
const QString spokenText = QStringLiteral("Hello from the dictation test.");

class WaylandAppE2ETest : public QuillfenAppTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(startServerForUser(QStringLiteral("sk-e2e-wayland-key")));
        // The built-in prompts and one of the user's with its own shortcut, Ctrl+Alt+U.
        QList<Prompt> prompts = PromptManager::defaultPrompts();
        prompts.append(Prompt::create(
            QStringLiteral("Shout"), QStringLiteral("📣"), shoutInstruction, QStringLiteral("shout"),
            KeyboardShortcutDescriptor{32, ModifierFlags::command | ModifierFlags::option,
                                       QStringLiteral("u")}));
        QFile file(session().environment().value(QStringLiteral("XDG_CONFIG_HOME")) +
                   QStringLiteral("/quillfen/prompts.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(PromptManager::encodePromptList(prompts));
        file.close();

        ASSERT_TRUE(prepareSpeech(QStringLiteral("Hello from the dictation test")));
        watchNotifications();
        ASSERT_TRUE(openEditor());
        ASSERT_TRUE(startApp());
        ASSERT_TRUE(app->log().contains("Platform: Wayland session: Wayland"))
            << app->log().toStdString();
        // KDE knows the shortcuts once the portal session that carries them exists.
        ASSERT_TRUE(app->waitForLog("Shortcuts portal session", 0, 10000))
            << app->log().toStdString();
        ASSERT_TRUE(app->log().contains("for prompt 'Shout'")) << app->log().toStdString();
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

    static AtspiAccessibilityBridge& accessibility()
    {
        static AtspiAccessibilityBridge bridge;
        return bridge;
    }

    // The process whose window is active; 0 when none is.
    static qint64 activeProcess()
    {
        const auto active = accessibility().activeApplication();
        return active ? active->processIdentifier : 0;
    }

    // The text field that has the keyboard in one of the app's windows; absent when none has.
    static std::optional<QString> appFocusedText()
    {
        const auto element = accessibility().focusedElement(
            RunningApplication{{}, {}, app->process().processId(), 0});
        return element ? element->value() : std::nullopt;
    }

    static QJsonArray messagesOf(int request)
    {
        return server->requests().at(request).json().value(QStringLiteral("messages")).toArray();
    }

    // The run has ended with `text` in the editor and the user's clipboard back.
    static void expectReplaced(const QString& text, qsizetype logFrom)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return editorText() == text; }, 8000))
            << editorText().toStdString();
        EXPECT_TRUE(app->waitForLog("Correction process completed", logFrom, 8000));
        EXPECT_TRUE(QTest::qWaitFor([] { return QuillfenApp::userClipboardKept(session()); }, 5000))
            << "the clipboard holds: "
            << session().clipboardText().value_or(QStringLiteral("(nothing)")).toStdString();
    }
};

TEST_F(WaylandAppE2ETest, CheckNamesTheWaylandMechanisms)
{
    const auto check =
        session().run(QStringLiteral(QUILLFEN_APP_BINARY), {QStringLiteral("--check")}, {}, 15000);
    ASSERT_TRUE(check.ok()) << check.standardOutput.toStdString()
                            << check.standardError.toStdString();
    const QString report = QString::fromUtf8(check.standardOutput + check.standardError);
    for (const QString& line : {QStringLiteral("Platform: Wayland"), QStringLiteral("Keys: ✅"),
                                QStringLiteral("Clipboard: ✅")})
        EXPECT_TRUE(report.contains(line)) << line.toStdString() << " not in:\n"
                                           << report.toStdString();
}

struct UserClipboard {
    const char* name;
    std::function<bool(DesktopSession&)> set;
    std::function<bool(DesktopSession&)> kept;
    // The typo differs in each case: the same text again would be answered from the cache.
    QString typed;
    QString corrected;
};

TEST_F(WaylandAppE2ETest, AltSCorrectsTheTypedLineAndGivesTheUsersClipboardBack)
{
    const UserClipboard cases[] = {
        {"text", QuillfenApp::setUserClipboard, QuillfenApp::userClipboardKept,
         QStringLiteral("Teh cat sat on teh mat"), QStringLiteral("The cat sat on the mat")},
        {"image/png", QuillfenApp::setUserImageClipboard, QuillfenApp::userImageClipboardKept,
         QStringLiteral("Dogs nap on warm mtas"), QStringLiteral("Dogs nap on warm mats")},
    };
    for (const UserClipboard& clipboard : cases) {
        SCOPED_TRACE(clipboard.name);
        ASSERT_TRUE(replaceEditorText(clipboard.typed));
        ASSERT_TRUE(clipboard.set(session()));
        server->enqueue(ScriptedResponse::chatAnswer(clipboard.corrected));
        const int requests = server->requestCount();
        const qsizetype logFrom = app->log().size();

        // The input tool returns once KWin has the release.
        ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
        QElapsedTimer sinceRelease;
        sinceRelease.start();
        const bool corrected =
            QTest::qWaitFor([&] { return editorText() == clipboard.corrected; }, 8000);
        const qint64 ms = sinceRelease.elapsed();
        EXPECT_TRUE(corrected) << "the editor has: " << editorText().toStdString();
        ASSERT_TRUE(app->waitForLog("Correction process completed", logFrom, 8000))
            << app->log().mid(logFrom).toStdString();
        ASSERT_EQ(server->requestCount(), requests + 1);
        EXPECT_EQ(messagesOf(requests).at(1).toObject().value(QStringLiteral("content")).toString(),
                  clipboard.typed);
        const QByteArray log = app->log().mid(logFrom);
        const char* path = log.contains("Line read through accessibility (no copy)")
                               ? "accessibility"
                           : log.contains("Selecting text with Shift+Home") ? "clipboard"
                                                                            : "unknown";
        if (corrected) {
            std::printf("QF_MATRIX mousepad-wayland correction %lld %s\n",
                        static_cast<long long>(ms), path);
            std::fflush(stdout);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return clipboard.kept(session()); }, 5000))
            << "the clipboard offers: "
            << session().clipboardTargets().join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(monitor->waitForTitle(QStringLiteral("✅ Text corrected!"), 3000));
        monitor->clear();
    }
}

TEST_F(WaylandAppE2ETest, PaletteTakesTheKeyboardAndItsFilteredPromptReplacesTheSelection)
{
    ASSERT_NO_FATAL_FAILURE(
        typeAndSelect(QStringLiteral("Hello wrold today"), QStringLiteral("wrold")));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    server->enqueue(ScriptedResponse::chatAnswer(QStringLiteral("world")));
    const int requests = server->requestCount();
    const qsizetype from = app->log().size();

    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+j")));
    ASSERT_TRUE(app->waitForLog("Command palette shown", from, 5000))
        << app->log().mid(from).toStdString();
    // KWin gives the palette the keyboard: its search field is focused, and takes the letters.
    ASSERT_TRUE(QTest::qWaitFor([] { return activeProcess() == app->process().processId(); }, 5000))
        << "the palette's window is not the active one";
    ASSERT_TRUE(QTest::qWaitFor([] { return appFocusedText() == QString(); }, 5000))
        << "the palette's search field has no focus";
    ASSERT_TRUE(session().typeText(QStringLiteral("fix gr")));
    ASSERT_TRUE(QTest::qWaitFor([] { return appFocusedText() == QStringLiteral("fix gr"); }, 3000))
        << appFocusedText().value_or(QStringLiteral("(no field)")).toStdString();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Return")));

    ASSERT_TRUE(server->waitForRequests(requests + 1, 8000)) << app->log().toStdString();
    const QJsonArray messages = messagesOf(requests);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).toObject().value(QStringLiteral("content")).toString(),
              PromptManager::defaultPrompts().first().description);
    EXPECT_EQ(messages.at(1).toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("wrold"));
    expectReplaced(QStringLiteral("Hello world today"), from);
    EXPECT_GE(app->log().indexOf("Command palette hidden", from), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return activeProcess() != app->process().processId(); }, 3000))
        << "the focus did not go back";
}

TEST_F(WaylandAppE2ETest, APromptsOwnShortcutRunsItWithoutThePalette)
{
    ASSERT_NO_FATAL_FAILURE(
        typeAndSelect(QStringLiteral("please be loud"), QStringLiteral("loud")));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    server->enqueue(ScriptedResponse::chatAnswer(QStringLiteral("LOUD")));
    const int requests = server->requestCount();
    const qsizetype from = app->log().size();

    ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+alt+u")));
    ASSERT_TRUE(server->waitForRequests(requests + 1, 8000)) << app->log().toStdString();
    EXPECT_EQ(messagesOf(requests).at(0).toObject().value(QStringLiteral("content")).toString(),
              shoutInstruction);
    EXPECT_EQ(messagesOf(requests).at(1).toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("loud"));
    expectReplaced(QStringLiteral("please be LOUD"), from);
    EXPECT_EQ(app->log().indexOf("Command palette shown", from), -1);
}

TEST_F(WaylandAppE2ETest, HoldingTheDictationShortcutRecordsAndTheTranscriptLandsOnRelease)
{
    ASSERT_TRUE(replaceEditorText({}));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    server->enqueue(ScriptedResponse::transcription(spokenText, 2.0));
    const int requests = server->requestCount();
    const qsizetype from = app->log().size();

    // Held past KWin's auto-repeat: the portal repeats Activated, the recording starts once.
    QElapsedTimer held;
    ASSERT_TRUE(session().keyDown(QStringLiteral("Control_L")));
    ASSERT_TRUE(session().keyDown(QStringLiteral("Alt_L")));
    ASSERT_TRUE(session().keyDown(QStringLiteral("space")));
    held.start();
    ASSERT_TRUE(app->waitForLog("→ recording", from, 3000)) << app->log().mid(from).toStdString();
    ASSERT_TRUE(session().playIntoMicrophone(speech));
    QTest::qWait(200);
    ASSERT_TRUE(session().keyUp(QStringLiteral("space")));
    const double heldSeconds = held.elapsed() / 1000.0;
    ASSERT_TRUE(session().keyUp(QStringLiteral("Alt_L")));
    ASSERT_TRUE(session().keyUp(QStringLiteral("Control_L")));

    ASSERT_TRUE(server->waitForRequests(requests + 1, 10000)) << app->log().mid(from).toStdString();
    const RecordedRequest request = server->requests().at(requests);
    EXPECT_EQ(request.path, "/v1/audio/transcriptions");
    const auto file = request.formPart("file");
    ASSERT_TRUE(file);
    // A 16 kHz mono 16-bit WAV: the speech, within what the shortcut was held.
    const double recorded = double(file->data.size() - 44) / (16000 * 2);
    const double spoken = double(speech.size()) / (DesktopSession::microphoneRate * 2);
    EXPECT_GE(recorded, spoken - 0.15) << recorded << " s recorded, " << spoken << " s spoken";
    EXPECT_LE(recorded, heldSeconds + 0.3) << recorded << " s recorded, held " << heldSeconds;

    EXPECT_TRUE(QTest::qWaitFor([] { return editorText() == spokenText; }, 10000))
        << editorText().toStdString() << app->log().mid(from).toStdString();
    // Read the clipboard only once the paste is over: on Wayland every fetch after the first
    // moments counts as the target's, and a reader polling it would keep the paste from ending.
    ASSERT_TRUE(app->waitForLog("✅ Transcript pasted", from, 5000))
        << app->log().mid(from).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return QuillfenApp::userClipboardKept(session()); }, 5000));
    EXPECT_EQ(server->requestCount(), requests + 1) << "one recording, one upload";
}

// Konsole on Wayland, an interactive bash with a line typed and not run: Alt+S sends it no key
// (Konsole's copy key with nothing selected is an interrupt), the line stays and runs on Return.
TEST_F(WaylandAppE2ETest, AltSInATerminalLeavesTheTypedLineUnrun)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString shellLogPath = files.filePath(QStringLiteral("shell.log"));
    const auto shellLog = [&] {
        QFile file(shellLogPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QFile rc(files.filePath(QStringLiteral("bashrc")));
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("PS1='$ '\nlog='" + shellLogPath.toUtf8() +
             "'\ntrap 'echo interrupted >> \"$log\"' INT\n"
             "PROMPT_COMMAND='echo prompt >> \"$log\"'\n");
    rc.close();
    QProcess* terminal = session().launch(
        QStringLiteral("konsole"),
        {QStringLiteral("--separate"), QStringLiteral("--nofork"), QStringLiteral("-e"),
         QStringLiteral("bash"), QStringLiteral("--rcfile"), rc.fileName(), QStringLiteral("-i")});
    const auto closeTerminal = qScopeGuard([&] { session().terminate(terminal); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return shellLog() == "prompt\n"; }, 20000))
        << "the shell did not start: " << shellLog().toStdString();
    // The new window has the focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeProcess() == terminal->processId(); }, 5000));
    ASSERT_TRUE(session().typeText(QStringLiteral("echo teh line >> $log")));

    const int requests = server->requestCount();
    const qsizetype from = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    ASSERT_TRUE(app->waitForLog("Correction process completed", from, 8000))
        << app->log().mid(from).toStdString();
    EXPECT_TRUE(
        monitor->waitForTitle(QStringLiteral("❌ Correction not possible in this terminal"), 5000));
    EXPECT_EQ(server->requestCount(), requests);
    QTest::qWait(300);
    EXPECT_EQ(shellLog(), QByteArray("prompt\n")) << "the shell was interrupted or ran a line";

    ASSERT_TRUE(session().pressKeys(QStringLiteral("Return")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shellLog() == "prompt\nteh line\nprompt\n"; }, 5000))
        << shellLog().toStdString();
}

} // namespace
