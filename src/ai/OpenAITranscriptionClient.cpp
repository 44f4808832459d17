#include "ai/OpenAITranscriptionClient.h"

#include "ai/AiLog.h"
#include "ai/ChatCompletionService.h"
#include "ai/OpenAITransport.h"
#include "ai/TranscriptionRequest.h"
#include "ai/WhisperResponse.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <utility>

// One request on its way: everything needed to answer it, and to send it once more in the plain
// format, whether or not the client still exists.
struct OpenAITranscriptionClient::Exchange {
    QPointer<OpenAITranscriptionClient> client;
    std::shared_ptr<OpenAITransport::Call> call;
    Completion completion;
    QString address;
    QString model;
    // The recording, the form fields and the multipart boundary.
    QString filePath;
    TranscriptionOptions options;
    QString boundary;
    bool acceptedForm = false;
    bool resent = false;
    bool completed = false;

    // Runs the completion, once: a cancel that crosses the answer does not complete it again.
    void complete(std::optional<QString> result)
    {
        if (completed)
            return;
        completed = true;
        if (completion)
            completion(std::move(result));
    }
};

namespace {
// Transcription models that refused the detailed response format.
std::mutex jsonFormatMutex;
QSet<QString>& jsonFormatModels()
{
    static QSet<QString> models;
    return models;
}

void rememberJsonFormat(const QString& model)
{
    std::lock_guard lock(jsonFormatMutex);
    jsonFormatModels().insert(model);
}
} // namespace

OpenAITranscriptionClient::OpenAITranscriptionClient(Preferences& preferences,
                                                     OpenAITransport& transport,
                                                     APIKeyProvider& keys, QObject* parent)
    : OpenAIClient(parent), preferences_(preferences), transport_(transport), keys_(keys)
{
}

OpenAITranscriptionClient::~OpenAITranscriptionClient() = default;

QString OpenAITranscriptionClient::whisperURL() const
{
    return transport_.apiRoot() + QStringLiteral("/audio/transcriptions");
}

QString OpenAITranscriptionClient::transcriptionModel() const
{
    const QString model =
        preferences_.stringForKey(QString::fromLatin1(PreferenceKeys::transcriptionModel))
            .value_or(QString())
            .trimmed();
    return model.isEmpty() ? QString::fromLatin1(PreferenceDefaults::transcriptionModel) : model;
}

std::optional<QString> OpenAITranscriptionClient::errorMessage() const
{
    return lastError();
}

void OpenAITranscriptionClient::setDeadlines(const Deadlines& deadlines)
{
    deadlines_ = deadlines;
}

std::chrono::milliseconds OpenAITranscriptionClient::transcriptionDeadline(qint64 fileBytes) const
{
    // The upload and the server's work grow with the recording: a base for the exchange, then
    // a share per 100 KB (about 3 s of 16 kHz mono audio), up to a cap.
    const qint64 blocks = (std::max<qint64>(0, fileBytes) + 100 * 1024 - 1) / (100 * 1024);
    const std::chrono::milliseconds scaled = deadlines_.base + deadlines_.per100KB * blocks;
    return std::min(scaled, deadlines_.cap);
}

bool OpenAITranscriptionClient::usesJsonResponseFormat(const QString& model)
{
    std::lock_guard lock(jsonFormatMutex);
    return jsonFormatModels().contains(model);
}

void OpenAITranscriptionClient::cancelRequests()
{
    // Taken out first: a completion may start a new request.
    const std::vector<std::weak_ptr<Exchange>> exchanges = std::exchange(exchanges_, {});
    for (const std::weak_ptr<Exchange>& weak : exchanges) {
        const std::shared_ptr<Exchange> exchange = weak.lock();
        if (!exchange || exchange->completed)
            continue;
        if (OpenAITransport::cancel(*exchange->call))
            continue; // the reply ends, which completes the request as cancelled
        // Still waiting for the key: nothing was sent, and nothing will be.
        qCInfo(lcAi) << "🛑 Request cancelled before it was sent";
        fail(exchange, false, QString::fromLatin1(ChatCompletionService::cancelledError));
    }
}

void OpenAITranscriptionClient::transcribeAudio(const QString& filePath,
                                                const TranscriptionOptions& options,
                                                Completion completion)
{
    if (QThread::currentThread() == thread()) {
        sendRequest(filePath, options, std::move(completion));
        return;
    }
    // Another thread: the request is made on the client's own thread.
    QPointer<OpenAITranscriptionClient> client(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [client, filePath, options, completion = std::move(completion)]() mutable {
            if (!client) {
                if (completion)
                    completion(std::nullopt);
                return;
            }
            client->sendRequest(filePath, options, std::move(completion));
        },
        Qt::QueuedConnection);
}

void OpenAITranscriptionClient::sendRequest(const QString& filePath,
                                            const TranscriptionOptions& options,
                                            Completion completion)
{
    auto exchange = std::make_shared<Exchange>();
    exchange->client = this;
    exchange->completion = std::move(completion);
    exchange->filePath = filePath;
    exchange->options = options;
    if (exchange->options.model.isEmpty())
        exchange->options.model = transcriptionModel();
    exchange->model = exchange->options.model;
    exchange->address = whisperURL();
    exchange->call =
        transport_.newCall(QStringLiteral("Whisper API"), QStringLiteral("transcription service"),
                           transcriptionDeadline(QFileInfo(filePath).size()));
    std::erase_if(exchanges_, [](const std::weak_ptr<Exchange>& weak) {
        const std::shared_ptr<Exchange> live = weak.lock();
        return !live || live->completed;
    });
    exchanges_.push_back(exchange);

    qCInfo(lcAi) << "🎤 Starting Whisper audio transcription...";
    qCInfo(lcAi).noquote()
        << QStringLiteral("🎵 Audio data size: %1 bytes").arg(QFileInfo(filePath).size());
    qCInfo(lcAi).noquote() << "📁 File name: " + QFileInfo(filePath).fileName();
    qCInfo(lcAi).noquote() << "🔧 Model: " + exchange->model;

    keys_.currentAPIKey(
        [exchange](const APIKeyProvider::KeyChoice& choice) { sendWithKey(exchange, choice); });
}

void OpenAITranscriptionClient::sendWithKey(const std::shared_ptr<Exchange>& exchange,
                                            const APIKeyProvider::KeyChoice& choice)
{
    if (exchange->completed)
        return; // cancelled while the key was read
    if (const std::optional<QString> refusal = APIKeyProvider::refusal(choice)) {
        fail(exchange, false, *refusal);
        return;
    }
    OpenAITransport::Call& call = *exchange->call;
    call.key = choice.key;

    // Neither a bad address nor a missing key touches the loading flag: nothing was loading.
    switch (OpenAITransport::checkAddress(exchange->address, &call.url)) {
    case OpenAITransport::AddressCheck::Invalid:
        qCWarning(lcAi).noquote() << "❌ URL Error: Invalid Whisper URL - " +
                                         OpenAITransport::withoutUserInfo(exchange->address);
        fail(exchange, false, QStringLiteral("Invalid Whisper API URL"));
        return;
    case OpenAITransport::AddressCheck::Insecure:
        qCWarning(lcAi).noquote() << "❌ URL Error: Refusing to send the API key in clear to " +
                                         OpenAITransport::withoutUserInfo(exchange->address);
        fail(exchange, false, QStringLiteral("Insecure URL: use https for remote servers"));
        return;
    case OpenAITransport::AddressCheck::Accepted:
        break;
    }

    if (const QPointer<OpenAITranscriptionClient> client = exchange->client) {
        client->setLoading(true);
        client->setErrorMessage(std::nullopt);
    }
    exchange->boundary = TranscriptionRequest::newBoundary();
    if (exchange->options.responseFormat ==
            QLatin1String(TranscriptionOptions::verboseJsonFormat) &&
        usesJsonResponseFormat(exchange->model)) {
        exchange->options.responseFormat = QString::fromLatin1(TranscriptionOptions::jsonFormat);
        exchange->acceptedForm = true;
    }
    transmit(exchange);
}

void OpenAITranscriptionClient::transmit(const std::shared_ptr<Exchange>& exchange)
{
    const OpenAITransport::Call& call = *exchange->call;
    // The recording is read from its file while it is sent; a resend opens it afresh.
    auto* file = new QFile(exchange->filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        const QString reason = file->errorString();
        delete file;
        qCWarning(lcAi).noquote() << "❌ Failed to read recording file: " + reason;
        fail(exchange, true, QStringLiteral("Failed to read recording file: ") + reason);
        return;
    }
    const TranscriptionRequest form(QFileInfo(exchange->filePath).fileName(), exchange->options,
                                    exchange->boundary);
    QHttpMultiPart* multiPart = form.multiPart(file);
    qCInfo(lcAi).noquote() << "🌐 Making Whisper API call to: " +
                                  call.url.toString(QUrl::RemoveUserInfo);
    qCInfo(lcAi).noquote() << QStringLiteral("📦 Request body size: %1 bytes")
                                  .arg(form.body(QByteArray()).size() + file->size());
    OpenAITransport::post(
        exchange->call, form.contentType(), multiPart,
        [exchange](const OpenAITransport::Outcome& outcome) {
            if (outcome.failure) {
                fail(exchange, true, *outcome.failure);
                return;
            }
            if (!exchange->acceptedForm && !exchange->resent &&
                WhisperResponse::rejectsResponseFormat(outcome.status, outcome.body)) {
                qCInfo(lcAi).noquote()
                    << "🔄 Model " + exchange->model + " rejects response_format " +
                           exchange->options.responseFormat + "; sending once more with json";
                rememberJsonFormat(exchange->model);
                exchange->options.responseFormat =
                    QString::fromLatin1(TranscriptionOptions::jsonFormat);
                exchange->acceptedForm = true;
                exchange->resent = true;
                transmit(exchange);
                return;
            }
            if (const QPointer<OpenAITranscriptionClient> client = exchange->client)
                client->setLoading(false);
            if (outcome.body.isEmpty()) {
                qCWarning(lcAi) << "❌ No data received from Whisper API";
                fail(exchange, false, QStringLiteral("No data received from Whisper API"));
                return;
            }
            const QString bodyText = OpenAITransport::logAnswer(*exchange->call, outcome.body);
            handleAnswer(exchange, outcome.body, bodyText);
        });
}

void OpenAITranscriptionClient::handleAnswer(const std::shared_ptr<Exchange>& exchange,
                                             const QByteArray& body, const QString& bodyText)
{
    QString decodingError;
    if (const std::optional<WhisperResponse> response =
            WhisperResponse::decode(body, &decodingError)) {
        qCInfo(lcAi) << "✅ Successfully decoded Whisper response";
        qCInfo(lcAi).noquote() << QStringLiteral("📝 Transcribed text length: %1 characters")
                                      .arg(response->text.size());
        qCInfo(lcAi).noquote() << "🗣️ Detected language: " +
                                      response->language.value_or(QStringLiteral("unknown"));
        qCInfo(lcAi).noquote() << QStringLiteral("⏱️ Audio duration: %1 seconds")
                                      .arg(response->duration.value_or(0));
        qCDebug(lcAi).noquote() << "📝 Transcribed text preview: " + response->text.left(100) +
                                       "...";
        exchange->complete(response->text);
        return;
    }
    fail(exchange, false,
         OpenAITransport::undecodableAnswerMessage(*exchange->call, body, bodyText, decodingError,
                                                   QStringLiteral("Whisper"),
                                                   QStringLiteral("Whisper response")));
}

void OpenAITranscriptionClient::fail(const std::shared_ptr<Exchange>& exchange, bool clearsLoading,
                                     const QString& message)
{
    if (exchange->completed)
        return;
    if (const QPointer<OpenAITranscriptionClient> client = exchange->client) {
        if (clearsLoading)
            client->setLoading(false);
        client->setErrorMessage(message);
    }
    exchange->complete(std::nullopt);
}
