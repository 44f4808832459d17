// Undo Last Replacement, the history and Paste Last Result with the real quillfen binary on the
// private desktop: a line corrected in mousepad goes back with `quillfen --undo`, the run is in
// the history file (private to the user), and `quillfen --paste-last` pastes its result.
#include "prompts/Prompt.h"
#include "prompts/PromptManager.h"
#include "support/QuillfenAppTest.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

class HistoryE2ETest : public QuillfenAppTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(startServerForUser(QStringLiteral("sk-e2e-history-key")));
        // The built-in prompts and one of the user's that shows its change before replacing.
        QList<Prompt> prompts = PromptManager::defaultPrompts();
        Prompt shorter =
            Prompt::create(QStringLiteral("Shorter"), QStringLiteral("✂️"),
                           QStringLiteral("Make it shorter."), QStringLiteral("shorter"));
        shorter.reviewBeforeReplacing = true;
        prompts.append(shorter);
        QFile file(session().environment().value(QStringLiteral("XDG_CONFIG_HOME")) +
                   QStringLiteral("/quillfen/prompts.json"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(PromptManager::encodePromptList(prompts));
        file.close();
        ASSERT_TRUE(openEditor());
        ASSERT_TRUE(startApp());
    }

    void SetUp() override { server->clearQueue(); }

    // A second quillfen hands `option` to the running one.
    static bool invoke(const QString& option)
    {
        return session().run(QStringLiteral(QUILLFEN_APP_BINARY), {option}).ok();
    }

    // Alt+S on `line`, answered with `answer`; returns once the run has ended.
    static void correct(const QString& line, const QString& answer)
    {
        ASSERT_TRUE(replaceEditorText(line));
        ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
        server->enqueue(ScriptedResponse::chatAnswer(answer));
        const qsizetype from = app->log().size();
        ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return editorText() == answer; }, 8000))
            << editorText().toStdString();
        ASSERT_TRUE(app->waitForLog("Correction process completed", from, 5000));
    }

    static QString historyFile()
    {
        return session().environment().value(QStringLiteral("XDG_DATA_HOME")) +
               QStringLiteral("/quillfen/history.sqlite");
    }

    // The newest entry's original and result, read from the file as another program would.
    static std::optional<std::pair<QString, QString>> newestEntry()
    {
        std::optional<std::pair<QString, QString>> found;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("history-e2e"));
            db.setDatabaseName(historyFile());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec(QStringLiteral(
                        "SELECT original, result FROM entries ORDER BY time_ms DESC LIMIT 1")) &&
                    query.next())
                    found = std::pair{query.value(0).toString(), query.value(1).toString()};
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("history-e2e"));
        return found;
    }
};

TEST_F(HistoryE2ETest, UndoPutsTheCorrectedLineBackAndTheRunIsInTheHistory)
{
    correct(QStringLiteral("Teh dog barked"), QStringLiteral("The dog barked"));
    EXPECT_TRUE(QTest::qWaitFor([] { return QuillfenApp::userClipboardKept(session()); }, 3000));

    // Recorded, in a file only the user can read.
    ASSERT_TRUE(QTest::qWaitFor([] { return newestEntry().has_value(); }, 3000));
    EXPECT_EQ(newestEntry(),
              (std::pair{QStringLiteral("Teh dog barked"), QStringLiteral("The dog barked")}));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(historyFile()) & others, QFileDevice::Permissions());

    const qsizetype from = app->log().size();
    ASSERT_TRUE(invoke(QStringLiteral("--undo")));
    ASSERT_TRUE(
        QTest::qWaitFor([] { return editorText() == QStringLiteral("Teh dog barked"); }, 8000))
        << editorText().toStdString() << app->log().mid(from).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return QuillfenApp::userClipboardKept(session()); }, 3000));
    ASSERT_TRUE(app->waitForLog("Correction process completed", from, 5000));

    // Nothing left to undo: the line stays.
    const qsizetype again = app->log().size();
    ASSERT_TRUE(invoke(QStringLiteral("--undo")));
    ASSERT_TRUE(app->waitForLog("Nothing to undo", again, 5000));
    EXPECT_EQ(editorText(), QStringLiteral("Teh dog barked"));
}

TEST_F(HistoryE2ETest, AnEditAfterThePasteIsNotUndoneOverAndPasteLastPastesTheResult)
{
    correct(QStringLiteral("Teh bird sang"), QStringLiteral("The bird sang"));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("exclam")));
    ASSERT_TRUE(
        QTest::qWaitFor([] { return editorText() == QStringLiteral("The bird sang!"); }, 3000));
    const qsizetype from = app->log().size();
    ASSERT_TRUE(invoke(QStringLiteral("--undo")));
    ASSERT_TRUE(app->waitForLog("Not undone", from, 8000)) << app->log().mid(from).toStdString();
    ASSERT_TRUE(app->waitForLog("Correction process completed", from, 5000));
    EXPECT_EQ(editorText(), QStringLiteral("The bird sang!"));
    EXPECT_EQ(session().clipboardText(), QStringLiteral("Teh bird sang"))
        << "the original is left on the clipboard for the user";

    ASSERT_TRUE(replaceEditorText(QString()));
    const qsizetype paste = app->log().size();
    ASSERT_TRUE(invoke(QStringLiteral("--paste-last")));
    ASSERT_TRUE(
        QTest::qWaitFor([] { return editorText() == QStringLiteral("The bird sang"); }, 8000))
        << editorText().toStdString() << app->log().mid(paste).toStdString();
    ASSERT_TRUE(app->waitForLog("Correction process completed", paste, 5000));
}

// A prompt marked "Show the change before replacing", run on a selection in mousepad: the
// review window takes the keyboard; Escape leaves the text, Return replaces it in mousepad.
TEST_F(HistoryE2ETest, TheReviewWindowLeavesOrReplacesTheSelection)
{
    const QString shots = QString::fromLatin1(QUILLFEN_BINARY_DIR) + QStringLiteral("/e2e-shots");
    QDir().mkpath(shots);
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "Return" : "Escape");
        ASSERT_TRUE(replaceEditorText(QStringLiteral("A rather long text here")));
        ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+a")));
        server->enqueue(ScriptedResponse::chatAnswer(QStringLiteral("A short text")));
        const qsizetype from = app->log().size();
        ASSERT_TRUE(session()
                        .run(QStringLiteral(QUILLFEN_APP_BINARY),
                             {QStringLiteral("--prompt"), QStringLiteral("Shorter")})
                        .ok());
        ASSERT_TRUE(app->waitForLog("Showing the change before replacing", from, 8000))
            << app->log().mid(from).toStdString();
        QTest::qWait(300); // drawn and focused, for the picture
        session().screenshot(shots + QStringLiteral("/review.png"));
        ASSERT_TRUE(
            session().pressKeys(replace ? QStringLiteral("Return") : QStringLiteral("Escape")));
        ASSERT_TRUE(app->waitForLog("Correction process completed", from, 8000))
            << app->log().mid(from).toStdString();
        const QString expected =
            replace ? QStringLiteral("A short text") : QStringLiteral("A rather long text here");
        EXPECT_TRUE(QTest::qWaitFor([&] { return editorText() == expected; }, 5000))
            << editorText().toStdString();
    }
}

} // namespace
