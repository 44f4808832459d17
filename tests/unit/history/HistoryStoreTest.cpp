#include "history/HistoryStore.h"

#include "support/ManualTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

constexpr double day = 24 * 60 * 60;
using Retention = HistoryStore::Retention;

HistoryEntry makeEntry(HistoryEntry::Kind kind, const QString& application, const QString& title,
                       const QString& original, const QString& result)
{
    HistoryEntry entry;
    entry.kind = kind;
    entry.application = application;
    entry.promptTitle = title;
    entry.original = original;
    entry.result = result;
    return entry;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Runs SQL on a file through a connection of the test's own.
void runSql(const QString& path, const QStringList& statements)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "test-setup");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        for (const QString& statement : statements)
            ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("test-setup");
}

class HistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QSqlDatabase::isDriverAvailable("QSQLITE")); }

    QString folder() const { return directory.filePath("quillfen"); }
    QString path() const { return directory.filePath("quillfen/history.sqlite"); }
    std::unique_ptr<HistoryStore> open()
    {
        return std::make_unique<HistoryStore>(path(), time.clock());
    }
    QStringList brokenCopies() const
    {
        return QDir(folder()).entryList({"history.sqlite.broken-*"}, QDir::Files);
    }
    // A recording file in the store's recordings folder.
    QString makeRecording(const QString& name)
    {
        QDir().mkpath(folder() + "/recordings");
        const QString file = folder() + "/recordings/" + name;
        EXPECT_TRUE(writeFile(file, "RIFF"));
        return file;
    }

    QTemporaryDir directory;
    ManualTime time;
};

TEST_F(HistoryStoreTest, KeepsRunsNewestFirstAcrossReopening)
{
    {
        auto store = open();
        ASSERT_TRUE(store->isOpen());
        QSignalSpy changed(store.get(), &HistoryStore::changed);
        EXPECT_FALSE(store->newest());

        HistoryEntry correction = makeEntry(HistoryEntry::Kind::correction, "Mousepad", "",
                                            "I has a cat", "I have a cat");
        ASSERT_TRUE(store->add(correction));
        EXPECT_GT(correction.id, 0);
        EXPECT_EQ(correction.time.toMSecsSinceEpoch(), qint64(time.now * 1000));
        time.advance(60);
        HistoryEntry prompt = makeEntry(HistoryEntry::Kind::prompt, "Firefox", "Make Friendly",
                                        "Send it now.", "Could you send it when you can? 😊");
        ASSERT_TRUE(store->add(prompt));
        time.advance(60);
        HistoryEntry dictation =
            makeEntry(HistoryEntry::Kind::dictation, "Konsole", "", "", "hello there");
        dictation.recordingPath = makeRecording("dictation_1.wav");
        ASSERT_TRUE(store->add(dictation));
        EXPECT_EQ(changed.count(), 3);
        EXPECT_NE(prompt.id, correction.id);

        // An entry that brings its own time is sorted by it, not by when it was added.
        HistoryEntry earlier = makeEntry(HistoryEntry::Kind::correction, "Kate", "", "a", "b");
        earlier.time = QDateTime::fromMSecsSinceEpoch(qint64((time.now - 3600) * 1000));
        ASSERT_TRUE(store->add(earlier));

        const QList<HistoryEntry> all = store->entries();
        ASSERT_EQ(all.size(), 4);
        EXPECT_EQ(all[0], dictation);
        EXPECT_EQ(all[1], prompt);
        EXPECT_EQ(all[2], correction);
        EXPECT_EQ(all[3], earlier);
        EXPECT_EQ(store->newest(), dictation);
        EXPECT_EQ(store->entry(prompt.id), prompt);
    }
    // A second store on the same file (a new start of the application) reads the same.
    auto again = open();
    const QList<HistoryEntry> all = again->entries();
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[1].promptTitle, "Make Friendly");
    EXPECT_EQ(all[1].result, "Could you send it when you can? 😊");
    EXPECT_EQ(all[0].kind, HistoryEntry::Kind::dictation);
}

TEST_F(HistoryStoreTest, SearchFindsAnyFieldIgnoringLetterCase)
{
    auto store = open();
    HistoryEntry entries[] = {
        makeEntry(HistoryEntry::Kind::correction, "Mousepad", "", "Ärger im Büro",
                  "Ärger im Büro."),
        makeEntry(HistoryEntry::Kind::prompt, "Firefox", "Summarize", "long text", "short"),
        makeEntry(HistoryEntry::Kind::dictation, "Konsole", "", "", "Meeting at NOON"),
    };
    for (HistoryEntry& entry : entries) {
        ASSERT_TRUE(store->add(entry));
        time.advance(1);
    }
    const auto found = [&](const QString& search) {
        QList<qint64> ids;
        for (const HistoryEntry& entry : store->entries(search))
            ids.append(entry.id);
        return ids;
    };
    EXPECT_EQ(found("ärger"), QList<qint64>{entries[0].id});   // original, beyond ASCII
    EXPECT_EQ(found("BÜRO."), QList<qint64>{entries[0].id});   // result
    EXPECT_EQ(found("summ"), QList<qint64>{entries[1].id});    // prompt title
    EXPECT_EQ(found("firefox"), QList<qint64>{entries[1].id}); // application
    EXPECT_EQ(found("noon"), QList<qint64>{entries[2].id});
    EXPECT_EQ(found("o"), (QList<qint64>{entries[2].id, entries[1].id, entries[0].id}));
    EXPECT_TRUE(found("%").isEmpty()); // no pattern characters
    EXPECT_TRUE(found("nowhere").isEmpty());
}

TEST_F(HistoryStoreTest, RetentionRemovesWhatIsOlderAndOffRemovesEverything)
{
    auto store = open();
    EXPECT_EQ(store->retention(), Retention::sevenDays);
    HistoryEntry old = makeEntry(HistoryEntry::Kind::dictation, "A", "", "", "old");
    old.recordingPath = makeRecording("dictation_old.wav");
    ASSERT_TRUE(store->add(old));
    time.advance(2 * day);
    HistoryEntry recent = makeEntry(HistoryEntry::Kind::correction, "B", "", "x", "y");
    ASSERT_TRUE(store->add(recent));
    EXPECT_EQ(store->nextExpiry(), old.time.toMSecsSinceEpoch() / 1000.0 + 7 * day);

    // Within seven days both stay; the timer's call removes nothing yet.
    EXPECT_EQ(store->purgeExpired(), 0);
    EXPECT_EQ(store->entries().size(), 2);

    // One day: the two-day-old entry goes at once, with its recording.
    QSignalSpy changed(store.get(), &HistoryStore::changed);
    store->setRetention(Retention::oneDay);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_EQ(store->entries()[0].id, recent.id);
    EXPECT_FALSE(QFileInfo::exists(old.recordingPath));

    // Time passing: the app's timer call removes it exactly after the bound.
    time.advance(day - 1);
    EXPECT_EQ(store->purgeExpired(), 0);
    time.advance(2);
    EXPECT_EQ(store->purgeExpired(), 1);
    EXPECT_FALSE(store->nextExpiry());

    // An add purges too.
    store->setRetention(Retention::thirtyDays);
    HistoryEntry first = makeEntry(HistoryEntry::Kind::correction, "C", "", "1", "2");
    ASSERT_TRUE(store->add(first));
    time.advance(31 * day);
    HistoryEntry second = makeEntry(HistoryEntry::Kind::correction, "C", "", "3", "4");
    ASSERT_TRUE(store->add(second));
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_EQ(store->entries()[0].id, second.id);

    // Off: what is stored goes and nothing new is recorded; the recording handed in stays the
    // caller's.
    store->setRetention(Retention::off);
    EXPECT_TRUE(store->entries().isEmpty());
    HistoryEntry unrecorded = makeEntry(HistoryEntry::Kind::dictation, "D", "", "", "text");
    unrecorded.recordingPath = makeRecording("dictation_new.wav");
    EXPECT_FALSE(store->add(unrecorded));
    EXPECT_EQ(unrecorded.id, 0);
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(unrecorded.recordingPath));
}

// Before its owner says the user's retention, a store opening drops only what no setting keeps.
TEST_F(HistoryStoreTest, OpeningDropsEntriesPastTheLongestRetention)
{
    HistoryEntry month = makeEntry(HistoryEntry::Kind::correction, "A", "", "a", "b");
    HistoryEntry week = makeEntry(HistoryEntry::Kind::correction, "A", "", "c", "d");
    {
        auto store = open();
        store->setRetention(Retention::thirtyDays);
        ASSERT_TRUE(store->add(month));
        time.advance(20 * day);
        ASSERT_TRUE(store->add(week));
    }
    time.advance(11 * day);
    auto store = open();
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_EQ(store->entries()[0].id, week.id);
}

TEST_F(HistoryStoreTest, RemovingDeletesOnlyOurOwnRecordings)
{
    auto store = open();
    const QString outside = directory.filePath("elsewhere.wav");
    ASSERT_TRUE(writeFile(outside, "keep"));
    QDir().mkpath(folder() + "/recordings");
    const QString link = folder() + "/recordings/link.wav";
    ASSERT_TRUE(QFile::link(outside, link));

    struct Case {
        const char* name;
        QString recording;
        bool deleted;
    } cases[] = {
        {"our recording", makeRecording("dictation_5.wav"), true},
        {"a file elsewhere", outside, false},
        {"a way out of the folder", folder() + "/recordings/../../elsewhere.wav", false},
        {"a link in the folder", link, false},
        // Resolved against the working folder it would be ours; a stored path must be whole.
        {"a relative name", "quillfen/recordings/dictation_6.wav", false},
    };
    makeRecording("dictation_6.wav");
    const QString workingFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(directory.path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryEntry entry = makeEntry(HistoryEntry::Kind::dictation, "A", "", "", "t");
        entry.recordingPath = c.recording;
        ASSERT_TRUE(store->add(entry));
        EXPECT_TRUE(store->remove(entry.id));
        EXPECT_FALSE(store->entry(entry.id));
        EXPECT_EQ(!QFileInfo::exists(c.recording) && !QFileInfo(c.recording).isSymLink(),
                  c.deleted);
    }
    QDir::setCurrent(workingFolder);
    EXPECT_EQ(contentOf(outside), "keep");
    EXPECT_FALSE(store->remove(12345));
}

TEST_F(HistoryStoreTest, ClearRemovesEveryEntryRecordingAndTraceInTheFile)
{
    auto store = open();
    const QString secret = QStringLiteral("unmistakable-marker-text");
    for (int i = 0; i < 50; ++i) {
        HistoryEntry entry = makeEntry(HistoryEntry::Kind::dictation, "A", "", secret, secret);
        entry.recordingPath = makeRecording(QStringLiteral("dictation_%1.wav").arg(i));
        ASSERT_TRUE(store->add(entry));
    }
    const auto stored = [&] { return contentOf(path()) + contentOf(path() + "-wal"); };
    ASSERT_TRUE(stored().contains(secret.toUtf8()));
    QSignalSpy changed(store.get(), &HistoryStore::changed);
    EXPECT_TRUE(store->clear());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_TRUE(QDir(folder() + "/recordings").isEmpty());
    EXPECT_FALSE(stored().contains(secret.toUtf8()));
    // Still usable afterwards.
    HistoryEntry next = makeEntry(HistoryEntry::Kind::correction, "A", "", "a", "b");
    EXPECT_TRUE(store->add(next));
}

TEST_F(HistoryStoreTest, FileAndFolderArePrivateNewOrExisting)
{
    const auto privateFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ExeOwner | QFileDevice::ReadUser |
                               QFileDevice::WriteUser | QFileDevice::ExeUser;
    const auto privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ReadUser | QFileDevice::WriteUser;
    {
        auto store = open();
        HistoryEntry entry = makeEntry(HistoryEntry::Kind::correction, "A", "", "a", "b");
        ASSERT_TRUE(store->add(entry));
        EXPECT_EQ(QFile::permissions(folder()), privateFolder);
        EXPECT_EQ(QFile::permissions(path()), privateFile);
        // SQLite's log beside it, which holds the latest runs, too.
        ASSERT_TRUE(QFileInfo::exists(path() + "-wal"));
        EXPECT_EQ(QFile::permissions(path() + "-wal"), privateFile);
    }
    // Opened by others' standards before: made private again, content kept.
    ASSERT_TRUE(QFile::setPermissions(folder(), privateFolder | QFileDevice::ReadGroup |
                                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                    QFileDevice::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(path(), privateFile | QFileDevice::ReadGroup |
                                                  QFileDevice::ReadOther));
    auto store = open();
    EXPECT_EQ(QFile::permissions(folder()), privateFolder);
    EXPECT_EQ(QFile::permissions(path()), privateFile);
    EXPECT_EQ(store->entries().size(), 1);
}

TEST_F(HistoryStoreTest, DamagedOrForeignFileIsKeptAsideAndANewOneStarted)
{
    const QByteArray garbage = QByteArray("this is not a database\n").repeated(200);
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"garbage", [&](const QString& file) { ASSERT_TRUE(writeFile(file, garbage)); }},
        {"a truncated database",
         [&](const QString& file) {
             {
                 HistoryStore store(file, time.clock());
                 for (int i = 0; i < 200; ++i) {
                     HistoryEntry entry = makeEntry(HistoryEntry::Kind::correction, "A", "",
                                                    QString(500, 'x'), QString(500, 'y'));
                     ASSERT_TRUE(store.add(entry));
                 }
             }
             QFile f(file);
             ASSERT_TRUE(f.resize(f.size() / 2));
         }},
        {"another program's tables",
         [](const QString& file) { runSql(file, {"CREATE TABLE notes (body TEXT)"}); }},
        {"a newer layout",
         [](const QString& file) {
             runSql(file,
                    {"CREATE TABLE entries (id INTEGER PRIMARY KEY)", "PRAGMA user_version = 2"});
         }},
        {"our version without our columns",
         [](const QString& file) {
             runSql(file,
                    {"CREATE TABLE entries (id INTEGER PRIMARY KEY)", "PRAGMA user_version = 1"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        c.make(path());
        const QByteArray damaged = contentOf(path());

        auto store = open();
        ASSERT_TRUE(store->isOpen());
        const QStringList kept = brokenCopies();
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(QRegularExpression("^history\\.sqlite\\.broken-\\d{8}-\\d{6}$")
                        .match(kept[0])
                        .hasMatch())
            << kept[0].toStdString();
        EXPECT_EQ(contentOf(folder() + "/" + kept[0]), damaged);
        EXPECT_TRUE(store->entries().isEmpty());
        HistoryEntry entry = makeEntry(HistoryEntry::Kind::correction, "A", "", "a", "b");
        EXPECT_TRUE(store->add(entry));
        EXPECT_EQ(store->entries().size(), 1);
    }
}

// Each store has a connection of its own: two at once, and one closing leaves the other working.
TEST_F(HistoryStoreTest, StoresOnTwoFilesWorkSideBySide)
{
    auto first = open();
    auto second =
        std::make_unique<HistoryStore>(directory.filePath("other/history.sqlite"), time.clock());
    HistoryEntry a = makeEntry(HistoryEntry::Kind::correction, "A", "", "a", "b");
    HistoryEntry b = makeEntry(HistoryEntry::Kind::correction, "B", "", "c", "d");
    ASSERT_TRUE(first->add(a));
    ASSERT_TRUE(second->add(b));
    first.reset();
    ASSERT_EQ(second->entries().size(), 1);
    EXPECT_EQ(second->entries()[0].application, "B");
}

} // namespace
