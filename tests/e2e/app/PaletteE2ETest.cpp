// The command palette and the prompts of the real quillfen binary on the private desktop: Alt+J
// over a selection in mousepad, the keyboard in the palette's search field, the chosen prompt
// run on the selection; Escape and a click outside give the focus back; a prompt's own shortcut
// runs without the palette. The user's clipboard is the same after every run.
#include "platform/ModifierFlags.h"
#include "prompts/PromptManager.h"
#include "support/QuillfenAppTest.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

const QString shoutInstruction = QStringLiteral("Rewrite the text in capital letters.");

class PaletteE2ETest : public QuillfenAppTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(startServerForUser(QStringLiteral("sk-e2e-palette-key")));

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

        ASSERT_TRUE(openEditor());
        ASSERT_TRUE(startApp());
        ASSERT_TRUE(app->log().contains("for prompt 'Shout'")) << app->log().toStdString();
    }

    void SetUp() override
    {
        server->clearQueue();
        ASSERT_TRUE(session().activateWindow(editorWindow));
    }

    // Replaces the editor's text with `text` and selects `word` in it.
    static void typeAndSelect(const QString& text, const QString& word)
    {
        ASSERT_TRUE(replaceEditorText(text));
        ASSERT_TRUE(session().pressKeys(QStringLiteral("Home")));
        for (qsizetype i = 0; i < text.indexOf(word); ++i)
            ASSERT_TRUE(session().pressKeys(QStringLiteral("Right")));
        for (qsizetype i = 0; i < word.size(); ++i)
            ASSERT_TRUE(session().pressKeys(QStringLiteral("shift+Right")));
    }

    // The palette: the app's only mapped 347x320 window.
    static std::optional<QRect> paletteGeometry()
    {
        const auto tree = session().run(QStringLiteral("xwininfo"),
                                        {QStringLiteral("-root"), QStringLiteral("-tree")});
        static const QRegularExpression line(
            QStringLiteral(R"re("quillfen".*\s(347)x(320)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re"));
        for (const QByteArray& row : tree.standardOutput.split('\n')) {
            const auto match = line.match(QString::fromUtf8(row));
            if (!match.hasMatch())
                continue;
            // Mapped windows only.
            const QString id = QString::fromUtf8(row).trimmed().section(u' ', 0, 0);
            const auto info =
                session().run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
            if (info.standardOutput.contains("IsViewable"))
                return QRect(match.captured(3).toInt(), match.captured(4).toInt(), 347, 320);
        }
        return std::nullopt;
    }

    static bool paletteShown()
    {
        return QTest::qWaitFor([] { return paletteGeometry().has_value(); }, 5000);
    }
    static bool paletteHidden()
    {
        return QTest::qWaitFor([] { return !paletteGeometry().has_value(); }, 5000);
    }

    static QJsonArray lastMessages()
    {
        return server->requests().last().json().value(QStringLiteral("messages")).toArray();
    }

    // The run has ended; the selection was replaced and the clipboard is the user's again.
    static void expectReplaced(const QString& text, qsizetype logFrom)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return editorText() == text; }, 8000))
            << editorText().toStdString();
        EXPECT_TRUE(app->waitForLog("Correction process completed", logFrom, 8000));
        EXPECT_TRUE(
            QTest::qWaitFor([] { return QuillfenApp::userClipboardKept(session()); }, 3000));
    }
};

TEST_F(PaletteE2ETest, TypedFilterAndReturnRunTheChosenPromptOnTheSelection)
{
    typeAndSelect(QStringLiteral("Hello wrold today"), QStringLiteral("wrold"));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    server->enqueue(ScriptedResponse::chatAnswer(QStringLiteral("world")));
    const int requests = server->requestCount();
    const qsizetype from = app->log().size();

    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+j")));
    ASSERT_TRUE(paletteShown());
    // The keyboard is in the search field: the letters filter the rows.
    ASSERT_TRUE(session().typeText(QStringLiteral("fix gr")));
    QTest::qWait(200);
    const QString shots = QString::fromLatin1(QUILLFEN_BINARY_DIR) + QStringLiteral("/e2e-shots");
    QDir().mkpath(shots);
    session().screenshot(shots + QStringLiteral("/palette-filtered.png"));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Return")));

    ASSERT_TRUE(server->waitForRequests(requests + 1, 8000));
    const QJsonArray messages = lastMessages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).toObject().value(QStringLiteral("content")).toString(),
              PromptManager::defaultPrompts().first().description);
    EXPECT_EQ(messages.at(1).toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("wrold"));
    EXPECT_TRUE(paletteHidden());
    expectReplaced(QStringLiteral("Hello world today"), from);
    EXPECT_EQ(session().activeWindow(), editorWindow);
}

TEST_F(PaletteE2ETest, TextThatMatchesNoRowIsAFreeFormInstruction)
{
    typeAndSelect(QStringLiteral("one two three"), QStringLiteral("two"));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    server->enqueue(ScriptedResponse::chatAnswer(QStringLiteral("owt")));
    const int requests = server->requestCount();
    const qsizetype from = app->log().size();

    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+j")));
    ASSERT_TRUE(paletteShown());
    const QString instruction = QStringLiteral("spell it backwards");
    ASSERT_TRUE(session().typeText(instruction));
    QTest::qWait(200);
    session().screenshot(QString::fromLatin1(QUILLFEN_BINARY_DIR) +
                         QStringLiteral("/e2e-shots/palette-prompt-mode.png"));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Return")));

    ASSERT_TRUE(server->waitForRequests(requests + 1, 8000));
    EXPECT_EQ(lastMessages().at(0).toObject().value(QStringLiteral("content")).toString(),
              instruction);
    expectReplaced(QStringLiteral("one owt three"), from);
}

TEST_F(PaletteE2ETest, EscapeAndAClickOutsideHideThePaletteAndGiveTheFocusBack)
{
    typeAndSelect(QStringLiteral("nothing happens here"), QStringLiteral("happens"));
    const int requests = server->requestCount();

    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+j")));
    ASSERT_TRUE(paletteShown());
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Escape")));
    EXPECT_TRUE(paletteHidden());
    EXPECT_TRUE(QTest::qWaitFor([] { return session().activeWindow() == editorWindow; }, 3000));

    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+j")));
    ASSERT_TRUE(paletteShown());
    const QRect palette = *paletteGeometry();
    // A click into the editor, away from the palette.
    const auto geometry = session().run(QStringLiteral("xdotool"),
                                        {QStringLiteral("getwindowgeometry"),
                                         QStringLiteral("--shell"), QString::number(editorWindow)});
    QRect editor;
    for (const QByteArray& line : geometry.standardOutput.split('\n')) {
        const auto value = line.mid(line.indexOf('=') + 1).toInt();
        if (line.startsWith("X="))
            editor.moveLeft(value);
        else if (line.startsWith("Y="))
            editor.moveTop(value);
        else if (line.startsWith("WIDTH="))
            editor.setWidth(value);
        else if (line.startsWith("HEIGHT="))
            editor.setHeight(value);
    }
    QPoint outside;
    for (const QPoint candidate :
         {editor.topLeft() + QPoint(20, 80), editor.bottomRight() - QPoint(20, 20),
          editor.bottomLeft() + QPoint(20, -20)}) {
        if (editor.contains(candidate) && !palette.contains(candidate)) {
            outside = candidate;
            break;
        }
    }
    ASSERT_FALSE(outside.isNull()) << "the palette covers the editor";
    ASSERT_TRUE(
        session()
            .run(QStringLiteral("xdotool"),
                 {QStringLiteral("mousemove"), QString::number(outside.x()),
                  QString::number(outside.y()), QStringLiteral("click"), QStringLiteral("1")})
            .ok());
    EXPECT_TRUE(paletteHidden());
    EXPECT_TRUE(QTest::qWaitFor([] { return session().activeWindow() == editorWindow; }, 3000));
    EXPECT_EQ(server->requestCount(), requests);
    EXPECT_TRUE(editorText() == QStringLiteral("nothing happens here"));
}

TEST_F(PaletteE2ETest, APromptsOwnShortcutRunsItWithoutThePalette)
{
    typeAndSelect(QStringLiteral("please be loud"), QStringLiteral("loud"));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    server->enqueue(ScriptedResponse::chatAnswer(QStringLiteral("LOUD")));
    const int requests = server->requestCount();
    const qsizetype from = app->log().size();

    ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+alt+u")));
    ASSERT_TRUE(server->waitForRequests(requests + 1, 8000)) << app->log().toStdString();
    EXPECT_EQ(lastMessages().at(0).toObject().value(QStringLiteral("content")).toString(),
              shoutInstruction);
    EXPECT_EQ(lastMessages().at(1).toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("loud"));
    EXPECT_FALSE(paletteGeometry().has_value());
    expectReplaced(QStringLiteral("please be LOUD"), from);
}

} // namespace
