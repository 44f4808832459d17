// Undo Last Replacement, the history and Paste Last Result with the real quillfen binary on the
// private desktop: a line corrected in mousepad goes back with `quillfen --undo`, the run is in
// the history file (private to the user), and `quillfen --paste-last` pastes its result.
#include "support/QuillfenAppTest.h"
#include "support/TestEnvironment.h"

#include <QFile>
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
}

} // namespace
