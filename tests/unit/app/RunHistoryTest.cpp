// What the application keeps of finished runs: each replacement recorded with where it happened,
// nothing while the history is off (and what was kept goes when it is switched off), the newest
// result for Paste Last Result.
#include "app/RunHistory.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/fake/FakePasteboard.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

Replacement replacement(Replacement::Kind kind, const QString& original, const QString& pasted)
{
    Replacement r;
    r.kind = kind;
    r.time = QDateTime::currentDateTimeUtc();
    r.applicationId = QStringLiteral("Mousepad");
    r.promptTitle = kind == Replacement::Kind::prompt ? QStringLiteral("Shorter") : QString();
    r.original = original;
    r.pasted = pasted;
    return r;
}

class RunHistoryTest : public testing::Test {
protected:
    QTemporaryDir directory;
    Preferences preferences{directory.filePath(QStringLiteral("quillfen.conf"))};
    FakePasteboard pasteboard;
    QString file = directory.filePath(QStringLiteral("history/history.sqlite"));
};

TEST_F(RunHistoryTest, RunsAreRecordedNewestFirstWithWhereTheyHappened)
{
    RunHistory history(preferences, pasteboard, file);
    EXPECT_FALSE(QFile::exists(file)) << "opened with the first run, not before";
    EXPECT_EQ(RunHistory::storedRetention(preferences), HistoryStore::Retention::sevenDays);

    history.record(replacement(Replacement::Kind::correction, QStringLiteral("Teh cat"),
                               QStringLiteral("The cat")));
    history.record(replacement(Replacement::Kind::prompt, QStringLiteral("A long text"),
                               QStringLiteral("Short")));
    history.record(replacement(Replacement::Kind::dictation, QString(), QStringLiteral("Hello")));

    const QList<HistoryEntry> entries = history.store().entries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].kind, HistoryEntry::Kind::dictation);
    EXPECT_EQ(entries[1].promptTitle, QStringLiteral("Shorter"));
    EXPECT_EQ(entries[2].original, QStringLiteral("Teh cat"));
    EXPECT_EQ(entries[2].result, QStringLiteral("The cat"));
    EXPECT_EQ(entries[2].application, QStringLiteral("Mousepad"));
    EXPECT_EQ(history.newestResult(), QStringLiteral("Hello"));
}

TEST_F(RunHistoryTest, OffRecordsNothingAndRemovesWhatWasKept)
{
    RunHistory history(preferences, pasteboard, file);
    history.record(
        replacement(Replacement::Kind::correction, QStringLiteral("a"), QStringLiteral("b")));
    history.setRetention(HistoryStore::Retention::off);
    EXPECT_EQ(preferences.stringForKey(QString::fromLatin1(PreferenceKeys::historyRetention)),
              QStringLiteral("off"));
    EXPECT_TRUE(history.store().entries().isEmpty());
    history.record(
        replacement(Replacement::Kind::correction, QStringLiteral("c"), QStringLiteral("d")));
    EXPECT_TRUE(history.store().entries().isEmpty());
    EXPECT_EQ(history.newestResult(), std::nullopt);

    // The choice holds for the next start.
    RunHistory next(preferences, pasteboard, file);
    EXPECT_EQ(next.retention(), HistoryStore::Retention::off);
}

} // namespace
