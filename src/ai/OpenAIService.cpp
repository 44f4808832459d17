#include "ai/OpenAIService.h"

#include "ai/APIKeyProvider.h"
#include "ai/AiLog.h"
#include "ai/OpenAIRequest.h"
#include "ai/OpenAIResponse.h"
#include "ai/OpenAIServiceDelegate.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <mutex>

// One chat request on its way: everything needed to answer it, and to send it once more in the
// accepted form, whether or not the service still exists.
struct OpenAIService::Exchange {
    QPointer<OpenAIService> service;
    Completion completion;
    QUrl url;
    QString key;
    QString model;
    QString text;
    QString systemPrompt;
    std::chrono::milliseconds timeout{};
    bool acceptedForm = false;
    bool resent = false;
    bool timedOut = false;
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

QString headerList(const QNetworkReply* reply)
{
    QStringList parts;
    for (const auto& [name, value] : reply->rawHeaderPairs())
        parts << QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromUtf8(value);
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

void OpenAIService::sendChatRequest(const QString& text, const QString& systemPrompt,
                                    Completion completion)
{
    qCDebug(lcAi).noquote() << "## Processing text: " + text;

    const QString key = keys_.currentAPIKey();
    if (key.isEmpty()) {
        qCWarning(lcAi) << "❌ API Key Error: OPENAI_API_KEY environment variable not set";
        failLater(this, std::move(completion), false, QString::fromLatin1(missingKeyError));
        return;
    }

    const QString model = chatModel();
    qCInfo(lcAi).noquote() << "🤖 Requesting a chat completion from model " + model;
    qCInfo(lcAi).noquote() << QStringLiteral("📝 Input text length: %1 characters").arg(text.size());
    qCDebug(lcAi).noquote() << "🎯 System prompt: " + systemPrompt.left(100) + "...";

    setLoading(true);
    setErrorMessage(std::nullopt);

    const QString address = baseURL();
    QUrl url;
    switch (checkAddress(address, &url)) {
    case AddressCheck::Invalid:
        qCWarning(lcAi).noquote() << "❌ URL Error: Invalid base URL - " + address;
        failLater(this, std::move(completion), true, QStringLiteral("Invalid URL"));
        return;
    case AddressCheck::Insecure:
        qCWarning(lcAi).noquote() << "❌ URL Error: Refusing to send the API key in clear to " +
                                         address;
        failLater(this, std::move(completion), true,
                  QStringLiteral("Insecure URL: use https for remote servers"));
        return;
    case AddressCheck::Accepted:
        break;
    }

    qCInfo(lcAi).noquote() << "🔐 Authorization header set with API key prefix: " +
                                  APIKeyProvider::loggablePrefix(key) + "...";

    auto exchange = std::make_shared<Exchange>();
    exchange->service = this;
    exchange->completion = std::move(completion);
    exchange->url = url;
    exchange->key = key;
    exchange->model = model;
    exchange->text = text;
    exchange->systemPrompt = systemPrompt;
    exchange->timeout = transferTimeout_;
    exchange->acceptedForm = usesAcceptedForm(model);

    // Encoding is checked here so that its failure, like the others above, is queued.
    QString encodingError;
    if (!OpenAIRequest::chat(model, systemPrompt, text, exchange->acceptedForm)
             .encode(&encodingError)) {
        qCWarning(lcAi).noquote() << "❌ Encoding Error: " + encodingError;
        failLater(this, std::move(exchange->completion), true,
                  QStringLiteral("Failed to encode request: ") + encodingError);
        return;
    }
    transmit(exchange);
}

void OpenAIService::transmit(const std::shared_ptr<Exchange>& exchange)
{
    const QByteArray body = OpenAIRequest::chat(exchange->model, exchange->systemPrompt,
                                                exchange->text, exchange->acceptedForm)
                                .encode()
                                .value_or(QByteArray());

    QNetworkRequest request(exchange->url);
    request.setRawHeader("Authorization", "Bearer " + exchange->key.toUtf8());
    request.setRawHeader("Content-Type", "application/json");

    qCDebug(lcAi).noquote() << "📤 Request Body:\n" +
                                   APIKeyProvider::redacted(QString::fromUtf8(body), exchange->key);
    qCInfo(lcAi).noquote() << "🌐 Making API call to: " + exchange->url.toString();

    exchange->timedOut = false;
    QNetworkReply* reply = networkAccess().post(request, body);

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
    QObject::connect(reply, &QNetworkReply::finished, reply, [exchange, reply, timer] {
        timer->stop();
        handleReply(exchange, reply);
    });
    timer->start();
}

void OpenAIService::handleReply(const std::shared_ptr<Exchange>& exchange, QNetworkReply* reply)
{
    reply->deleteLater();
    const QString& key = exchange->key;

    qCInfo(lcAi) << "📥 API Response received";
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (statusAttribute.isValid()) {
        qCInfo(lcAi).noquote() << "📊 HTTP Status Code: " + QString::number(statusAttribute.toInt());
        qCInfo(lcAi).noquote() << "📋 Response Headers: " +
                                      APIKeyProvider::redacted(headerList(reply), key);
    }
    const bool transportError = isTransportError(reply) || exchange->timedOut;
    const QByteArray body = transportError ? QByteArray() : reply->readAll();

    if (!transportError && !exchange->acceptedForm && !exchange->resent &&
        OpenAIResponse::rejectsLegacyParameters(statusAttribute.toInt(), body)) {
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
        const QString description =
            exchange->timedOut ? QStringLiteral("The request timed out.") : reply->errorString();
        qCWarning(lcAi).noquote() << "❌ Network Error: " +
                                         APIKeyProvider::redacted(description, key);
        fail(service, exchange->completion, false, QStringLiteral("Network error: ") + description);
        return;
    }
    if (body.isEmpty()) {
        qCWarning(lcAi) << "❌ No data received from API";
        fail(service, exchange->completion, false, QStringLiteral("No data received"));
        return;
    }

    qCInfo(lcAi).noquote() << QStringLiteral("📦 Response data size: %1 bytes").arg(body.size());
    QString bodyText;
    if (decodesAsUtf8(body, &bodyText))
        qCDebug(lcAi).noquote() << "📄 Raw API Response:\n" +
                                       APIKeyProvider::redacted(bodyText, key);
    else
        qCWarning(lcAi) << "⚠️ Unable to convert response data to string";

    QString decodingError;
    if (const std::optional<OpenAIResponse> response =
            OpenAIResponse::decode(body, &decodingError)) {
        qCInfo(lcAi) << "✅ Successfully decoded OpenAI response";
        qCInfo(lcAi).noquote() << "🔢 Number of choices: " +
                                      QString::number(response->choices.size());
        if (response->choices.isEmpty()) {
            qCWarning(lcAi) << "⚠️ No message content in first choice";
            fail(service, exchange->completion, false,
                 QStringLiteral("No correction received from OpenAI"));
            return;
        }
        const QString content = response->choices.first().message.content;
        qCInfo(lcAi).noquote()
            << QStringLiteral("✨ Corrected text length: %1 characters").arg(content.size());
        qCDebug(lcAi).noquote() << "📝 Corrected text preview: " + content.left(100) + "...";
        if (exchange->completion)
            exchange->completion(content);
        return;
    }

    qCWarning(lcAi).noquote() << "❌ JSON Decode Error: " +
                                     APIKeyProvider::redacted(decodingError, key);
    if (const std::optional<QString> apiMessage = OpenAIResponse::apiErrorMessage(body)) {
        qCDebug(lcAi).noquote() << "🔍 Attempting to parse as error response:\n" +
                                       APIKeyProvider::redacted(bodyText, key);
        qCWarning(lcAi).noquote() << "❌ OpenAI API Error: " +
                                         APIKeyProvider::redacted(*apiMessage, key);
        fail(service, exchange->completion, false,
             QStringLiteral("OpenAI API Error: ") + *apiMessage);
        return;
    }
    fail(service, exchange->completion, false,
         QStringLiteral("Failed to decode response: ") + decodingError);
}

void OpenAIService::failLater(QPointer<OpenAIService> service, Completion completion,
                              bool clearsLoading, const QString& message)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [service, completion = std::move(completion), clearsLoading, message] {
            fail(service, completion, clearsLoading, message);
        },
        Qt::QueuedConnection);
}

void OpenAIService::fail(QPointer<OpenAIService> service, const Completion& completion,
                         bool clearsLoading, const QString& message)
{
    if (service) {
        if (clearsLoading)
            service->setLoading(false);
        service->setErrorMessage(message);
    }
    if (completion)
        completion(std::nullopt);
}
