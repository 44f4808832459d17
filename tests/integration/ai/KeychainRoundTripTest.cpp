#include "PrivateSecretService.h"
#include "ai/APIKeyProvider.h"
#include "ai/OpenAIChatClient.h"
#include "ai/OpenAITransport.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/freedesktop/KeychainCredentialStore.h"
#include "support/FakeOpenAIServer.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

PrivateSecretService secretService;
bool secretServiceReady = false;
const TestEnvironment::Registration registration([] {
    secretServiceReady = secretService.startBus() && secretService.startKeyring();
});

struct ToolResult {
    int exitCode;
    QByteArray output;
};

ToolResult runTool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(QUILLFEN_KEYCHAIN_TOOL), arguments);
    EXPECT_TRUE(tool.waitForFinished(60000));
    return {tool.exitCode(), tool.readAllStandardOutput()};
}

class KeychainRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(secretServiceReady) << "no private Secret Service";
        prefs.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), true);
        store.removeData(service, account);
    }

    const QString service = QString::fromLatin1(APIKeyProvider::keychainService);
    const QString account = QString::fromLatin1(APIKeyProvider::keychainAccount);
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("quillfen.conf"))};
    KeychainCredentialStore store{std::chrono::seconds(20)};
    APIKeyProvider keys{prefs, store, QStringLiteral("sk-builtin-default")};
};

TEST_F(KeychainRoundTripTest, AKeyWrittenHereIsReadBackByANewProcess)
{
    const QByteArray key = "sk-roundtrip-\xc3\xa9-0123456789\n";
    ASSERT_TRUE(store.writeData(service, account, key));
    const ToolResult result = runTool({QStringLiteral("read"), service, account});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, key);
    // The stored bytes stay exact; the key chosen for a header has no line break.
    EXPECT_EQ(keys.currentAPIKey(), QString::fromUtf8(key).trimmed());
}

TEST_F(KeychainRoundTripTest, AKeyWrittenByAnotherProcessIsChosenAndNeverCached)
{
    ASSERT_EQ(runTool({QStringLiteral("write"), service, account, QStringLiteral("sk-tool-first")})
                  .exitCode,
              0);
    EXPECT_EQ(keys.currentAPIKey(), QStringLiteral("sk-tool-first"));
    ASSERT_EQ(runTool({QStringLiteral("write"), service, account, QStringLiteral("sk-tool-second")})
                  .exitCode,
              0);
    EXPECT_EQ(keys.currentAPIKey(), QStringLiteral("sk-tool-second"));
    ASSERT_EQ(runTool({QStringLiteral("remove"), service, account}).exitCode, 0);
    EXPECT_EQ(keys.currentAPIKey(), QStringLiteral("sk-builtin-default"));
}

TEST_F(KeychainRoundTripTest, KeepsBinaryDataExactlyAndRemovesItems)
{
    const QByteArray binary("\xff\x00\x01 not text", 13);
    ASSERT_TRUE(store.writeData(service, account, binary));
    EXPECT_EQ(store.readData(service, account), binary);
    // Not UTF-8: no custom key.
    EXPECT_EQ(keys.keychainReadString(service, account), std::nullopt);
    EXPECT_EQ(keys.currentAPIKey(), QStringLiteral("sk-builtin-default"));

    EXPECT_TRUE(store.removeData(service, account));
    const CredentialStore::ReadResult gone = store.read(service, account);
    EXPECT_EQ(gone.data, std::nullopt);
    EXPECT_EQ(gone.failure, CredentialStore::ReadFailure::NoItem);
    EXPECT_EQ(runTool({QStringLiteral("read"), service, account}).exitCode, 1);
    EXPECT_TRUE(store.removeData(service, account));
}

TEST_F(KeychainRoundTripTest, ReadsFromAnotherThread)
{
    ASSERT_TRUE(store.writeData(service, account, "sk-from-a-worker"));
    std::atomic<bool> done = false;
    QString seen;
    std::thread worker([&] {
        seen = keys.currentAPIKey();
        done = true;
    });
    // The main thread keeps its event loop running meanwhile, as in the application.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60000));
    worker.join();
    EXPECT_EQ(seen, QStringLiteral("sk-from-a-worker"));
}

TEST_F(KeychainRoundTripTest, ReadsWithoutWaitingOnTheMainThread)
{
    ASSERT_TRUE(store.writeData(service, account, "sk-async-read"));
    struct Row {
        QString account;
        std::optional<QByteArray> data;
    };
    for (const Row& row :
         {Row{account, QByteArray("sk-async-read")}, Row{QStringLiteral("nobody"), std::nullopt}}) {
        SCOPED_TRACE(row.account.toStdString());
        // Queued before the read: a read that ran the event loop would run it too.
        bool markerRan = false;
        QMetaObject::invokeMethod(
            qApp, [&] { markerRan = true; }, Qt::QueuedConnection);
        std::optional<CredentialStore::ReadResult> result;
        store.readAsync(service, row.account,
                        [&](const CredentialStore::ReadResult& read) { result = read; });
        EXPECT_FALSE(markerRan);
        EXPECT_FALSE(result);
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
        EXPECT_EQ(result->data, row.data);
        if (!row.data) {
            EXPECT_EQ(result->failure, CredentialStore::ReadFailure::NoItem);
        }
    }
}

TEST_F(KeychainRoundTripTest, AChatRequestUsesAKeyStoredWithSecretToolWithoutWaitingForIt)
{
    // The way the README tells users to store their key; echo adds a line break.
    ASSERT_EQ(system("echo sk-from-secret-tool-0123456789 | secret-tool store "
                     "--label='Quillfen API key' server com.quillfen.openai user user_api_key "
                     "type plaintext"),
              0);
    ASSERT_EQ(store.readData(service, account), QByteArray("sk-from-secret-tool-0123456789\n"));
    FakeOpenAIServer server;
    ASSERT_TRUE(server.listen());
    prefs.setString(QString::fromLatin1(PreferenceKeys::apiBaseURL), server.apiRoot());
    OpenAITransport transport(prefs);
    OpenAIChatClient openAI(prefs, transport, keys);

    bool markerRan = false;
    QMetaObject::invokeMethod(
        qApp, [&] { markerRan = true; }, Qt::QueuedConnection);
    std::optional<std::optional<QString>> answer;
    openAI.requestChatCompletion(QStringLiteral("teh text"), QStringLiteral("Fix it."),
                                 [&](std::optional<QString> value) { answer = value; });
    // requestChatCompletion returned without running the event loop.
    EXPECT_FALSE(markerRan);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000));
    EXPECT_EQ(*answer, QStringLiteral("OK"));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().header("Authorization"),
              "Bearer sk-from-secret-tool-0123456789");
}

} // namespace
