#include "correction/CorrectionCache.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

QStringList correctionMessages(const LogCapture& log)
{
    QStringList messages;
    for (const LogCapture::Entry& entry : log.entries()) {
        if (entry.category == QLatin1String("quillfen.correction"))
            messages.append(entry.message);
    }
    return messages;
}

const QString correctionDebug = QStringLiteral("quillfen.correction.debug=true");

class CorrectionCacheTest : public testing::Test {
protected:
    double now = 1'000'000;
    CorrectionCache cache{[this] { return now; }};

    QString keyFor(const QString& app, const std::optional<QString>& element, const QString& text)
    {
        return CorrectionCache::makeKey(app, element, CorrectionCache::computeTextHash(text));
    }
};

TEST_F(CorrectionCacheTest, HashIsSha256OfTheExactText)
{
    EXPECT_EQ(CorrectionCache::computeTextHash(QStringLiteral("hello")),
              QStringLiteral("2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"));
    EXPECT_EQ(CorrectionCache::computeTextHash(QString()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    // Non-ASCII text is hashed as UTF-8.
    EXPECT_EQ(CorrectionCache::computeTextHash(QStringLiteral("é")),
              QStringLiteral("4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c"));
    // Letter case is part of the text: "US" is not "us", "É" not "é".
    const std::pair<const char*, const char*> differ[] = {
        {"US", "us"}, {"Hello", "HeLLo"}, {"É", "é"}, {"i live in paris", "I live in Paris"}};
    for (const auto& [a, b] : differ)
        EXPECT_NE(CorrectionCache::computeTextHash(QString::fromUtf8(a)),
                  CorrectionCache::computeTextHash(QString::fromUtf8(b)))
            << a << " / " << b;
}

TEST_F(CorrectionCacheTest, KeysJoinAppElementAndHash)
{
    const QString hash = CorrectionCache::computeTextHash(QStringLiteral("x"));
    EXPECT_EQ(CorrectionCache::makeKey(QStringLiteral("Mousepad"), QStringLiteral("text:"), hash),
              "Mousepad:text::" + hash);
    EXPECT_EQ(CorrectionCache::makeKey(QStringLiteral("Mousepad"), std::nullopt, hash),
              "Mousepad:unknown:" + hash);
}

TEST_F(CorrectionCacheTest, StoredEntryIsFoundUnderItsExactTextOnly)
{
    cache.store(QStringLiteral("app"), std::nullopt, QStringLiteral("Hello wrold"),
                QStringLiteral("Hello world"));

    EXPECT_FALSE(cache.lookup(
        keyFor(QStringLiteral("app"), QStringLiteral("unknown"), QStringLiteral("hello WROLD"))))
        << "another letter case is another text";
    const auto entry = cache.lookup(
        keyFor(QStringLiteral("app"), QStringLiteral("unknown"), QStringLiteral("Hello wrold")));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->originalText, QStringLiteral("Hello wrold"));
    EXPECT_EQ(entry->correctedText, QStringLiteral("Hello world"));
    EXPECT_EQ(entry->appBundleId, QStringLiteral("app"));
    EXPECT_EQ(entry->elementIdentifier, std::nullopt);
    EXPECT_EQ(entry->timestamp, now);

    EXPECT_FALSE(
        cache.lookup(keyFor(QStringLiteral("other"), std::nullopt, QStringLiteral("Hello wrold"))));
    EXPECT_FALSE(cache.lookup(keyFor(QStringLiteral("app"), QStringLiteral("text:Title"),
                                     QStringLiteral("Hello wrold"))));
}

TEST_F(CorrectionCacheTest, EntriesExpireAfter1800Seconds)
{
    cache.store(QStringLiteral("app"), QStringLiteral("text:"), QStringLiteral("a"),
                QStringLiteral("A"));
    const QString key = keyFor(QStringLiteral("app"), QStringLiteral("text:"), QStringLiteral("a"));

    now += 1799;
    EXPECT_TRUE(cache.lookup(key));
    EXPECT_EQ(cache.count(), 1);

    now += 1;
    EXPECT_FALSE(cache.lookup(key));
    EXPECT_EQ(cache.count(), 0); // the lookup dropped it
}

TEST_F(CorrectionCacheTest, StoringAgainReplacesTheEntry)
{
    cache.store(QStringLiteral("app"), std::nullopt, QStringLiteral("a"), QStringLiteral("first"));
    now += 100;
    cache.store(QStringLiteral("app"), std::nullopt, QStringLiteral("a"), QStringLiteral("second"));

    const auto entry =
        cache.lookup(keyFor(QStringLiteral("app"), std::nullopt, QStringLiteral("a")));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->correctedText, QStringLiteral("second"));
    EXPECT_EQ(entry->timestamp, now);
    EXPECT_EQ(cache.count(), 1);
}

TEST_F(CorrectionCacheTest, PurgeDropsOnlyExpiredEntriesAndLogsTheirCount)
{
    for (const char* text : {"one", "two", "three"})
        cache.store(QStringLiteral("app"), std::nullopt, QString::fromUtf8(text),
                    QStringLiteral("x"));
    now += 1000;
    cache.store(QStringLiteral("app"), std::nullopt, QStringLiteral("young"), QStringLiteral("x"));

    now += 800; // the first three are 1800 s old, the last one 800 s
    {
        LogCapture log(correctionDebug);
        cache.clearExpired();
        EXPECT_EQ(correctionMessages(log),
                  QStringList{QStringLiteral("🧹 Cleared 3 expired cache entries")});
    }
    EXPECT_EQ(cache.count(), 1);
    {
        LogCapture log(correctionDebug);
        cache.clearExpired();
        EXPECT_TRUE(correctionMessages(log).isEmpty());
    }
    EXPECT_TRUE(cache.lookup(keyFor(QStringLiteral("app"), std::nullopt, QStringLiteral("young"))));
}

TEST_F(CorrectionCacheTest, ClearAllEmptiesTheCache)
{
    LogCapture log(correctionDebug);
    cache.store(QStringLiteral("app"), std::nullopt, QStringLiteral("a"), QStringLiteral("A"));
    EXPECT_TRUE(
        correctionMessages(log).contains(QStringLiteral("📦 Cached correction for app: a...")));

    cache.clearAll();
    EXPECT_FALSE(cache.lookup(keyFor(QStringLiteral("app"), std::nullopt, QStringLiteral("a"))));
    EXPECT_TRUE(
        correctionMessages(log).contains(QStringLiteral("🧹 Cleared entire correction cache")));
}

TEST_F(CorrectionCacheTest, ConcurrentStoresAndLookupsLoseNothing)
{
    constexpr int threads = 4;
    constexpr int perThread = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([this, t] {
            for (int i = 0; i < perThread; ++i) {
                const QString text = QStringLiteral("text %1 %2").arg(t).arg(i);
                cache.store(QStringLiteral("app"), std::nullopt, text, text);
                cache.lookup(keyFor(QStringLiteral("app"), std::nullopt, text));
                if (i % 50 == 0)
                    cache.clearExpired();
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(cache.count(), threads * perThread);
}

} // namespace
