// Transcription over real Qt networking against the local fake server: the request on the wire,
// the resend in the plain format, the failures, the overall deadline, and a dictation whose
// failed upload keeps its recording for a retry.
#include "ai/APIKeyProvider.h"
#include "ai/ChatCompletionService.h"
#include "ai/OpenAITranscriptionClient.h"
#include "ai/OpenAITransport.h"
#include "ai/TranscriptionRequest.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "dictation/DictationManager.h"
#include "dictation/MicrophoneInputSourceManager.h"
#include "dictation/WavFileWriter.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeCredentialStore.h"
#include "support/FakeOpenAIServer.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

#include <thread>

namespace {

const QString userKey = QStringLiteral("sk-proj-TRANSCRIBE0123456789abcdef");

// What a client's signals said, in order.
struct SignalRecorder {
    QStringList events;
    void listenTo(OpenAITranscriptionClient& client)
    {
        QObject::connect(&client, &OpenAITranscriptionClient::serviceDidStartLoading,
                         [this] { events << QStringLiteral("start"); });
        QObject::connect(&client, &OpenAITranscriptionClient::serviceDidFinishLoading,
                         [this] { events << QStringLiteral("finish"); });
        QObject::connect(
            &client, &OpenAITranscriptionClient::serviceDidReportError,
            [this](const QString& message) { events << QStringLiteral("error: ") + message; });
    }
};

struct Outcome {
    int calls = 0;
    std::optional<QString> value;
    bool onMainThread = false;
};

class TranscriptionServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        prefs.setString(QString::fromLatin1(PreferenceKeys::apiBaseURL), server.apiRoot());
        // A fresh model per test: the plain format is remembered per model for the process.
        model = QStringLiteral("transcribe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        prefs.setString(QString::fromLatin1(PreferenceKeys::transcriptionModel), model);
        prefs.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), true);
        store.writeData(QString::fromLatin1(APIKeyProvider::keychainService),
                        QString::fromLatin1(APIKeyProvider::keychainAccount), userKey.toUtf8());
        recorder.listenTo(service);
        transport.setTransferTimeout(std::chrono::milliseconds(3000));

        audioBytes = WavFileWriter::header(6, 16000, 1) + QByteArray("\x01\x00\xff\x7f\r\n", 6);
        recording = dir.filePath(QStringLiteral("dictation_1718000000123.wav"));
        QFile file(recording);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(audioBytes);
    }

    TranscriptionOptions options() const
    {
        TranscriptionOptions result;
        result.language = QStringLiteral("en");
        return result; // the model is the preference's
    }

    std::shared_ptr<Outcome> transcribe(const QString& path, const TranscriptionOptions& opts)
    {
        auto outcome = std::make_shared<Outcome>();
        service.transcribeAudio(path, opts, [outcome](std::optional<QString> text) {
            outcome->value = text;
            outcome->onMainThread = QThread::currentThread() == qApp->thread();
            ++outcome->calls;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->calls > 0; }, 10000));
        QTest::qWait(30);
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_TRUE(outcome->onMainThread);
        return outcome;
    }
    std::shared_ptr<Outcome> transcribe() { return transcribe(recording, options()); }

    static QByteArray boundaryOf(const RecordedRequest& request)
    {
        return request.header("Content-Type")
            .mid(QByteArray("multipart/form-data; boundary=").size());
    }

    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("quillfen.conf"))};
    FakeCredentialStore store;
    APIKeyProvider keys{prefs, store, QStringLiteral("sk-builtin-xyz")};
    SignalRecorder recorder;
    OpenAITransport transport{prefs};
    OpenAITranscriptionClient service{prefs, transport, keys};
    FakeOpenAIServer server;
    QString model;
    QByteArray audioBytes;
    QString recording;
};

TEST_F(TranscriptionServiceTest, UploadsTheFileAsTheExactMultipartBodyAndHandsBackTheText)
{
    server.enqueue(ScriptedResponse::transcription(QStringLiteral(" Hello, world."), 2.0));
    LogCapture log;
    const auto outcome = transcribe();

    EXPECT_EQ(outcome->value, QStringLiteral(" Hello, world."));
    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/audio/transcriptions");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + userKey.toUtf8());
    EXPECT_TRUE(
        request.header("Content-Type").startsWith("multipart/form-data; boundary=Boundary-"));
    const QByteArray boundary = boundaryOf(request);
    EXPECT_EQ(boundary.size(), 9 + 36);
    EXPECT_EQ(request.header("Content-Length").toLongLong(), request.body.size());

    TranscriptionOptions sent = options();
    sent.model = model;
    EXPECT_EQ(request.body, TranscriptionRequest::buildMultipartBody(
                                audioBytes, QStringLiteral("dictation_1718000000123.wav"), sent,
                                QString::fromLatin1(boundary)));
    const auto file = request.formPart("file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->contentType, "audio/wav");
    EXPECT_EQ(file->data, audioBytes);

    EXPECT_FALSE(service.isLoading());
    EXPECT_EQ(service.errorMessage(), std::nullopt);
    EXPECT_EQ(recorder.events, (QStringList{"start", "finish"}));
    EXPECT_TRUE(log.contains(QStringLiteral("🗣️ Detected language: english")));
    EXPECT_TRUE(log.contains(QStringLiteral("⏱️ Audio duration: 2 seconds")));
    EXPECT_FALSE(log.contains(userKey)) << "the key is never logged whole";
}

TEST_F(TranscriptionServiceTest, AModelThatRefusesTheDetailedFormatIsAskedOnceMoreInJson)
{
    server.enqueue(ScriptedResponse::apiError(
        400,
        QStringLiteral("response_format 'verbose_json' is not compatible with model '%1'. Use "
                       "'json' or 'text' instead.")
            .arg(model),
        QStringLiteral("unsupported_value"), QStringLiteral("response_format")));
    server.enqueue(ScriptedResponse::plainTranscription(QStringLiteral("Plain words.")));
    const auto outcome = transcribe();

    EXPECT_EQ(outcome->value, QStringLiteral("Plain words."));
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests().at(0).formPart("response_format")->data, "verbose_json");
    EXPECT_EQ(server.requests().at(1).formPart("response_format")->data, "json");
    EXPECT_EQ(server.requests().at(1).formPart("file")->data, audioBytes) << "the file read again";
    EXPECT_TRUE(OpenAITranscriptionClient::usesJsonResponseFormat(model));

    // Remembered for the model: the next request goes in json at once.
    server.enqueue(ScriptedResponse::plainTranscription(QStringLiteral("Again.")));
    EXPECT_EQ(transcribe()->value, QStringLiteral("Again."));
    ASSERT_EQ(server.requestCount(), 3);
    EXPECT_EQ(server.requests().at(2).formPart("response_format")->data, "json");

    // A second refusal is not resent again: it is the failure.
    prefs.setString(QString::fromLatin1(PreferenceKeys::transcriptionModel),
                    model + QStringLiteral("-other"));
    for (int i = 0; i < 2; ++i)
        server.enqueue(ScriptedResponse::apiError(400, QStringLiteral("bad response_format"), {},
                                                  QStringLiteral("response_format")));
    EXPECT_EQ(transcribe()->value, std::nullopt);
    EXPECT_EQ(server.requestCount(), 5);
    EXPECT_EQ(service.errorMessage(), QStringLiteral("Whisper API Error: bad response_format"));
}

TEST_F(TranscriptionServiceTest, FailuresAreReportedInWords)
{
    const struct {
        ScriptedResponse response;
        const char* message;
    } cases[] = {
        {ScriptedResponse::apiError(401, QStringLiteral("Incorrect API key provided")),
         "Whisper API Error: Incorrect API key provided"},
        {ScriptedResponse::raw(200, R"({"text": "a", "segments": [{"id": 0}]})"),
         "Failed to decode Whisper response: segments[0].seek is missing or not an integer."},
        {ScriptedResponse::raw(200, QByteArray()), "No data received from Whisper API"},
        {ScriptedResponse::redirect(307, "http://127.0.0.2:9/steal"),
         "The server redirected the request to http://127.0.0.2:9/steal"},
    };
    for (const auto& [response, message] : cases) {
        server.enqueue(response);
        const int before = server.requestCount();
        EXPECT_EQ(transcribe()->value, std::nullopt) << message;
        EXPECT_EQ(service.errorMessage(), QString::fromUtf8(message));
        EXPECT_FALSE(service.isLoading());
        EXPECT_EQ(server.requestCount(), before + 1) << "a redirect is not followed";
    }

    // A connection that closes before any answer is tried again by the HTTP stack itself (and
    // the multipart read once more); every attempt is dropped here.
    ScriptedResponse dropped;
    dropped.delivery = ScriptedResponse::Delivery::DropBefore;
    for (int i = 0; i < 5; ++i)
        server.enqueue(dropped);
    EXPECT_EQ(transcribe()->value, std::nullopt);
    server.clearQueue();
    EXPECT_TRUE(service.errorMessage()->startsWith(QStringLiteral("Network error: ")));

    ScriptedResponse cut = ScriptedResponse::transcription(QStringLiteral("long words"));
    cut.delivery = ScriptedResponse::Delivery::DropMidBody;
    server.enqueue(cut);
    EXPECT_EQ(transcribe()->value, std::nullopt);
    EXPECT_TRUE(service.errorMessage()->startsWith(QStringLiteral("Network error: ")));
}

TEST_F(TranscriptionServiceTest, NothingIsSentWithoutAKeyASafeAddressOrTheFile)
{
    recorder.events.clear();
    prefs.setString(QString::fromLatin1(PreferenceKeys::apiBaseURL),
                    QStringLiteral("http://api.example.net/v1"));
    EXPECT_EQ(transcribe()->value, std::nullopt);
    EXPECT_EQ(service.errorMessage(), QStringLiteral("Insecure URL: use https for remote servers"));
    EXPECT_EQ(recorder.events, QStringList{"error: Insecure URL: use https for remote servers"})
        << "the loading flag is not touched";

    prefs.setString(QString::fromLatin1(PreferenceKeys::apiBaseURL), QStringLiteral("::nonsense"));
    EXPECT_EQ(transcribe()->value, std::nullopt);
    EXPECT_EQ(service.errorMessage(), QStringLiteral("Invalid Whisper API URL"));

    prefs.setString(QString::fromLatin1(PreferenceKeys::apiBaseURL), server.apiRoot());
    prefs.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), false);
    APIKeyProvider noKeys(prefs, store, QString());
    OpenAITranscriptionClient keyless(prefs, transport, noKeys);
    std::optional<QString> value = QStringLiteral("unset");
    keyless.transcribeAudio(recording, options(), [&](std::optional<QString> v) { value = v; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !value; }, 5000));
    EXPECT_EQ(keyless.errorMessage(), QString::fromLatin1(ChatCompletionService::missingKeyError));

    prefs.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), true);
    EXPECT_EQ(transcribe(dir.filePath(QStringLiteral("gone.wav")), options())->value, std::nullopt);
    EXPECT_TRUE(
        service.errorMessage()->startsWith(QStringLiteral("Failed to read recording file: ")));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(TranscriptionServiceTest, MayBeCalledFromAnotherThread)
{
    server.enqueue(ScriptedResponse::transcription(QStringLiteral("threaded")));
    Outcome outcome;
    std::thread worker([&] {
        service.transcribeAudio(recording, options(), [&](std::optional<QString> text) {
            outcome.value = text;
            outcome.onMainThread = QThread::currentThread() == qApp->thread();
            ++outcome.calls;
        });
    });
    worker.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.calls == 1; }, 10000));
    EXPECT_EQ(outcome.value, QStringLiteral("threaded"));
    EXPECT_TRUE(outcome.onMainThread);
}

// A server that sends a byte every 300 ms never lets the inactivity timeout fire; the overall
// deadline, which grows with the recording, ends the request anyway.
TEST_F(TranscriptionServiceTest, TheOverallDeadlineEndsAnAnswerThatTrickles)
{
    OpenAITranscriptionClient::Deadlines deadlines;
    deadlines.base = std::chrono::milliseconds(1000);
    deadlines.per100KB = std::chrono::milliseconds(1000);
    service.setDeadlines(deadlines);
    ScriptedResponse trickling = ScriptedResponse::transcription(QStringLiteral("never whole"));
    trickling.delivery = ScriptedResponse::Delivery::Chunked;
    trickling.chunkSize = 1;
    trickling.chunkIntervalMs = 300;

    // 150 KB of recording: 1 s + 2 × 1 s.
    QFile recording(dir.filePath(QStringLiteral("long.wav")));
    ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
    recording.write(QByteArray(150 * 1024, '\0'));
    recording.close();
    EXPECT_EQ(service.transcriptionDeadline(recording.size()), std::chrono::milliseconds(3000));
    server.enqueue(trickling);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(transcribe(recording.fileName(), TranscriptionOptions{})->value, std::nullopt);
    EXPECT_EQ(service.errorMessage(),
              QStringLiteral("The transcription service did not answer within 3 s"));
    EXPECT_GE(clock.elapsed(), 2900);
    EXPECT_FALSE(service.isLoading());
}

TEST_F(TranscriptionServiceTest, TheDeadlineGrowsWithTheRecordingUpToACap)
{
    using std::chrono::milliseconds;
    const std::pair<qint64, milliseconds> rows[] = {
        {0, milliseconds(30000)},
        {1, milliseconds(31000)},
        {100 * 1024, milliseconds(31000)},
        {100 * 1024 + 1, milliseconds(32000)},
        {1920 * 1024, milliseconds(30000 + 20000)}, // a minute of 16 kHz mono audio
        {25 * 1024 * 1024, milliseconds(286000)},   // the API's largest upload
        {60 * 1024 * 1024, milliseconds(300000)},   // the cap
    };
    for (const auto& [bytes, deadline] : rows)
        EXPECT_EQ(service.transcriptionDeadline(bytes), deadline) << bytes;
}

// A whole dictation with the real client: the upload fails, the recording stays, the retry
// sends it again and then removes it.

TEST_F(TranscriptionServiceTest, AFailedUploadKeepsTheRecordingUntilARetrySucceeds)
{
    FakeAudioInput audio;
    audio.devices = {{QStringLiteral("mic"), QStringLiteral("Microphone")}};
    audio.defaultDevice = audio.devices.first();
    MicrophoneInputSourceManager microphones(audio, prefs);
    const QString folder = dir.filePath(QStringLiteral("recordings"));
    DictationManager manager(audio, service, microphones, prefs,
                             RecordingStore(folder, systemClockSeconds), systemClockSeconds,
                             Scheduler());
    QStringList transcripts;
    QStringList failures;
    QObject::connect(&manager, &DictationManager::dictationDidTranscribe,
                     [&transcripts](const QString& text) { transcripts << text; });
    QObject::connect(&manager, &DictationManager::dictationDidFail,
                     [&failures](const QString& message) { failures << message; });

    server.enqueue(ScriptedResponse::apiError(503, QStringLiteral("The server is overloaded")));
    manager.startRecording();
    for (int i = 0; i < 10; ++i)
        audio.feedTone(1600, 6000);
    QTest::qWait(250);
    manager.stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 10000));
    EXPECT_TRUE(failures.first().startsWith(
        QStringLiteral("Transcription failed: Whisper API Error: The server is overloaded.")));
    const QStringList kept = QDir(folder).entryList({QStringLiteral("*.wav")});
    ASSERT_EQ(kept.size(), 1);
    const RecordedRequest failed = server.requests().first();
    EXPECT_EQ(failed.formPart("file")->fileName, kept.first().toUtf8());
    EXPECT_EQ(failed.formPart("file")->data.size(), 44 + 16000 * 2);
    EXPECT_EQ(failed.formPart("language")->data, "en");
    EXPECT_TRUE(manager.canRetryLastDictation());

    server.enqueue(ScriptedResponse::transcription(QStringLiteral("Retried words.")));
    manager.retryLastDictation();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !transcripts.isEmpty(); }, 10000));
    EXPECT_EQ(transcripts.first(), QStringLiteral("Retried words."));
    EXPECT_EQ(server.requests().at(1).formPart("file")->data, failed.formPart("file")->data);
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.wav")}).isEmpty());
    EXPECT_FALSE(manager.canRetryLastDictation());
}

} // namespace
