// A keyring that cannot give the user's key, for real: the Secret Service is locked, is not on
// the bus at all, or does not answer. The user asked for their own key, so the request is not
// sent, and the message says what is wrong with the keyring.
#include "PrivateSecretService.h"
#include "ai/APIKeyProvider.h"
#include "ai/OpenAIChatClient.h"
#include "ai/OpenAITransport.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/freedesktop/KeychainCredentialStore.h"
#include "support/FakeOpenAIServer.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using ReadFailure = CredentialStore::ReadFailure;

// The bus only: each test starts, stops, locks or freezes the keyring daemon as it needs.
PrivateSecretService secretService;
bool busReady = false;
const TestEnvironment::Registration registration([] { busReady = secretService.startBus(); });

class KeychainFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(busReady) << "no private session bus";
        ASSERT_TRUE(server.listen());
        prefs.setString(QString::fromLatin1(PreferenceKeys::apiBaseURL), server.apiRoot());
        prefs.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), true);
    }

    ReadFailure readFailure()
    {
        std::optional<CredentialStore::ReadResult> result;
        store.readAsync(service, account,
                        [&](const CredentialStore::ReadResult& read) { result = read; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
        EXPECT_EQ(result.value_or(CredentialStore::ReadResult{}).data, std::nullopt);
        return result.value_or(CredentialStore::ReadResult{}).failure;
    }

    // A chat request's outcome: the answer and the error message.
    std::pair<std::optional<QString>, std::optional<QString>> request()
    {
        std::optional<std::optional<QString>> answer;
        openAI.requestChatCompletion(QStringLiteral("teh text"), QStringLiteral("Fix it."),
                                     [&](std::optional<QString> value) { answer = value; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000));
        return {answer.value_or(std::nullopt), openAI.errorMessage()};
    }

    const QString service = QString::fromLatin1(APIKeyProvider::keychainService);
    const QString account = QString::fromLatin1(APIKeyProvider::keychainAccount);
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("quillfen.conf"))};
    KeychainCredentialStore store{std::chrono::seconds(3)};
    APIKeyProvider keys{prefs, store, QStringLiteral("sk-builtin-default")};
    OpenAITransport transport{prefs};
    OpenAIChatClient openAI{prefs, transport, keys};
    FakeOpenAIServer server;
};

TEST_F(KeychainFailureTest, NoSecretServiceOnTheBusIsUnreachable)
{
    secretService.stopKeyring();
    EXPECT_EQ(readFailure(), ReadFailure::Unreachable);
    EXPECT_EQ(store.read(service, account).failure, ReadFailure::Unreachable);

    EXPECT_EQ(request(),
              std::make_pair(std::optional<QString>(), std::optional<QString>(QStringLiteral(
                                                           "The keyring could not be reached"))));
    EXPECT_EQ(server.requestCount(), 0);

    // Not asked for the user's key: the built-in one goes out.
    prefs.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), false);
    EXPECT_EQ(request().first, QStringLiteral("OK"));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().header("Authorization"), "Bearer sk-builtin-default");
}

TEST_F(KeychainFailureTest, ALockedKeyringIsReportedAsLockedNotAsNoKey)
{
    ASSERT_TRUE(secretService.startKeyring());
    ASSERT_TRUE(store.writeData(service, account, "sk-locked-away-0123456789"));
    ASSERT_EQ(store.readData(service, account), QByteArray("sk-locked-away-0123456789"));
    ASSERT_TRUE(secretService.lockKeyring());

    EXPECT_EQ(readFailure(), ReadFailure::Locked);
    EXPECT_EQ(store.read(service, account).failure, ReadFailure::Locked);
    // An item that is not there is still just not there.
    std::optional<CredentialStore::ReadResult> missing;
    store.readAsync(service, QStringLiteral("nobody"),
                    [&](const CredentialStore::ReadResult& read) { missing = read; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return missing.has_value(); }, 30000));
    EXPECT_EQ(missing->failure, ReadFailure::NoItem);

    EXPECT_EQ(request(),
              std::make_pair(std::optional<QString>(),
                             std::optional<QString>(QStringLiteral("The keyring is locked"))));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(KeychainFailureTest, AKeyringThatDoesNotAnswerInTimeIsUnreachable)
{
    ASSERT_TRUE(secretService.startKeyring());
    secretService.freezeKeyring(true);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(request(),
              std::make_pair(std::optional<QString>(), std::optional<QString>(QStringLiteral(
                                                           "The keyring could not be reached"))));
    // The store's deadline (3 s), not the D-Bus timeout of the keychain library (25 s).
    EXPECT_LT(elapsed.elapsed(), 15000);
    EXPECT_EQ(server.requestCount(), 0);
    secretService.freezeKeyring(false);
}

} // namespace
