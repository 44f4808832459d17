#include "ai/OpenAITransport.h"

#include "ai/APIKeyProvider.h"
#include "ai/AiLog.h"
#include "ai/ChatCompletionService.h"
#include "ai/OpenAIResponse.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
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
            text = OpenAITransport::withoutUserInfo(text);
        parts << QString::fromLatin1(name) + QStringLiteral(": ") + text;
    }
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}
} // namespace

OpenAITransport::OpenAITransport(Preferences& preferences) : preferences_(preferences) {}

QString OpenAITransport::apiRoot() const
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

void OpenAITransport::setTransferTimeout(std::chrono::milliseconds timeout)
{
    transferTimeout_ = timeout;
}

std::chrono::milliseconds OpenAITransport::transferTimeout() const
{
    return transferTimeout_;
}

std::shared_ptr<OpenAITransport::Call>
OpenAITransport::newCall(const QString& apiName, const QString& serviceName,
                         std::chrono::milliseconds deadline) const
{
    auto call = std::make_shared<Call>();
    call->apiName = apiName;
    call->serviceName = serviceName;
    call->timeout = transferTimeout_;
    call->deadlineLength = deadline;
    call->deadline = QDeadlineTimer(deadline);
    return call;
}

void OpenAITransport::openConnection(const QUrl& url)
{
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

void OpenAITransport::post(const std::shared_ptr<Call>& call, const QByteArray& contentType,
                           const QByteArray& body, Handler handler)
{
    send(
        call, contentType,
        [&body](QNetworkRequest& request) { return networkAccess().post(request, body); },
        std::move(handler));
}

void OpenAITransport::post(const std::shared_ptr<Call>& call, const QByteArray& contentType,
                           QHttpMultiPart* body, Handler handler)
{
    send(
        call, contentType,
        [body](QNetworkRequest& request) {
            QNetworkReply* reply = networkAccess().post(request, body);
            body->setParent(reply);
            return reply;
        },
        std::move(handler));
}

void OpenAITransport::send(const std::shared_ptr<Call>& call, const QByteArray& contentType,
                           const std::function<QNetworkReply*(QNetworkRequest&)>& post,
                           Handler handler)
{
    QNetworkRequest request(call->url);
    request.setRawHeader("Authorization", "Bearer " + call->key.toUtf8());
    // A redirect is never followed: the HTTP stack would carry the Authorization header to
    // whatever host the answer names.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Content-Type", contentType);
    call->timedOut = false;
    call->tooLarge = false;
    watch(call, post(request), std::move(handler));
}

bool OpenAITransport::cancel(Call& call)
{
    call.cancelled = true;
    if (!call.reply)
        return false;
    // Finishes the reply, which reports the call as cancelled.
    call.reply->abort();
    return true;
}

void OpenAITransport::watch(const std::shared_ptr<Call>& call, QNetworkReply* reply,
                            Handler handler)
{
    // The HTTP stack buffers no more than the largest answer accepted (and one byte to tell);
    // a longer answer is cut off as soon as it shows.
    reply->setReadBufferSize(maxResponseBytes + 1);
    const auto refuseIfTooLarge =
        [call, reply](qint64 size) {
            if (size <= maxResponseBytes || call->tooLarge)
                return;
            qCWarning(lcAi).noquote()
                << QStringLiteral("❌ The answer exceeds %1 bytes; giving up").arg(maxResponseBytes);
            call->tooLarge = true;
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
    timer->setInterval(call->timeout);
    const auto progress = [timer] { timer->start(); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, progress);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, progress);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, progress);
    QObject::connect(
        timer, &QTimer::timeout, reply, [call, reply] {
            qCWarning(lcAi).noquote()
                << QStringLiteral("⏱️ No data for %1 ms; giving up").arg(call->timeout.count());
            call->timedOut = true;
            reply->abort();
        });
    // The overall deadline runs on regardless of progress (a server that sends a byte now and
    // then would otherwise hold the request for ever). A resend keeps the first send's deadline.
    // Precise: a coarse timer may fire 5 % early, and the message says the whole deadline passed.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    deadline->setTimerType(Qt::PreciseTimer);
    deadline->setInterval(
        std::chrono::milliseconds(std::max<qint64>(0, call->deadline.remainingTime())));
    QObject::connect(deadline, &QTimer::timeout, reply, [call, reply] {
        qCWarning(lcAi).noquote() << QStringLiteral("⏱️ No answer within %1; giving up")
                                         .arg(seconds(call->deadlineLength));
        call->deadlineExpired = true;
        reply->abort();
    });
    call->reply = reply;
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [call, reply, timer, deadline, handler = std::move(handler)] {
                         timer->stop();
                         deadline->stop();
                         reply->deleteLater();
                         const Outcome result = outcome(*call, reply);
                         if (handler)
                             handler(result);
                     });
    timer->start();
    deadline->start();
}

OpenAITransport::Outcome OpenAITransport::outcome(Call& call, QNetworkReply* reply)
{
    const QString& key = call.key;
    qCInfo(lcAi).noquote() << QStringLiteral("📥 %1 Response received").arg(call.apiName);
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.toInt();
    if (statusAttribute.isValid()) {
        qCInfo(lcAi).noquote() << "📊 HTTP Status Code: " + QString::number(status);
        qCDebug(lcAi).noquote() << "📋 Response Headers: " +
                                       APIKeyProvider::redacted(headerList(reply), key);
    }

    Outcome result;
    result.status = status;
    if (call.cancelled) {
        qCInfo(lcAi) << "🛑 Request cancelled";
        result.failure = QString::fromLatin1(ChatCompletionService::cancelledError);
        return result;
    }
    if (call.deadlineExpired) {
        result.failure = QStringLiteral("The %1 did not answer within ").arg(call.serviceName) +
                         seconds(call.deadlineLength);
        return result;
    }
    if (call.tooLarge) {
        result.failure = QString::fromLatin1(answerTooLargeError);
        return result;
    }
    if (!call.timedOut && status >= 300 && status < 400) {
        const QString message = redirectMessage(call.url, status, reply->rawHeader("Location"));
        qCWarning(lcAi).noquote() << "❌ " + APIKeyProvider::redacted(message, key) +
                                         " (not followed)";
        result.failure = APIKeyProvider::redacted(message, key);
        return result;
    }
    if (isTransportError(reply) || call.timedOut) {
        const QString description = call.timedOut
                                        ? QStringLiteral("The request timed out.")
                                        : ::withoutUserInfo(reply->errorString(), call.url);
        qCWarning(lcAi).noquote() << "❌ Network Error: " +
                                         APIKeyProvider::redacted(description, key);
        result.failure = QStringLiteral("Network error: ") + description;
        return result;
    }
    result.body = reply->readAll();
    return result;
}

QString OpenAITransport::logAnswer(const Call& call, const QByteArray& body)
{
    qCInfo(lcAi).noquote() << QStringLiteral("📦 Response data size: %1 bytes").arg(body.size());
    QString bodyText;
    if (decodesAsUtf8(body, &bodyText))
        qCDebug(lcAi).noquote() << QStringLiteral("📄 Raw %1 Response:\n").arg(call.apiName) +
                                       APIKeyProvider::redacted(bodyText, call.key);
    else
        qCWarning(lcAi) << "⚠️ Unable to convert response data to string";
    return bodyText;
}

QString OpenAITransport::undecodableAnswerMessage(const Call& call, const QByteArray& body,
                                                  const QString& bodyText,
                                                  const QString& decodingError, const QString& api,
                                                  const QString& what)
{
    const QString& key = call.key;
    qCWarning(lcAi).noquote() << "❌ JSON Decode Error: " +
                                     APIKeyProvider::redacted(decodingError, key);
    if (const std::optional<QString> apiMessage = OpenAIResponse::apiErrorMessage(body)) {
        qCDebug(lcAi).noquote() << "🔍 Attempting to parse as error response:\n" +
                                       APIKeyProvider::redacted(bodyText, key);
        qCWarning(lcAi).noquote() << "❌ " + api + " API Error: " +
                                         APIKeyProvider::redacted(*apiMessage, key);
        return api + QStringLiteral(" API Error: ") + *apiMessage;
    }
    return QStringLiteral("Failed to decode ") + what + QStringLiteral(": ") + decodingError;
}

OpenAITransport::AddressCheck OpenAITransport::checkAddress(const QString& address, QUrl* parsed)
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

QString OpenAITransport::withoutUserInfo(const QString& address)
{
    static const QRegularExpression userInfo(
        QStringLiteral("^(\\s*[A-Za-z][A-Za-z0-9+.-]*://)[^/?#]*@"));
    return QString(address).replace(userInfo, QStringLiteral("\\1"));
}

QString OpenAITransport::redirectMessage(const QUrl& requestURL, int status,
                                         const QByteArray& location)
{
    const QString raw = QString::fromUtf8(location).trimmed();
    if (raw.isEmpty())
        return QStringLiteral("The server redirected the request (HTTP %1)").arg(status);
    const QUrl target = requestURL.resolved(QUrl(raw));
    return QStringLiteral("The server redirected the request to ") +
           (target.isValid() ? target.toString(QUrl::RemoveUserInfo) : withoutUserInfo(raw));
}

QNetworkAccessManager& OpenAITransport::networkAccess()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}
