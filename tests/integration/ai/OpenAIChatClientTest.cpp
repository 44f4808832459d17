#include "ai/OpenAIChatClient.h"
#include "ai/APIKeyProvider.h"
#include "ai/OpenAIRequest.h"
#include "ai/OpenAITransport.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/fake/FakeCredentialStore.h"
#include "support/FakeOpenAIServer.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

const QString userKey = QStringLiteral("sk-proj-SECRETSECRET0123456789abcdef");

// What a client's signals said, in order.
struct SignalRecorder {
    QStringList events;
    void listenTo(OpenAIChatClient& client)
    {
        QObject::connect(&client, &OpenAIChatClient::serviceDidStartLoading,
                         [this] { events << QStringLiteral("start"); });
        QObject::connect(&client, &OpenAIChatClient::serviceDidFinishLoading,
                         [this] { events << QStringLiteral("finish"); });
        QObject::connect(
            &client, &OpenAIChatClient::serviceDidReportError,
            [this](const QString& message) { events << QStringLiteral("error: ") + message; });
    }
};

// What one request's completion saw.
struct Outcome {
    std::atomic<int> calls{0};
    std::optional<QString> value;
    bool onMainThread = false;
    bool calledBeforeReturn = false;
};

class OpenAIChatClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        prefs.setString(QString::fromLatin1(PreferenceKeys::apiBaseURL), server.apiRoot());
        // A fresh model name per test: the accepted form is remembered per model for the process.
        model = QStringLiteral("test-model-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        prefs.setString(QString::fromLatin1(PreferenceKeys::chatModel), model);
        prefs.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), true);
        store.writeData(QString::fromLatin1(APIKeyProvider::keychainService),
                        QString::fromLatin1(APIKeyProvider::keychainAccount), userKey.toUtf8());
        recorder.listenTo(service);
    }

    // Starts a request and waits until its completion ran, then a little longer to catch a
    // second call.
    std::shared_ptr<Outcome> run(const QString& text = QStringLiteral("teh text"),
                                 const QString& prompt = QStringLiteral("Fix the grammar."))
    {
        auto outcome = std::make_shared<Outcome>();
        bool returned = false;
        service.requestChatCompletion(text, prompt, [outcome, &returned](std::optional<QString> v) {
            outcome->calledBeforeReturn = !returned;
            outcome->value = v;
            outcome->onMainThread = QThread::currentThread() == qApp->thread();
            ++outcome->calls;
        });
        returned = true;
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->calls > 0; }, 10000));
        QTest::qWait(50);
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_TRUE(outcome->onMainThread);
        EXPECT_FALSE(outcome->calledBeforeReturn);
        return outcome;
    }

    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("quillfen.conf"))};
    FakeCredentialStore store;
    APIKeyProvider keys{prefs, store, QStringLiteral("sk-builtin-xyz")};
    SignalRecorder recorder;
    OpenAITransport transport{prefs};
    OpenAIChatClient service{prefs, transport, keys};
    FakeOpenAIServer server;
    QString model;
};

TEST_F(OpenAIChatClientTest, SendsTheExactRequestAndReturnsTheContentUnchanged)
{
    server.enqueue(ScriptedResponse::chatAnswer(QStringLiteral("  Fixed text.\n")));
    const auto outcome = run(QStringLiteral("teh \"text\"\n"), QStringLiteral("Fix the grammar."));

    EXPECT_EQ(outcome->value, QStringLiteral("  Fixed text.\n"));
    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + userKey.toUtf8());
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.body, *OpenAIRequest::chat(model, QStringLiteral("Fix the grammar."),
                                                 QStringLiteral("teh \"text\"\n"), false)
                                 .encode());
    const QJsonObject json = request.json();
    EXPECT_EQ(json.value("model").toString(), model);
    EXPECT_EQ(json.value("temperature").toDouble(), 0.1);
    EXPECT_EQ(json.value("max_tokens").toInt(), 1000);
    const QJsonArray messages = json.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("role").toString(), "system");
    EXPECT_EQ(messages[0].toObject().value("content").toString(), "Fix the grammar.");
    EXPECT_EQ(messages[1].toObject().value("role").toString(), "user");
    EXPECT_EQ(messages[1].toObject().value("content").toString(), "teh \"text\"\n");

    EXPECT_FALSE(service.isLoading());
    EXPECT_EQ(service.errorMessage(), std::nullopt);
    EXPECT_EQ(recorder.events, (QStringList{"start", "finish"}));
}

// A shortcut press opens the connection while the text is still being captured; the request
// that follows travels on it instead of opening its own.
TEST_F(OpenAIChatClientTest, TheConnectionOpenedAheadCarriesTheNextRequest)
{
    service.prepareConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openConnectionCount() == 1; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(), 0) << "nothing is sent ahead of the request";

    int connectionsAtRequest = -1;
    QObject::connect(&server, &FakeOpenAIServer::requestReceived, &server,
                     [&] { connectionsAtRequest = server.openConnectionCount(); });
    server.enqueue(ScriptedResponse::chatAnswer(QStringLiteral("Fixed text.")));
    const auto outcome = run();
    EXPECT_EQ(outcome->value, QStringLiteral("Fixed text."));
    EXPECT_EQ(connectionsAtRequest, 1);
}

// The key is read at the press too, while the text is captured; that read serves the request
// that follows and no other.
TEST_F(OpenAIChatClientTest, TheKeyReadAheadServesOnlyTheNextRequest)
{
    const auto keyService = QString::fromLatin1(APIKeyProvider::keychainService);
    const auto keyAccount = QString::fromLatin1(APIKeyProvider::keychainAccount);
    // The keyring still answering when the request starts: the request waits for that answer.
    store.setHoldReads(true);
    service.prepareConnection();
    ASSERT_EQ(store.heldReadCount(), 1);
    server.enqueue(ScriptedResponse::chatAnswer(QStringLiteral("Fixed text.")));
    auto outcome = std::make_shared<Outcome>();
    service.requestChatCompletion(QStringLiteral("teh text"), QStringLiteral("Fix."),
                                  [outcome](std::optional<QString> value) {
                                      outcome->value = value;
                                      ++outcome->calls;
                                  });
    EXPECT_EQ(store.heldReadCount(), 1) << "no second read for the request";
    store.releaseReads();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->calls > 0; }, 10000));
    EXPECT_EQ(outcome->value, QStringLiteral("Fixed text."));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer " + userKey.toUtf8());
    store.setHoldReads(false);

    // Read ahead and answered before the request: used once. The next request reads the key
    // again, so a key changed in between applies to it.
    service.prepareConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.readCount() == 2; }, 5000));
    server.enqueue(ScriptedResponse::chatAnswer(QStringLiteral("Fixed text.")));
    EXPECT_EQ(run()->value, QStringLiteral("Fixed text."));
    EXPECT_EQ(store.readCount(), 2);
    store.writeData(keyService, keyAccount, QByteArrayLiteral("sk-changed-key-0123456789"));
    server.enqueue(ScriptedResponse::chatAnswer(QStringLiteral("Fixed text.")));
    EXPECT_EQ(run()->value, QStringLiteral("Fixed text."));
    EXPECT_EQ(store.readCount(), 3);
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer sk-changed-key-0123456789");
}

TEST_F(OpenAIChatClientTest, AnswersFromEveryKindOfServerFailure)
{
    const QByteArray contentNull =
        R"({"choices":[{"message":{"role":"assistant","content":null}}]})";
    ScriptedResponse dropBefore;
    dropBefore.delivery = ScriptedResponse::Delivery::DropBefore;
    ScriptedResponse dropMidBody = ScriptedResponse::chatAnswer(QStringLiteral("long answer"));
    dropMidBody.delivery = ScriptedResponse::Delivery::DropMidBody;
    ScriptedResponse chunkedError = ScriptedResponse::apiError(429, QStringLiteral("Slow down"));
    chunkedError.delivery = ScriptedResponse::Delivery::Chunked;
    chunkedError.chunkSize = 7;

    ScriptedResponse challenge = ScriptedResponse::apiError(401, QStringLiteral("Missing key"));
    challenge.headers.append({QByteArray("WWW-Authenticate"), QByteArray("Bearer realm=\"api\"")});

    struct Row {
        const char* name;
        ScriptedResponse response;
        QString message;
        bool prefixOnly = false;
        // The HTTP stack itself sends a request again when its connection closed before any
        // answer; the server drops every attempt.
        int attempts = 1;
    };
    const Row rows[] = {
        // The status is not judged: a 401 is read like any body.
        {"401 with an error body", ScriptedResponse::apiError(401, QStringLiteral("Incorrect key")),
         QStringLiteral("OpenAI API Error: Incorrect key")},
        {"401 with an authentication challenge", challenge,
         QStringLiteral("OpenAI API Error: Missing key")},
        {"500 with an error body", ScriptedResponse::apiError(500, QStringLiteral("Server hiccup")),
         QStringLiteral("OpenAI API Error: Server hiccup")},
        {"chunked error body", chunkedError, QStringLiteral("OpenAI API Error: Slow down")},
        {"no choices", ScriptedResponse::raw(200, R"({"choices":[]})"),
         QStringLiteral("No correction received from OpenAI")},
        {"null content", ScriptedResponse::raw(200, contentNull),
         QStringLiteral("Failed to decode response: "), true},
        {"not JSON", ScriptedResponse::raw(502, "<html>Bad Gateway</html>", "text/html"),
         QStringLiteral("Failed to decode response: "), true},
        {"error is not an object", ScriptedResponse::raw(400, R"({"error":"nope"})"),
         QStringLiteral("Failed to decode response: "), true},
        {"error message not a string", ScriptedResponse::raw(400, R"({"error":{"message":7}})"),
         QStringLiteral("Failed to decode response: "), true},
        {"empty body", ScriptedResponse::raw(200, QByteArray()),
         QStringLiteral("No data received")},
        {"connection dropped before the answer", dropBefore, QStringLiteral("Network error: "),
         true, 5},
        {"connection dropped in the body", dropMidBody, QStringLiteral("Network error: "), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        recorder.events.clear();
        for (int i = 0; i < row.attempts; ++i)
            server.enqueue(row.response);
        const int before = server.requestCount();
        const auto outcome = run();
        server.clearQueue();
        EXPECT_EQ(outcome->value, std::nullopt);
        ASSERT_TRUE(service.errorMessage());
        if (row.prefixOnly) {
            EXPECT_TRUE(service.errorMessage()->startsWith(row.message))
                << service.errorMessage()->toStdString();
            EXPECT_GT(service.errorMessage()->size(), row.message.size());
        } else {
            EXPECT_EQ(*service.errorMessage(), row.message);
        }
        EXPECT_FALSE(service.isLoading());
        EXPECT_EQ(recorder.events,
                  (QStringList{"start", "finish", "error: " + *service.errorMessage()}));
        // Nothing is retried.
        if (row.attempts == 1) {
            EXPECT_EQ(server.requestCount(), before + 1);
        }
    }
}

TEST_F(OpenAIChatClientTest, ReadsAChunkedAnswer)
{
    ScriptedResponse chunked = ScriptedResponse::chatAnswer(QStringLiteral("Chunked ✓ answer"));
    chunked.delivery = ScriptedResponse::Delivery::Chunked;
    chunked.chunkSize = 5;
    server.enqueue(chunked);
    EXPECT_EQ(run()->value, QStringLiteral("Chunked ✓ answer"));
}

TEST_F(OpenAIChatClientTest, MissingKeySendsNothingAndLeavesLoadingAlone)
{
    prefs.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), false);
    APIKeyProvider noKeys(prefs, store, QString());
    OpenAIChatClient keyless(prefs, transport, noKeys);
    recorder.listenTo(keyless);

    Outcome outcome;
    bool returned = false;
    keyless.requestChatCompletion(
        QStringLiteral("x"), QStringLiteral("p"), [&](std::optional<QString> value) {
            outcome.calledBeforeReturn = !returned;
            outcome.value = value;
            outcome.onMainThread = QThread::currentThread() == qApp->thread();
            ++outcome.calls;
        });
    returned = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.calls > 0; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.calledBeforeReturn);
    EXPECT_TRUE(outcome.onMainThread);
    EXPECT_EQ(outcome.value, std::nullopt);
    const QString missing = QStringLiteral("No API key: add yours in Settings, AI");
    EXPECT_EQ(keyless.errorMessage(), missing);
    EXPECT_FALSE(keyless.isLoading());
    EXPECT_EQ(recorder.events, (QStringList{"error: " + missing}));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(OpenAIChatClientTest, ALockedOrUnreachableKeyringIsReportedAndNothingIsSent)
{
    struct Row {
        CredentialStore::ReadFailure failure;
        QString message;
    };
    const Row rows[] = {
        {CredentialStore::ReadFailure::Locked, QStringLiteral("The keyring is locked")},
        {CredentialStore::ReadFailure::Unreachable,
         QStringLiteral("The keyring could not be reached")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message.toStdString());
        recorder.events.clear();
        store.setReadFailure(row.failure);
        LogCapture log;
        const auto outcome = run();
        EXPECT_EQ(outcome->value, std::nullopt);
        EXPECT_EQ(service.errorMessage(), row.message);
        // Like a missing key: the request never started.
        EXPECT_FALSE(service.isLoading());
        EXPECT_EQ(recorder.events, (QStringList{"error: " + row.message}));
        // The built-in key was not used instead.
        EXPECT_FALSE(log.contains(QStringLiteral("built-in key"))) << log.text().toStdString();
    }
    EXPECT_EQ(server.requestCount(), 0);

    // Unlocked again: the user's key goes out.
    store.setReadFailure(std::nullopt);
    EXPECT_EQ(run()->value, QStringLiteral("OK"));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().header("Authorization"), "Bearer " + userKey.toUtf8());
}

TEST_F(OpenAIChatClientTest, ReturnsBeforeTheKeyringAnswersAndSendsOnceItHas)
{
    // A key stored with a trailing line break, as `echo $KEY | secret-tool store` leaves it.
    store.writeData(QString::fromLatin1(APIKeyProvider::keychainService),
                    QString::fromLatin1(APIKeyProvider::keychainAccount), userKey.toUtf8() + "\n");
    store.setHoldReads(true);
    std::optional<QString> value;
    int calls = 0;
    service.requestChatCompletion(QStringLiteral("x"), QStringLiteral("p"),
                                  [&](std::optional<QString> v) {
                                      value = v;
                                      ++calls;
                                  });
    ASSERT_EQ(store.heldReadCount(), 1);
    QTest::qWait(100);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(recorder.events.isEmpty());

    store.releaseReads();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 10000));
    EXPECT_EQ(value, QStringLiteral("OK"));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().header("Authorization"), "Bearer " + userKey.toUtf8());

    // A service destroyed while its key is read: the request goes on like one already sent,
    // and completes; only the service's state is left alone.
    std::optional<QString> lateValue;
    int lateCalls = 0;
    recorder.events.clear();
    {
        OpenAIChatClient doomed(prefs, transport, keys);
        recorder.listenTo(doomed);
        doomed.requestChatCompletion(QStringLiteral("x"), QStringLiteral("p"),
                                     [&](std::optional<QString> v) {
                                         lateValue = v;
                                         ++lateCalls;
                                     });
        ASSERT_EQ(store.heldReadCount(), 1);
    }
    store.releaseReads();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lateCalls > 0; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(lateCalls, 1);
    EXPECT_EQ(lateValue, QStringLiteral("OK"));
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST_F(OpenAIChatClientTest, RefusesInvalidAndInsecureAddressesBeforeSending)
{
    struct Row {
        QString root;
        QString message;
    };
    const Row rows[] = {
        {QStringLiteral("http://api.example.com/v1"),
         QStringLiteral("Insecure URL: use https for remote servers")},
        {QStringLiteral("http://10.1.2.3:%1/v1").arg(server.port()),
         QStringLiteral("Insecure URL: use https for remote servers")},
        {QStringLiteral("api.example.com/v1"), QStringLiteral("Invalid URL")},
        {QStringLiteral("http://[::1/v1"), QStringLiteral("Invalid URL")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.root.toStdString());
        recorder.events.clear();
        prefs.setString(QString::fromLatin1(PreferenceKeys::apiBaseURL), row.root);
        const auto outcome = run();
        EXPECT_EQ(outcome->value, std::nullopt);
        EXPECT_EQ(service.errorMessage(), row.message);
        EXPECT_FALSE(service.isLoading());
        EXPECT_EQ(recorder.events, (QStringList{"start", "finish", "error: " + row.message}));
    }
    EXPECT_EQ(server.requestCount(), 0);

    // Loopback by name is plain http too, and the root may end in a slash.
    prefs.setString(QString::fromLatin1(PreferenceKeys::apiBaseURL),
                    QStringLiteral("http://localhost:%1/v1/").arg(server.port()));
    EXPECT_EQ(run()->value, QStringLiteral("OK"));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().path, "/v1/chat/completions");
}

TEST_F(OpenAIChatClientTest, ConnectionRefusedIsANetworkError)
{
    auto closed = std::make_unique<FakeOpenAIServer>();
    ASSERT_TRUE(closed->listen());
    prefs.setString(QString::fromLatin1(PreferenceKeys::apiBaseURL), closed->apiRoot());
    closed.reset();
    EXPECT_EQ(run()->value, std::nullopt);
    EXPECT_EQ(service.errorMessage(), QStringLiteral("Network error: Connection refused"));
    EXPECT_FALSE(service.isLoading());
}

TEST_F(OpenAIChatClientTest, ResendsOnceInTheAcceptedFormAndRemembersIt)
{
    // A newer model: refuses max_tokens, answers the accepted form.
    server.setResponder([](const RecordedRequest& request) {
        if (request.json().contains(QStringLiteral("max_tokens")))
            return ScriptedResponse::apiError(
                400,
                QStringLiteral("Unsupported parameter: 'max_tokens' is not supported with this "
                               "model. Use 'max_completion_tokens' instead."),
                QStringLiteral("unsupported_parameter"), QStringLiteral("max_tokens"));
        return ScriptedResponse::chatAnswer(QStringLiteral("adapted"));
    });

    EXPECT_EQ(run()->value, QStringLiteral("adapted"));
    EXPECT_EQ(service.errorMessage(), std::nullopt);
    EXPECT_EQ(recorder.events, (QStringList{"start", "finish"}));
    ASSERT_EQ(server.requestCount(), 2);
    const QJsonObject first = server.requests()[0].json();
    const QJsonObject second = server.requests()[1].json();
    EXPECT_TRUE(first.contains("max_tokens") && first.contains("temperature"));
    EXPECT_EQ(second.value("max_completion_tokens").toInt(), 1000);
    EXPECT_FALSE(second.contains("max_tokens") || second.contains("temperature"));
    EXPECT_EQ(second.value("messages"), first.value("messages"));
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer " + userKey.toUtf8());

    // Remembered for the model, also by another service of the process.
    OpenAIChatClient other(prefs, transport, keys);
    bool done = false;
    other.requestChatCompletion(QStringLiteral("a"), QStringLiteral("b"),
                                [&](std::optional<QString> value) {
                                    EXPECT_EQ(value, QStringLiteral("adapted"));
                                    done = true;
                                });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    ASSERT_EQ(server.requestCount(), 3);
    EXPECT_TRUE(server.requests()[2].json().contains("max_completion_tokens"));

    // Another model starts from the usual form.
    prefs.setString(QString::fromLatin1(PreferenceKeys::chatModel), model + QStringLiteral("-b"));
    run();
    ASSERT_EQ(server.requestCount(), 5);
    EXPECT_TRUE(server.requests()[3].json().contains("max_tokens"));
}

TEST_F(OpenAIChatClientTest, OtherFailuresAreNotResent)
{
    struct Row {
        const char* name;
        std::vector<ScriptedResponse> answers;
        QString message;
    };
    const ScriptedResponse unsupported = ScriptedResponse::apiError(
        400, QStringLiteral("Unsupported value: 'temperature'"),
        QStringLiteral("unsupported_value"), QStringLiteral("temperature"));
    const Row rows[] = {
        {"another 400",
         {ScriptedResponse::apiError(400, QStringLiteral("Bad messages"),
                                     QStringLiteral("invalid_value"), QStringLiteral("messages"))},
         QStringLiteral("OpenAI API Error: Bad messages")},
        {"unsupported, but not a 400",
         {ScriptedResponse::apiError(500, QStringLiteral("x"),
                                     QStringLiteral("unsupported_parameter"),
                                     QStringLiteral("max_tokens"))},
         QStringLiteral("OpenAI API Error: x")},
        // The resend is refused as well: that answer is final.
        {"refused twice",
         {unsupported, unsupported},
         QStringLiteral("OpenAI API Error: Unsupported value: 'temperature'")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        prefs.setString(QString::fromLatin1(PreferenceKeys::chatModel),
                        model + QString::fromLatin1(row.name));
        for (const ScriptedResponse& answer : row.answers)
            server.enqueue(answer);
        const int before = server.requestCount();
        EXPECT_EQ(run()->value, std::nullopt);
        EXPECT_EQ(service.errorMessage(), row.message);
        EXPECT_EQ(server.requestCount(), before + int(row.answers.size()));
    }
}

TEST_F(OpenAIChatClientTest, GivesUpWhenNoDataMovesForTheTransferTimeout)
{
    transport.setTransferTimeout(std::chrono::milliseconds(1000));
    ScriptedResponse silent = ScriptedResponse::chatAnswer(QStringLiteral("too late"));
    silent.delayMs = 8000;
    server.enqueue(silent);
    EXPECT_EQ(run()->value, std::nullopt);
    EXPECT_EQ(service.errorMessage(), QStringLiteral("Network error: The request timed out."));
    EXPECT_FALSE(service.isLoading());

    // The timeout counts from the last data, not from the start: a slow trickle that takes
    // longer than the timeout in total still succeeds.
    ScriptedResponse trickle = ScriptedResponse::chatAnswer(QStringLiteral("slow but steady"));
    trickle.delivery = ScriptedResponse::Delivery::Chunked;
    trickle.chunkSize = 20;
    trickle.chunkIntervalMs = 250;
    server.enqueue(trickle);
    EXPECT_EQ(run()->value, QStringLiteral("slow but steady"));
}

// Only a whole answer is handed on: one cut off at the token limit or withheld by a filter
// would replace the user's text with a fragment.
TEST_F(OpenAIChatClientTest, AnAnswerThatDidNotFinishIsAFailure)
{
    struct Row {
        const char* finishReason; // the JSON value, or nullptr for no key at all
        std::optional<QString> value;
        QString message; // errorMessage() when the value is none
    };
    const Row rows[] = {
        {R"("stop")", QStringLiteral("Whole answer."), {}},
        {nullptr, QStringLiteral("Whole answer."), {}}, // local servers that send none
        {"null", QStringLiteral("Whole answer."), {}},
        {R"("length")", std::nullopt,
         QStringLiteral("The answer was cut off; nothing was replaced")},
        {R"("content_filter")", std::nullopt,
         QStringLiteral("The AI service withheld the answer (content filter); nothing was "
                        "replaced")},
        {R"("tool_calls")", std::nullopt,
         QStringLiteral("The answer did not finish (tool_calls); nothing was replaced")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.finishReason ? row.finishReason : "absent");
        const QByteArray finish =
            row.finishReason ? QByteArray(R"(,"finish_reason":)") + row.finishReason : QByteArray();
        server.enqueue(ScriptedResponse::raw(
            200,
            R"({"choices":[{"index":0,"message":{"role":"assistant","content":"Whole answer."})" +
                finish + "}]}"));
        const auto outcome = run();
        EXPECT_EQ(outcome->value, row.value);
        if (!row.value) {
            EXPECT_EQ(service.errorMessage(), row.message);
        }
        EXPECT_FALSE(service.isLoading());
    }
}

// A server that sends a byte every 300 ms never lets the inactivity timeout fire; the overall
// deadline ends the request anyway.
TEST_F(OpenAIChatClientTest, TheOverallDeadlineEndsAnAnswerThatTrickles)
{
    service.setDeadline(std::chrono::milliseconds(1500));
    ScriptedResponse trickling = ScriptedResponse::chatAnswer(QStringLiteral("never whole"));
    trickling.delivery = ScriptedResponse::Delivery::Chunked;
    trickling.chunkSize = 1;
    trickling.chunkIntervalMs = 300;
    server.enqueue(trickling);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(run()->value, std::nullopt);
    EXPECT_EQ(service.errorMessage(), QStringLiteral("The AI service did not answer within 1.5 s"));
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_FALSE(service.isLoading());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openConnectionCount() == 0; }, 3000))
        << "the connection was left open";
}

// Cancel aborts the request on the wire, or keeps it from being sent while the key is read;
// either way the completion runs once, with nothing.
TEST_F(OpenAIChatClientTest, CancelledRequestsCompleteWithNothingAndCloseTheirConnection)
{
    ScriptedResponse slow = ScriptedResponse::chatAnswer(QStringLiteral("too late"));
    slow.delayMs = 8000;
    server.enqueue(slow);
    auto outcome = std::make_shared<Outcome>();
    service.requestChatCompletion(QStringLiteral("x"), QStringLiteral("p"),
                                  [outcome](std::optional<QString> value) {
                                      outcome->value = value;
                                      ++outcome->calls;
                                  });
    ASSERT_TRUE(server.waitForRequests(1, 5000));
    service.cancelRequests();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->calls > 0; }, 2000));
    EXPECT_EQ(outcome->value, std::nullopt);
    EXPECT_EQ(service.errorMessage(), QStringLiteral("Cancelled"));
    EXPECT_FALSE(service.isLoading());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openConnectionCount() == 0; }, 3000));
    service.cancelRequests(); // nothing under way: nothing happens
    QTest::qWait(50);
    EXPECT_EQ(outcome->calls, 1);

    store.setHoldReads(true);
    auto waiting = std::make_shared<Outcome>();
    service.requestChatCompletion(QStringLiteral("x"), QStringLiteral("p"),
                                  [waiting](std::optional<QString> value) {
                                      waiting->value = value;
                                      ++waiting->calls;
                                  });
    service.cancelRequests();
    store.releaseReads();
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting->calls > 0; }, 2000));
    QTest::qWait(200);
    EXPECT_EQ(waiting->calls, 1);
    EXPECT_EQ(waiting->value, std::nullopt);
    EXPECT_EQ(server.requestCount(), 1) << "nothing is sent after a cancel";
    store.setHoldReads(false);

    // The next request goes out as usual.
    EXPECT_EQ(run()->value, QStringLiteral("OK"));
}

TEST_F(OpenAIChatClientTest, CompletesOnTheMainThreadWhenCalledFromAnother)
{
    struct Row {
        const char* name;
        bool withKey;
    };
    for (const Row row : {Row{"answer", true}, Row{"missing key", false}}) {
        SCOPED_TRACE(row.name);
        prefs.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), row.withKey);
        APIKeyProvider rowKeys(prefs, store, QString());
        OpenAIChatClient rowService(prefs, transport, rowKeys);
        Outcome outcome;
        std::thread caller([&] {
            rowService.requestChatCompletion(
                QStringLiteral("x"), QStringLiteral("p"), [&](std::optional<QString> value) {
                    outcome.value = value;
                    outcome.onMainThread = QThread::currentThread() == qApp->thread();
                    ++outcome.calls;
                });
        });
        caller.join();
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.calls > 0; }, 10000));
        QTest::qWait(50);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onMainThread);
        EXPECT_EQ(outcome.value.has_value(), row.withKey);
    }
}

TEST_F(OpenAIChatClientTest, CompletesEvenWhenTheServiceIsGone)
{
    ScriptedResponse slow = ScriptedResponse::chatAnswer(QStringLiteral("still here"));
    slow.delayMs = 200;
    server.enqueue(slow);
    server.enqueue(ScriptedResponse::apiError(401, QStringLiteral("nope")));

    std::vector<std::optional<QString>> values;
    {
        APIKeyProvider localKeys(prefs, store, QString());
        auto doomed = std::make_unique<OpenAIChatClient>(prefs, transport, localKeys);
        recorder.listenTo(*doomed);
        doomed->requestChatCompletion(QStringLiteral("a"), QStringLiteral("b"),
                                      [&](std::optional<QString> v) { values.push_back(v); });
        doomed->requestChatCompletion(QStringLiteral("a"), QStringLiteral("b"),
                                      [&](std::optional<QString> v) { values.push_back(v); });
        doomed.reset();
    }
    recorder.events.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return values.size() == 2; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(values.size(), 2u);
    EXPECT_TRUE(std::count(values.begin(), values.end(), std::nullopt) == 1);
    EXPECT_TRUE(std::count(values.begin(), values.end(), QStringLiteral("still here")) == 1);
    // The state of a destroyed service is left alone.
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST_F(OpenAIChatClientTest, FollowsNoRedirectAndNamesItsTarget)
{
    // The place a redirect points to: another local server that must never see a request.
    FakeOpenAIServer elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    const QByteArray elsewhereURL =
        "http://127.0.0.1:" + QByteArray::number(elsewhere.port()) + "/v1/chat/completions";
    const QString shownElsewhere = QString::fromLatin1(elsewhereURL);

    struct Row {
        const char* name;
        int status;
        QByteArray location;
        QString target; // as errorMessage() names it
    };
    const Row rows[] = {
        {"302 to another local server", 302, elsewhereURL, shownElsewhere},
        {"307 keeps the method and body", 307, elsewhereURL, shownElsewhere},
        {"308 permanent", 308, elsewhereURL, shownElsewhere},
        {"301 with user-info", 301,
         "http://mallory:hunter2@127.0.0.1:" + QByteArray::number(elsewhere.port()) +
             "/v1/chat/completions",
         shownElsewhere},
        {"303 to a remote http address", 303, "http://collector.example.net/v1/steal",
         QStringLiteral("http://collector.example.net/v1/steal")},
        {"relative location", 302, "/v2/chat/completions",
         QStringLiteral("http://127.0.0.1:%1/v2/chat/completions").arg(server.port())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        recorder.events.clear();
        server.enqueue(ScriptedResponse::redirect(row.status, row.location));
        const int before = server.requestCount();
        LogCapture log(QStringLiteral("*.debug=true"));
        const auto outcome = run();
        EXPECT_EQ(outcome->value, std::nullopt);
        const QString message =
            QStringLiteral("The server redirected the request to ") + row.target;
        EXPECT_EQ(service.errorMessage(), message);
        EXPECT_FALSE(service.isLoading());
        EXPECT_EQ(recorder.events, (QStringList{"start", "finish", "error: " + message}));
        // Nothing was sent again, neither here nor there.
        EXPECT_EQ(server.requestCount(), before + 1);
        EXPECT_FALSE(log.text().contains(QStringLiteral("hunter2"))) << log.text().toStdString();
    }
    EXPECT_EQ(elsewhere.requestCount(), 0);

    // A 3xx that names no target is a failure too.
    server.enqueue(ScriptedResponse::raw(300, QByteArray()));
    EXPECT_EQ(run()->value, std::nullopt);
    EXPECT_EQ(service.errorMessage(),
              QStringLiteral("The server redirected the request (HTTP 300)"));
}

TEST_F(OpenAIChatClientTest, ReadsNoAnswerLargerThanTheCap)
{
    const qint64 cap = OpenAITransport::maxResponseBytes;
    ASSERT_EQ(cap, 4 * 1024 * 1024);
    // A valid answer padded with white space to exactly `size` bytes.
    const auto answerOfSize = [](qint64 size) {
        ScriptedResponse answer = ScriptedResponse::chatAnswer(QStringLiteral("big but fine"));
        answer.body.append(QByteArray(size - answer.body.size(), ' '));
        return answer;
    };
    ScriptedResponse justOver = answerOfSize(cap + 1);
    ScriptedResponse chunkedOver = answerOfSize(cap);
    chunkedOver.delivery = ScriptedResponse::Delivery::Chunked;
    chunkedOver.chunkSize = 64 * 1024;
    chunkedOver.fillerBytes = 1;
    // Far more than the cap, written only as fast as the client reads.
    const qint64 flood = 64 * 1024 * 1024;
    ScriptedResponse announcedFlood = ScriptedResponse::chatAnswer(QStringLiteral("x"));
    announcedFlood.fillerBytes = flood;
    ScriptedResponse chunkedFlood = ScriptedResponse::chatAnswer(QStringLiteral("x"));
    chunkedFlood.delivery = ScriptedResponse::Delivery::Chunked;
    chunkedFlood.chunkSize = 64 * 1024;
    chunkedFlood.fillerBytes = flood;

    struct Row {
        const char* name;
        ScriptedResponse response;
        std::optional<QString> value;
    };
    const Row rows[] = {
        {"exactly the cap", answerOfSize(cap), QStringLiteral("big but fine")},
        {"one byte over, length announced", justOver, std::nullopt},
        {"one byte over, chunked", chunkedOver, std::nullopt},
        {"a flood with its length announced", announcedFlood, std::nullopt},
        {"a chunked flood", chunkedFlood, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.enqueue(row.response);
        const qint64 before = server.bodyBytesWritten();
        const auto outcome = run();
        EXPECT_EQ(outcome->value, row.value);
        EXPECT_FALSE(service.isLoading());
        if (row.value) {
            EXPECT_EQ(service.errorMessage(), std::nullopt);
            continue;
        }
        EXPECT_EQ(service.errorMessage(),
                  QStringLiteral("The server's answer is too large (over 4 MB)"));
        // The connection was cut: the server stopped long before the end of its answer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.openConnectionCount() == 0; }, 10000));
        EXPECT_LT(server.bodyBytesWritten() - before, cap + 16 * 1024 * 1024);
    }
    EXPECT_EQ(server.requestCount(), 5);
}

TEST_F(OpenAIChatClientTest, LogsNoMoreThanFiveCharactersOfTheKeyAndNoUserTextByDefault)
{
    const QString text = QStringLiteral("my private diary entry");
    const QString prompt = QStringLiteral("secret system instructions");
    const QString answer = QStringLiteral("corrected diary entry");

    // Every category at every level, Qt's own networking included; the server even quotes the
    // key back.
    {
        LogCapture log(QStringLiteral("*.debug=true"));
        server.enqueue(ScriptedResponse::chatAnswer(answer));
        run(text, prompt);
        server.enqueue(ScriptedResponse::apiError(
            401, QStringLiteral("Incorrect API key provided: ") + userKey));
        run(text, prompt);
        ScriptedResponse echoing =
            ScriptedResponse::raw(200, "{\"key\":\"" + userKey.toUtf8() + "\"}");
        echoing.headers.append({"X-Echo", userKey.toUtf8()});
        server.enqueue(echoing);
        run(text, prompt);

        const QString all = log.text();
        EXPECT_FALSE(all.contains(userKey.left(6))) << all.toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("prefix: ") + userKey.left(5)));
        // At debug level the texts are there...
        EXPECT_TRUE(all.contains(text));
        EXPECT_TRUE(all.contains(prompt));
    }
    // ...at the default levels they are not, and neither are the response headers.
    {
        LogCapture log;
        ScriptedResponse withHeader = ScriptedResponse::chatAnswer(answer);
        withHeader.headers.append({QByteArray("X-Request-Id"), QByteArray("req-private-header")});
        server.enqueue(withHeader);
        run(text, prompt);
        const QString all = log.text();
        EXPECT_FALSE(all.contains(userKey.left(6))) << all.toStdString();
        for (const QString& privateText : {text, prompt, answer})
            EXPECT_FALSE(all.contains(privateText)) << all.toStdString();
        EXPECT_FALSE(all.contains(QStringLiteral("req-private-header"))) << all.toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("Making API call to")));
    }
}

TEST_F(OpenAIChatClientTest, NeverLogsOrShowsTheUserInfoOfAnAddress)
{
    LogCapture log(QStringLiteral("*.debug=true"));
    const auto rootWith = [](const QString& authority) {
        return QStringLiteral("http://alice:s3cr3t-pw@") + authority + QStringLiteral("/v1");
    };
    // Sent (the credentials in the address are not ours to judge), refused as insecure, refused
    // as invalid, and a transport failure that quotes the address.
    prefs.setString(QString::fromLatin1(PreferenceKeys::apiBaseURL),
                    rootWith(QStringLiteral("127.0.0.1:%1").arg(server.port())));
    EXPECT_EQ(run()->value, QStringLiteral("OK"));
    prefs.setString(QString::fromLatin1(PreferenceKeys::apiBaseURL),
                    rootWith(QStringLiteral("api.example.com")));
    EXPECT_EQ(run()->value, std::nullopt);
    prefs.setString(QString::fromLatin1(PreferenceKeys::apiBaseURL),
                    rootWith(QStringLiteral("[::1")));
    EXPECT_EQ(run()->value, std::nullopt);
    auto closed = std::make_unique<FakeOpenAIServer>();
    ASSERT_TRUE(closed->listen());
    prefs.setString(QString::fromLatin1(PreferenceKeys::apiBaseURL),
                    rootWith(QStringLiteral("127.0.0.1:%1").arg(closed->port())));
    closed.reset();
    EXPECT_EQ(run()->value, std::nullopt);
    EXPECT_FALSE(service.errorMessage()->contains(QStringLiteral("s3cr3t")));

    const QString all = log.text();
    EXPECT_FALSE(all.contains(QStringLiteral("s3cr3t"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("alice"))) << all.toStdString();
    EXPECT_TRUE(
        all.contains(QStringLiteral("Making API call to: http://127.0.0.1:%1/v1/chat/completions")
                         .arg(server.port())))
        << all.toStdString();
}

} // namespace
