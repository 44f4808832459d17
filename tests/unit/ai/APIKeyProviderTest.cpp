#include "ai/APIKeyProvider.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/fake/FakeCredentialStore.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <variant>

namespace {

const QString service = QString::fromLatin1(APIKeyProvider::keychainService);
const QString account = QString::fromLatin1(APIKeyProvider::keychainAccount);
const QString builtIn = QStringLiteral("sk-builtin-0123456789");

class APIKeyProviderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("quillfen.conf"))};
    FakeCredentialStore store;
};

TEST_F(APIKeyProviderTest, ChoosesTheKeyByPreferenceAndStoredItem)
{
    enum class Item { None, Unreadable };
    struct Row {
        const char* name;
        std::optional<bool> useCustom; // none: the preference is absent
        std::variant<Item, QByteArray> item;
        QString defaultKey;
        QString expected;
        const char* logged; // the source the log line names
    };
    const QByteArray userKey = "sk-user-abcdefghijklmnop";
    const Row rows[] = {
        {"custom key in use", true, userKey, builtIn, QString::fromUtf8(userKey), "custom"},
        {"no item", true, Item::None, builtIn, builtIn, "default"},
        {"empty item", true, QByteArray(""), builtIn, builtIn, "default"},
        {"unreadable item", true, Item::Unreadable, builtIn, builtIn, "default"},
        {"invalid UTF-8", true, QByteArray("sk-\xff\xfe-bad"), builtIn, builtIn, "default"},
        {"preference off", false, userKey, builtIn, builtIn, "default"},
        {"preference absent", std::nullopt, userKey, builtIn, builtIn, "default"},
        {"trailing line break kept", true, QByteArray("sk-user-key\n"), builtIn,
         QStringLiteral("sk-user-key\n"), "custom"},
        {"whitespace key is a key", true, QByteArray(" "), builtIn, QStringLiteral(" "), "custom"},
        {"empty built-in, no custom", false, userKey, QString(), QString(), "default"},
        {"empty built-in, empty item", true, QByteArray(""), QString(), QString(), "default"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        prefs.remove(QString::fromLatin1(PreferenceKeys::useCustomAPIKey));
        if (row.useCustom)
            prefs.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), *row.useCustom);
        store.removeData(service, account);
        store.setUnreadable(service, account, false);
        if (const auto* data = std::get_if<QByteArray>(&row.item))
            store.writeData(service, account, *data);
        else if (std::get<Item>(row.item) == Item::Unreadable)
            store.setUnreadable(service, account, true);

        APIKeyProvider provider(prefs, store, row.defaultKey);
        LogCapture log;
        EXPECT_EQ(provider.currentAPIKey(), row.expected);
        const QString source =
            QString::fromLatin1(row.logged) == QLatin1String("custom")
                ? QStringLiteral("Using custom OpenAI API key (user-provided)")
                : QStringLiteral("Using default OpenAI API key from environment");
        EXPECT_TRUE(log.contains(source + QStringLiteral(". Prefix: ") + row.expected.left(5) +
                                 QStringLiteral("…")))
            << log.text().toStdString();
        // The stored key is never touched by the choice.
        if (const auto* data = std::get_if<QByteArray>(&row.item)) {
            EXPECT_EQ(store.readData(service, account), *data);
        }
    }
}

TEST_F(APIKeyProviderTest, ReadsTheStoreAfreshForEveryRequest)
{
    prefs.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), true);
    APIKeyProvider provider(prefs, store, builtIn);
    EXPECT_EQ(provider.currentAPIKey(), builtIn);
    provider.keychainWriteString(service, account, QStringLiteral("sk-first-key"));
    EXPECT_EQ(provider.currentAPIKey(), QStringLiteral("sk-first-key"));
    provider.keychainWriteString(service, account, QStringLiteral("sk-second-key"));
    EXPECT_EQ(provider.currentAPIKey(), QStringLiteral("sk-second-key"));
    prefs.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), false);
    EXPECT_EQ(provider.currentAPIKey(), builtIn);
    EXPECT_TRUE(provider.keychainDelete(service, account));
    EXPECT_FALSE(store.contains(service, account));
    EXPECT_TRUE(provider.keychainDelete(service, account));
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
