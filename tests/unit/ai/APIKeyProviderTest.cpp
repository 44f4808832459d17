#include "ai/APIKeyProvider.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/fake/FakeCredentialStore.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>
#include <variant>

namespace {

using ReadFailure = CredentialStore::ReadFailure;

const QString service = QString::fromLatin1(APIKeyProvider::keychainService);
const QString account = QString::fromLatin1(APIKeyProvider::keychainAccount);
const QString builtIn = QStringLiteral("sk-builtin-0123456789");

// What one asynchronous choice delivered.
struct Delivery {
    int calls = 0;
    bool beforeReturn = false;
    bool onMainThread = false;
    APIKeyProvider::KeyChoice choice;
};

class APIKeyProviderTest : public ::testing::Test {
protected:
    // Asks without waiting, then lets the event loop deliver the answer.
    static Delivery choose(const APIKeyProvider& provider)
    {
        auto delivery = std::make_shared<Delivery>();
        bool returned = false;
        provider.currentAPIKey([delivery, &returned](const APIKeyProvider::KeyChoice& choice) {
            ++delivery->calls;
            delivery->beforeReturn = !returned;
            delivery->onMainThread = QThread::currentThread() == qApp->thread();
            delivery->choice = choice;
        });
        returned = true;
        EXPECT_TRUE(QTest::qWaitFor([&] { return delivery->calls > 0; }, 5000));
        QCoreApplication::processEvents();
        return *delivery;
    }

    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("quillfen.conf"))};
    FakeCredentialStore store;
};

TEST_F(APIKeyProviderTest, ChoosesTheKeyByPreferenceAndStoredItem)
{
    struct Row {
        const char* name;
        std::optional<bool> useCustom; // none: the preference is absent
        std::variant<std::monostate, QByteArray, ReadFailure> item; // none, stored, read fails
        QString defaultKey;
        QString expected;
        std::optional<ReadFailure> keyringFailure;
        const char* logged; // the log line that names the choice
    };
    const QByteArray userKey = "sk-user-abcdefghijklmnop";
    const char* custom = "Using custom OpenAI API key (user-provided). Prefix: ";
    const char* builtInLine = "Using built-in key. Prefix: ";
    const char* locked = "The keyring is locked";
    const char* unreachable = "The keyring could not be reached";
    const Row rows[] = {
        {"custom key in use", true, userKey, builtIn, QString::fromUtf8(userKey), {}, custom},
        {"no item", true, {}, builtIn, builtIn, {}, builtInLine},
        {"empty item", true, QByteArray(""), builtIn, builtIn, {}, builtInLine},
        {"invalid UTF-8", true, QByteArray("sk-\xff\xfe-bad"), builtIn, builtIn, {}, builtInLine},
        {"preference off", false, userKey, builtIn, builtIn, {}, builtInLine},
        {"preference absent", std::nullopt, userKey, builtIn, builtIn, {}, builtInLine},
        // What `echo $KEY | secret-tool store ...` leaves: the line break never reaches a header.
        {"trailing line break",
         true,
         QByteArray("sk-user-key\n"),
         builtIn,
         QStringLiteral("sk-user-key"),
         {},
         custom},
        {"surrounding blanks",
         true,
         QByteArray(" \t sk-user-key \r\n"),
         builtIn,
         QStringLiteral("sk-user-key"),
         {},
         custom},
        {"only white space", true, QByteArray(" \n"), builtIn, builtIn, {}, builtInLine},
        {"empty built-in, no custom", false, userKey, QString(), QString(), {}, builtInLine},
        {"empty built-in, empty item", true, QByteArray(""), QString(), QString(), {}, builtInLine},
        // The user asked for their own key: no silent switch to the built-in one.
        {"keyring locked", true, ReadFailure::Locked, builtIn, QString(), ReadFailure::Locked,
         locked},
        {"keyring unreachable", true, ReadFailure::Unreachable, builtIn, QString(),
         ReadFailure::Unreachable, unreachable},
        {"keyring locked, preference off",
         false,
         ReadFailure::Locked,
         builtIn,
         builtIn,
         {},
         builtInLine},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        prefs.remove(QString::fromLatin1(PreferenceKeys::useCustomAPIKey));
        if (row.useCustom)
            prefs.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), *row.useCustom);
        store.setReadFailure(std::nullopt);
        store.removeData(service, account);
        if (const auto* data = std::get_if<QByteArray>(&row.item))
            store.writeData(service, account, *data);
        else if (const auto* failure = std::get_if<ReadFailure>(&row.item))
            store.setReadFailure(*failure);

        APIKeyProvider provider(prefs, store, row.defaultKey);
        {
            LogCapture log;
            const Delivery delivery = choose(provider);
            EXPECT_EQ(delivery.calls, 1);
            EXPECT_FALSE(delivery.beforeReturn);
            EXPECT_TRUE(delivery.onMainThread);
            EXPECT_EQ(delivery.choice.key, row.expected);
            EXPECT_EQ(delivery.choice.keyringFailure, row.keyringFailure);
            const QString line = QString::fromLatin1(row.logged) +
                                 (row.keyringFailure ? QString() : row.expected.left(5) + "…");
            EXPECT_TRUE(log.contains(line)) << log.text().toStdString();
        }
        // The waiting variant chooses the same key.
        EXPECT_EQ(provider.currentAPIKey(), row.expected);
        // The stored key is never touched by the choice.
        if (const auto* data = std::get_if<QByteArray>(&row.item)) {
            store.setReadFailure(std::nullopt);
            EXPECT_EQ(store.readData(service, account), *data);
        }
    }
}

TEST_F(APIKeyProviderTest, ReadsTheStoreAfreshForEveryRequest)
{
    prefs.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), true);
    APIKeyProvider provider(prefs, store, builtIn);
    EXPECT_EQ(choose(provider).choice.key, builtIn);
    provider.keychainWriteString(service, account, QStringLiteral("sk-first-key"));
    EXPECT_EQ(choose(provider).choice.key, QStringLiteral("sk-first-key"));
    provider.keychainWriteString(service, account, QStringLiteral("sk-second-key"));
    EXPECT_EQ(provider.currentAPIKey(), QStringLiteral("sk-second-key"));
    prefs.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), false);
    const int reads = store.readCount();
    EXPECT_EQ(choose(provider).choice.key, builtIn);
    // With the preference off the keyring is not asked at all.
    EXPECT_EQ(store.readCount(), reads);
    EXPECT_TRUE(provider.keychainDelete(service, account));
    EXPECT_FALSE(store.contains(service, account));
    EXPECT_TRUE(provider.keychainDelete(service, account));
}

TEST_F(APIKeyProviderTest, AnswersOnTheMainThreadWhenAskedFromAnotherAndOutlivesTheProvider)
{
    prefs.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), true);
    store.writeData(service, account, "sk-threaded-key");
    store.setHoldReads(true);

    Delivery delivery;
    {
        APIKeyProvider provider(prefs, store, builtIn);
        std::thread caller([&] {
            provider.currentAPIKey([&](const APIKeyProvider::KeyChoice& choice) {
                ++delivery.calls;
                delivery.onMainThread = QThread::currentThread() == qApp->thread();
                delivery.choice = choice;
            });
        });
        caller.join();
        ASSERT_EQ(store.heldReadCount(), 1);
    }
    // The keyring answers after the provider is gone.
    store.releaseReads();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivery.calls > 0; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(delivery.calls, 1);
    EXPECT_TRUE(delivery.onMainThread);
    EXPECT_EQ(delivery.choice.key, QStringLiteral("sk-threaded-key"));
}

TEST_F(APIKeyProviderTest, KeychainReadStringReturnsExactlyTheStoredText)
{
    APIKeyProvider provider(prefs, store, builtIn);
    struct Row {
        QByteArray stored;
        std::optional<QString> expected;
    };
    const Row rows[] = {
        {"", QString()},
        {"sk-\xc3\xa9t\xc3\xa9 \n", QStringLiteral("sk-été \n")},
        // A leading byte-order mark is data like any other.
        {"\xef\xbb\xbfsk-bom", QStringLiteral("\uFEFFsk-bom")},
        {"sk-\xc3", std::nullopt},
        {"\xed\xa0\x80", std::nullopt}, // an encoded surrogate is not UTF-8
    };
    for (const Row& row : rows) {
        store.writeData(QStringLiteral("svc"), QStringLiteral("acct"), row.stored);
        EXPECT_EQ(provider.keychainReadString(QStringLiteral("svc"), QStringLiteral("acct")),
                  row.expected)
            << row.stored.toHex().toStdString();
    }
    EXPECT_EQ(provider.keychainReadString(QStringLiteral("svc"), QStringLiteral("other")),
              std::nullopt);
}

TEST(APIKeyProviderLogging, ShowsAtMostFiveCharactersOfAKey)
{
    EXPECT_EQ(APIKeyProvider::loggablePrefix(QStringLiteral("sk-proj-abcdef")), "sk-pr");
    EXPECT_EQ(APIKeyProvider::loggablePrefix(QStringLiteral("abc")), "abc");
    EXPECT_EQ(
        APIKeyProvider::redacted(QStringLiteral("bad key sk-proj-abcdef, again sk-proj-abcdef"),
                                 QStringLiteral("sk-proj-abcdef")),
        QStringLiteral("bad key sk-pr…, again sk-pr…"));
}

} // namespace
