#include "ai/OpenAIService.h"

#include "ai/APIKeyProvider.h"
#include "ai/AiLog.h"
#include "ai/OpenAIRequest.h"
#include "ai/OpenAIResponse.h"
#include "ai/OpenAIServiceDelegate.h"
#include "ai/TranscriptionRequest.h"
#include "ai/WhisperResponse.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <mutex>
#include <utility>

// One request on its way: everything needed to answer it, and to send it once more in the
// accepted form, whether or not the service still exists.
struct OpenAIService::Exchange {
    enum class Kind { chat, transcription };

    Kind kind = Kind::chat;
    QPointer<OpenAIService> service;
    Completion completion;
    QString address;
    QUrl url;
    QString key;
    QString model;
    QString text;
    QString systemPrompt;
    // A transcription: the recording, the form fields and the multipart boundary.
    QString filePath;
    TranscriptionOptions options;
    QString boundary;
    std::chrono::milliseconds timeout{};
    // The overall bound, from the moment the request was asked for, however the data trickles.
    std::chrono::milliseconds deadlineLength{};
    QDeadlineTimer deadline;
    // The reply under way, once sent.
    QPointer<QNetworkReply> reply;
    bool acceptedForm = false;
    bool resent = false;
    bool timedOut = false;
    bool tooLarge = false;
    bool deadlineExpired = false;
    bool cancelled = false;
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
std::mutex acceptedFormMutex;
QSet<QString>& acceptedFormModels()
{
    static QSet<QString> models;
    return models;
}

void rememberAcceptedForm(const QString& model)
{
    std::lock_guard lock(acceptedFormMutex);
    acceptedFormModels().insert(model);
}

// Transcription models that refused the detailed response format; guarded by acceptedFormMutex.
QSet<QString>& jsonFormatModels()
{
    static QSet<QString> models;
    return models;
}

void rememberJsonFormat(const QString& model)
{
    std::lock_guard lock(acceptedFormMutex);
    jsonFormatModels().insert(model);
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// Errors that QNetworkReply derives from an HTTP status: the server answered, and its body is
// read like any other. Everything else means the exchange itself broke.
bool isTransportError(QNetworkReply* reply)
{
    if (reply->error() == QNetworkReply::NoError)
        return false;
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return true;
    switch (reply->error()) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return false;
    default:
        return true;
    }
}

bool decodesAsUtf8(const QByteArray& data, QString* text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = decoder(data);
    return !decoder.hasError();
}

// The address as a log line or a message may show it: without "user:password@".
QString withoutUserInfo(const QString& address)
{
    static const QRegularExpression userInfo(
        QStringLiteral("^(\\s*[A-Za-z][A-Za-z0-9+.-]*://)[^/?#]*@"));
    return QString(address).replace(userInfo, QStringLiteral("\\1"));
}

// A text that may quote the request's address (an error description), without its user-info.
QString withoutUserInfo(QString text, const QUrl& url)
{
    if (url.userInfo().isEmpty())
        return text;
    for (const QUrl::ComponentFormattingOptions format :
         {QUrl::ComponentFormattingOptions(QUrl::PrettyDecoded),
          QUrl::ComponentFormattingOptions(QUrl::FullyEncoded),
          QUrl::ComponentFormattingOptions(QUrl::FullyDecoded)})
        text.replace(url.userInfo(format) + QLatin1Char('@'), QString());
    return text;
}

// "60 s", "1.5 s".
QString seconds(std::chrono::milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0, 'g', 6) + QStringLiteral(" s");
}

QString headerList(const QNetworkReply* reply)
{
    QStringList parts;
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        QString text = QString::fromUtf8(value);
        if (name.compare("Location", Qt::CaseInsensitive) == 0 ||
            name.compare("Content-Location", Qt::CaseInsensitive) == 0)
            text = withoutUserInfo(text);
        parts << QString::fromLatin1(name) + QStringLiteral(": ") + text;
    }
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}
} // namespace

OpenAIService::OpenAIService(Preferences& preferences, APIKeyProvider& keys, QObject* parent)
    : QObject(parent), preferences_(preferences), keys_(keys)
{
}

OpenAIService::~OpenAIService() = default;

QString OpenAIService::apiRoot() const
{
    QString root = preferences_.stringForKey(QString::fromLatin1(PreferenceKeys::apiBaseURL))
                       .value_or(QString())
                       .trimmed();
    if (root.isEmpty())
        root = QString::fromLatin1(PreferenceDefaults::apiBaseURL);
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

QString OpenAIService::baseURL() const
{
    return apiRoot() + QStringLiteral("/chat/completions");
}

QString OpenAIService::whisperURL() const
{
    return apiRoot() + QStringLiteral("/audio/transcriptions");
}

QString OpenAIService::chatModel() const
{
    const QString model = preferences_.stringForKey(QString::fromLatin1(PreferenceKeys::chatModel))
                              .value_or(QString())
                              .trimmed();
    return model.isEmpty() ? QString::fromLatin1(PreferenceDefaults::chatModel) : model;
}

QString OpenAIService::transcriptionModel() const
{
    const QString model =
        preferences_.stringForKey(QString::fromLatin1(PreferenceKeys::transcriptionModel))
            .value_or(QString())
            .trimmed();
    return model.isEmpty() ? QString::fromLatin1(PreferenceDefaults::transcriptionModel) : model;
}

void OpenAIService::setDelegate(OpenAIServiceDelegate* delegate)
{
    delegate_ = delegate;
}

OpenAIServiceDelegate* OpenAIService::delegate() const
{
    return delegate_;
}

bool OpenAIService::isLoading() const
{
    return isLoading_;
}

std::optional<QString> OpenAIService::errorMessage() const
{
    return errorMessage_;
}

void OpenAIService::setDeadlines(const Deadlines& deadlines)
{
    deadlines_ = deadlines;
}

std::chrono::milliseconds OpenAIService::transcriptionDeadline(qint64 fileBytes) const
{
    // The upload and the server's work grow with the recording: a base for the exchange, then
    // a share per 100 KB (about 3 s of 16 kHz mono audio), up to a cap.
    const qint64 blocks = (std::max<qint64>(0, fileBytes) + 100 * 1024 - 1) / (100 * 1024);
    const std::chrono::milliseconds scaled =
        deadlines_.transcriptionBase + deadlines_.transcriptionPer100KB * blocks;
    return std::min(scaled, deadlines_.transcriptionCap);
}

QString OpenAIService::unfinishedAnswerMessage(const QString& finishReason)
{
    if (finishReason == QLatin1String("length"))
        return QString::fromLatin1(answerCutOffError);
    if (finishReason == QLatin1String("content_filter"))
        return QString::fromLatin1(answerFilteredError);
    return QStringLiteral("The answer did not finish (%1); nothing was replaced")
        .arg(finishReason.left(40));
}

void OpenAIService::track(const std::shared_ptr<Exchange>& exchange)
{
    std::erase_if(exchanges_, [](const std::weak_ptr<Exchange>& weak) {
        const std::shared_ptr<Exchange> live = weak.lock();
        return !live || live->completed;
    });
    exchanges_.push_back(exchange);
}

void OpenAIService::cancelRequests()
{
    // Taken out first: a completion may start a new request.
    const std::vector<std::weak_ptr<Exchange>> exchanges = std::exchange(exchanges_, {});
    for (const std::weak_ptr<Exchange>& weak : exchanges) {
        const std::shared_ptr<Exchange> exchange = weak.lock();
        if (!exchange || exchange->completed)
            continue;
        exchange->cancelled = true;
        if (exchange->reply) {
            // Finishes the reply, which completes the request as cancelled.
            exchange->reply->abort();
            continue;
        }
        // Still waiting for the key: nothing was sent, and nothing will be.
        qCInfo(lcAi) << "🛑 Request cancelled before it was sent";
        fail(exchange, false, QString::fromLatin1(cancelledError));
    }
}

void OpenAIService::setTransferTimeout(std::chrono::milliseconds timeout)
{
    transferTimeout_ = timeout;
}

std::chrono::milliseconds OpenAIService::transferTimeout() const
{
    return transferTimeout_;
}

OpenAIService::AddressCheck OpenAIService::checkAddress(const QString& address, QUrl* parsed)
{
    const QUrl url(address, QUrl::StrictMode);
    if (parsed)
        *parsed = url;
    if (!url.isValid() || url.host().isEmpty())
        return AddressCheck::Invalid;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return AddressCheck::Accepted;
    if (scheme != QLatin1String("http"))
        return AddressCheck::Invalid;
    return isLoopbackHost(url.host()) ? AddressCheck::Accepted : AddressCheck::Insecure;
}

bool OpenAIService::usesAcceptedForm(const QString& model)
{
    std::lock_guard lock(acceptedFormMutex);
    return acceptedFormModels().contains(model);
}

bool OpenAIService::usesJsonResponseFormat(const QString& model)
{
    std::lock_guard lock(acceptedFormMutex);
    return jsonFormatModels().contains(model);
}

QNetworkAccessManager& OpenAIService::networkAccess()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

void OpenAIService::setLoading(bool loading)
{
    isLoading_ = loading;
    if (!delegate_)
        return;
    if (loading)
        delegate_->serviceDidStartLoading();
    else
        delegate_->serviceDidFinishLoading();
}

void OpenAIService::setErrorMessage(std::optional<QString> message)
{
    errorMessage_ = std::move(message);
    if (delegate_ && errorMessage_)
        delegate_->serviceDidReportError(*errorMessage_);
}

void OpenAIService::requestChatCompletion(const QString& text, const QString& systemPrompt,
                                          Completion completion)
{
    if (QThread::currentThread() == thread()) {
        sendChatRequest(text, systemPrompt, std::move(completion));
        return;
    }
    // Another thread: the request is made on the service's own thread.
    QPointer<OpenAIService> service(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [service, text, systemPrompt, completion = std::move(completion)]() mutable {
            if (!service) {
                if (completion)
                    completion(std::nullopt);
                return;
            }
            service->sendChatRequest(text, systemPrompt, std::move(completion));
        },
        Qt::QueuedConnection);
}

void OpenAIService::prepareConnection()
{
    QUrl url;
    if (checkAddress(baseURL(), &url) != AddressCheck::Accepted)
        return; // the request itself says what is wrong with the address

    keys_.readAhead();
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        if (!QSslSocket::supportsSsl())
            return;
        qCDebug(lcAi).noquote() << "🔌 Opening a connection to " + url.host();
        // The request may speak HTTP/2: the connection opened ahead must offer it too, or the
        // request would not find it.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setAllowedNextProtocols(
            {QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1});
        networkAccess().connectToHostEncrypted(url.host(), quint16(url.port(443)), tls);
        return;
    }
    qCDebug(lcAi).noquote() << "🔌 Opening a connection to " + url.host();
    networkAccess().connectToHost(url.host(), quint16(url.port(80)));
}

void OpenAIService::sendChatRequest(const QString& text, const QString& systemPrompt,
                                    Completion completion)
{
    qCDebug(lcAi).noquote() << "## Processing text: " + text;

    // Everything the request needs besides the key, taken now: like a request already on its
    // way, it goes on (and completes) also if the service is destroyed meanwhile.
    auto exchange = std::make_shared<Exchange>();
    exchange->service = this;
    exchange->completion = std::move(completion);
    exchange->model = chatModel();
    exchange->address = baseURL();
    exchange->text = text;
    exchange->systemPrompt = systemPrompt;
    exchange->timeout = transferTimeout_;
    // Counted from here: the run asks right after capturing its text, a few tens of
    // milliseconds after the shortcut's press.
    exchange->deadlineLength = deadlines_.chat;
    exchange->deadline = QDeadlineTimer(deadlines_.chat);
    track(exchange);

    // The key may sit in a keyring that takes its time (or asks the user to unlock it): the
    // request goes on once the key is there, and this call returns at once.
    keys_.nextRequestKey(
        [exchange](const APIKeyProvider::KeyChoice& choice) { sendWithKey(exchange, choice); });
}

void OpenAIService::transcribeAudio(const QString& filePath, const TranscriptionOptions& options,
                                    Completion completion)
{
    if (QThread::currentThread() == thread()) {
        sendTranscriptionRequest(filePath, options, std::move(completion));
        return;
    }
    QPointer<OpenAIService> service(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [service, filePath, options, completion = std::move(completion)]() mutable {
            if (!service) {
                if (completion)
                    completion(std::nullopt);
                return;
            }
            service->sendTranscriptionRequest(filePath, options, std::move(completion));
        },
        Qt::QueuedConnection);
}

void OpenAIService::sendTranscriptionRequest(const QString& filePath,
                                             const TranscriptionOptions& options,
                                             Completion completion)
{
    auto exchange = std::make_shared<Exchange>();
    exchange->kind = Exchange::Kind::transcription;
    exchange->service = this;
    exchange->completion = std::move(completion);
    exchange->filePath = filePath;
    exchange->options = options;
    if (exchange->options.model.isEmpty())
        exchange->options.model = transcriptionModel();
    exchange->model = exchange->options.model;
    exchange->address = whisperURL();
    exchange->timeout = transferTimeout_;
    exchange->deadlineLength = transcriptionDeadline(QFileInfo(filePath).size());
    exchange->deadline = QDeadlineTimer(exchange->deadlineLength);
    track(exchange);

    qCInfo(lcAi) << "🎤 Starting Whisper audio transcription...";
    qCInfo(lcAi).noquote()
        << QStringLiteral("🎵 Audio data size: %1 bytes").arg(QFileInfo(filePath).size());
    qCInfo(lcAi).noquote() << "📁 File name: " + QFileInfo(filePath).fileName();
    qCInfo(lcAi).noquote() << "🔧 Model: " + exchange->model;

    keys_.currentAPIKey(
        [exchange](const APIKeyProvider::KeyChoice& choice) { sendWithKey(exchange, choice); });
}

void OpenAIService::sendWithKey(const std::shared_ptr<Exchange>& exchange,
                                const APIKeyProvider::KeyChoice& choice)
{
    if (exchange->completed)
        return; // cancelled while the key was read
    if (choice.keyringFailure) {
        const QString message =
            QString::fromLatin1(*choice.keyringFailure == CredentialStore::ReadFailure::Locked
                                    ? keyringLockedError
                                    : keyringUnreachableError);
        qCWarning(lcAi).noquote() << "❌ API Key Error: " + message;
        fail(exchange, false, message);
        return;
    }
    if (choice.key.isEmpty()) {
        qCWarning(lcAi) << "❌ API Key Error: no API key is set up";
        fail(exchange, false, QString::fromLatin1(missingKeyError));
        return;
    }
    exchange->key = choice.key;

    if (exchange->kind == Exchange::Kind::transcription)
        sendTranscriptionWithKey(exchange);
    else
        sendChatWithKey(exchange);
}

void OpenAIService::sendChatWithKey(const std::shared_ptr<Exchange>& exchange)
{
    const QPointer<OpenAIService> service = exchange->service;
    qCInfo(lcAi).noquote() << "🤖 Requesting a chat completion from model " + exchange->model;
    qCInfo(lcAi).noquote()
        << QStringLiteral("📝 Input text length: %1 characters").arg(exchange->text.size());
    qCDebug(lcAi).noquote() << "🎯 System prompt: " + exchange->systemPrompt.left(100) + "...";

    if (service) {
        service->setLoading(true);
        service->setErrorMessage(std::nullopt);
    }

    switch (checkAddress(exchange->address, &exchange->url)) {
    case AddressCheck::Invalid:
        qCWarning(lcAi).noquote() << "❌ URL Error: Invalid base URL - " +
                                         withoutUserInfo(exchange->address);
        fail(exchange, true, QStringLiteral("Invalid URL"));
        return;
    case AddressCheck::Insecure:
        qCWarning(lcAi).noquote() << "❌ URL Error: Refusing to send the API key in clear to " +
                                         withoutUserInfo(exchange->address);
        fail(exchange, true, QStringLiteral("Insecure URL: use https for remote servers"));
        return;
    case AddressCheck::Accepted:
        break;
    }

    qCInfo(lcAi).noquote() << "🔐 Authorization header set with API key prefix: " +
                                  APIKeyProvider::loggablePrefix(exchange->key) + "...";

    exchange->acceptedForm = usesAcceptedForm(exchange->model);
    QString encodingError;
    if (!OpenAIRequest::chat(exchange->model, exchange->systemPrompt, exchange->text,
                             exchange->acceptedForm)
             .encode(&encodingError)) {
        qCWarning(lcAi).noquote() << "❌ Encoding Error: " + encodingError;
        fail(exchange, true, QStringLiteral("Failed to encode request: ") + encodingError);
        return;
    }
    transmit(exchange);
}

void OpenAIService::sendTranscriptionWithKey(const std::shared_ptr<Exchange>& exchange)
{
    const QPointer<OpenAIService> service = exchange->service;
    // Neither a bad address nor a missing key touches the loading flag: nothing was loading.
    switch (checkAddress(exchange->address, &exchange->url)) {
    case AddressCheck::Invalid:
        qCWarning(lcAi).noquote() << "❌ URL Error: Invalid Whisper URL - " +
                                         withoutUserInfo(exchange->address);
        fail(exchange, false, QStringLiteral("Invalid Whisper API URL"));
        return;
    case AddressCheck::Insecure:
        qCWarning(lcAi).noquote() << "❌ URL Error: Refusing to send the API key in clear to " +
                                         withoutUserInfo(exchange->address);
        fail(exchange, false, QStringLiteral("Insecure URL: use https for remote servers"));
        return;
    case AddressCheck::Accepted:
        break;
    }

    if (service) {
        service->setLoading(true);
        service->setErrorMessage(std::nullopt);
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

void OpenAIService::transmit(const std::shared_ptr<Exchange>& exchange)
{
    QNetworkRequest request(exchange->url);
    request.setRawHeader("Authorization", "Bearer " + exchange->key.toUtf8());
    // A redirect is never followed: the HTTP stack would carry the Authorization header to
    // whatever host the answer names.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    exchange->timedOut = false;
    exchange->tooLarge = false;

    if (exchange->kind == Exchange::Kind::transcription) {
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
        request.setRawHeader("Content-Type", form.contentType());
        QHttpMultiPart* multiPart = form.multiPart(file);
        qCInfo(lcAi).noquote() << "🌐 Making Whisper API call to: " +
                                      exchange->url.toString(QUrl::RemoveUserInfo);
        qCInfo(lcAi).noquote() << QStringLiteral("📦 Request body size: %1 bytes")
                                      .arg(form.body(QByteArray()).size() + file->size());
        QNetworkReply* reply = networkAccess().post(request, multiPart);
        multiPart->setParent(reply);
        watch(exchange, reply);
        return;
    }

    const QByteArray body = OpenAIRequest::chat(exchange->model, exchange->systemPrompt,
                                                exchange->text, exchange->acceptedForm)
                                .encode()
                                .value_or(QByteArray());
    request.setRawHeader("Content-Type", "application/json");
    qCDebug(lcAi).noquote() << "📤 Request Body:\n" +
                                   APIKeyProvider::redacted(QString::fromUtf8(body), exchange->key);
    qCInfo(lcAi).noquote() << "🌐 Making API call to: " +
                                  exchange->url.toString(QUrl::RemoveUserInfo);
    watch(exchange, networkAccess().post(request, body));
}

void OpenAIService::watch(const std::shared_ptr<Exchange>& exchange, QNetworkReply* reply)
{
    // The HTTP stack buffers no more than the largest answer accepted (and one byte to tell);
    // a longer answer is cut off as soon as it shows.
    reply->setReadBufferSize(maxResponseBytes + 1);
    const auto refuseIfTooLarge =
        [exchange, reply](qint64 size) {
            if (size <= maxResponseBytes || exchange->tooLarge)
                return;
            qCWarning(lcAi).noquote()
                << QStringLiteral("❌ The answer exceeds %1 bytes; giving up").arg(maxResponseBytes);
            exchange->tooLarge = true;
            reply->abort();
        };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuseIfTooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            refuseIfTooLarge(length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [refuseIfTooLarge](qint64 received, qint64 total) {
                         refuseIfTooLarge(qMax(received, total));
                     });

    // The transfer timeout counts from the last sign of progress, not from the start.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(exchange->timeout);
    const auto progress = [timer] { timer->start(); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, progress);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, progress);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, progress);
    QObject::connect(timer, &QTimer::timeout, reply, [exchange, reply] {
        qCWarning(lcAi).noquote()
            << QStringLiteral("⏱️ No data for %1 ms; giving up").arg(exchange->timeout.count());
        exchange->timedOut = true;
        reply->abort();
    });
    // The overall deadline runs on regardless of progress (a server that sends a byte now and
    // then would otherwise hold the request for ever). A resend keeps the first send's deadline.
    // Precise: a coarse timer may fire 5 % early, and the message says the whole deadline passed.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    deadline->setTimerType(Qt::PreciseTimer);
    deadline->setInterval(
        std::chrono::milliseconds(std::max<qint64>(0, exchange->deadline.remainingTime())));
    QObject::connect(deadline, &QTimer::timeout, reply, [exchange, reply] {
        qCWarning(lcAi).noquote() << QStringLiteral("⏱️ No answer within %1; giving up")
                                         .arg(seconds(exchange->deadlineLength));
        exchange->deadlineExpired = true;
        reply->abort();
    });
    exchange->reply = reply;
    QObject::connect(reply, &QNetworkReply::finished, reply, [exchange, reply, timer, deadline] {
        timer->stop();
        deadline->stop();
        handleReply(exchange, reply);
    });
    timer->start();
    deadline->start();
}

void OpenAIService::handleReply(const std::shared_ptr<Exchange>& exchange, QNetworkReply* reply)
{
    reply->deleteLater();
    const QString& key = exchange->key;
    const bool transcription = exchange->kind == Exchange::Kind::transcription;

    qCInfo(lcAi) << (transcription ? "📥 Whisper API Response received" : "📥 API Response received");
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.toInt();
    if (statusAttribute.isValid()) {
        qCInfo(lcAi).noquote() << "📊 HTTP Status Code: " + QString::number(status);
        qCDebug(lcAi).noquote() << "📋 Response Headers: " +
                                       APIKeyProvider::redacted(headerList(reply), key);
    }

    if (exchange->cancelled) {
        qCInfo(lcAi) << "🛑 Request cancelled";
        fail(exchange, true, QString::fromLatin1(cancelledError));
        return;
    }
    if (exchange->deadlineExpired) {
        fail(exchange, true,
             (transcription ? QStringLiteral("The transcription service did not answer within ")
                            : QStringLiteral("The AI service did not answer within ")) +
                 seconds(exchange->deadlineLength));
        return;
    }
    if (exchange->tooLarge) {
        fail(exchange, true, QString::fromLatin1(answerTooLargeError));
        return;
    }
    if (!exchange->timedOut && status >= 300 && status < 400) {
        const QString message =
            redirectMessage(exchange->url, status, reply->rawHeader("Location"));
        qCWarning(lcAi).noquote() << "❌ " + APIKeyProvider::redacted(message, key) +
                                         " (not followed)";
        fail(exchange, true, APIKeyProvider::redacted(message, key));
        return;
    }

    const bool transportError = isTransportError(reply) || exchange->timedOut;
    const QByteArray body = transportError ? QByteArray() : reply->readAll();

    if (transcription && !transportError && !exchange->acceptedForm && !exchange->resent &&
        WhisperResponse::rejectsResponseFormat(status, body)) {
        qCInfo(lcAi).noquote() << "🔄 Model " + exchange->model + " rejects response_format " +
                                      exchange->options.responseFormat +
                                      "; sending once more with json";
        rememberJsonFormat(exchange->model);
        exchange->options.responseFormat = QString::fromLatin1(TranscriptionOptions::jsonFormat);
        exchange->acceptedForm = true;
        exchange->resent = true;
        transmit(exchange);
        return;
    }
    if (!transcription && !transportError && !exchange->acceptedForm && !exchange->resent &&
        OpenAIResponse::rejectsLegacyParameters(status, body)) {
        qCInfo(lcAi).noquote() << "🔄 Model " + exchange->model +
                                      " rejects max_tokens/temperature; sending once more with "
                                      "max_completion_tokens";
        rememberAcceptedForm(exchange->model);
        exchange->acceptedForm = true;
        exchange->resent = true;
        transmit(exchange);
        return;
    }

    QPointer<OpenAIService> service = exchange->service;
    if (service)
        service->setLoading(false);

    if (transportError) {
        const QString description = exchange->timedOut
                                        ? QStringLiteral("The request timed out.")
                                        : withoutUserInfo(reply->errorString(), exchange->url);
        qCWarning(lcAi).noquote() << "❌ Network Error: " +
                                         APIKeyProvider::redacted(description, key);
        fail(exchange, false, QStringLiteral("Network error: ") + description);
        return;
    }
    if (body.isEmpty()) {
        if (transcription) {
            qCWarning(lcAi) << "❌ No data received from Whisper API";
            fail(exchange, false, QStringLiteral("No data received from Whisper API"));
            return;
        }
        qCWarning(lcAi) << "❌ No data received from API";
        fail(exchange, false, QStringLiteral("No data received"));
        return;
    }

    qCInfo(lcAi).noquote() << QStringLiteral("📦 Response data size: %1 bytes").arg(body.size());
    QString bodyText;
    if (decodesAsUtf8(body, &bodyText))
        qCDebug(lcAi).noquote() << (transcription ? "📄 Raw Whisper API Response:\n"
                                                  : "📄 Raw API Response:\n") +
                                       APIKeyProvider::redacted(bodyText, key);
    else
        qCWarning(lcAi) << "⚠️ Unable to convert response data to string";

    if (transcription)
        handleTranscriptionAnswer(exchange, body, bodyText);
    else
        handleChatAnswer(exchange, body, bodyText);
}

void OpenAIService::handleChatAnswer(const std::shared_ptr<Exchange>& exchange,
                                     const QByteArray& body, const QString& bodyText)
{
    QString decodingError;
    if (const std::optional<OpenAIResponse> response =
            OpenAIResponse::decode(body, &decodingError)) {
        qCInfo(lcAi) << "✅ Successfully decoded OpenAI response";
        qCInfo(lcAi).noquote() << "🔢 Number of choices: " +
                                      QString::number(response->choices.size());
        if (response->choices.isEmpty()) {
            qCWarning(lcAi) << "⚠️ No message content in first choice";
            fail(exchange, false, QStringLiteral("No correction received from OpenAI"));
            return;
        }
        const QString content = response->choices.first().message.content;
        qCInfo(lcAi).noquote()
            << QStringLiteral("✨ Corrected text length: %1 characters").arg(content.size());
        qCDebug(lcAi).noquote() << "📝 Corrected text preview: " + content.left(100) + "...";
        // Only a whole answer is handed on: a cut-off one would replace the user's text with a
        // fragment of it.
        const Choice& first = response->choices.first();
        if (!first.finished()) {
            qCWarning(lcAi).noquote()
                << "⚠️ The answer did not finish (finish_reason " + *first.finishReason + ")";
            fail(exchange, false, unfinishedAnswerMessage(*first.finishReason));
            return;
        }
        exchange->complete(content);
        return;
    }

    failUndecodable(exchange, body, bodyText, decodingError, QStringLiteral("OpenAI"),
                    QStringLiteral("response"));
}

void OpenAIService::handleTranscriptionAnswer(const std::shared_ptr<Exchange>& exchange,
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

    failUndecodable(exchange, body, bodyText, decodingError, QStringLiteral("Whisper"),
                    QStringLiteral("Whisper response"));
}

void OpenAIService::failUndecodable(const std::shared_ptr<Exchange>& exchange,
                                    const QByteArray& body, const QString& bodyText,
                                    const QString& decodingError, const QString& api,
                                    const QString& what)
{
    const QString& key = exchange->key;
    qCWarning(lcAi).noquote() << "❌ JSON Decode Error: " +
                                     APIKeyProvider::redacted(decodingError, key);
    if (const std::optional<QString> apiMessage = OpenAIResponse::apiErrorMessage(body)) {
        qCDebug(lcAi).noquote() << "🔍 Attempting to parse as error response:\n" +
                                       APIKeyProvider::redacted(bodyText, key);
        qCWarning(lcAi).noquote() << "❌ " + api + " API Error: " +
                                         APIKeyProvider::redacted(*apiMessage, key);
        fail(exchange, false, api + QStringLiteral(" API Error: ") + *apiMessage);
        return;
    }
    fail(exchange, false,
         QStringLiteral("Failed to decode ") + what + QStringLiteral(": ") + decodingError);
}

QString OpenAIService::redirectMessage(const QUrl& requestURL, int status,
                                       const QByteArray& location)
{
    const QString raw = QString::fromUtf8(location).trimmed();
    if (raw.isEmpty())
        return QStringLiteral("The server redirected the request (HTTP %1)").arg(status);
    const QUrl target = requestURL.resolved(QUrl(raw));
    return QStringLiteral("The server redirected the request to ") +
           (target.isValid() ? target.toString(QUrl::RemoveUserInfo) : withoutUserInfo(raw));
}

void OpenAIService::fail(const std::shared_ptr<Exchange>& exchange, bool clearsLoading,
                         const QString& message)
{
    if (exchange->completed)
        return;
    if (const QPointer<OpenAIService> service = exchange->service) {
        if (clearsLoading)
            service->setLoading(false);
        service->setErrorMessage(message);
    }
    exchange->complete(std::nullopt);
}
