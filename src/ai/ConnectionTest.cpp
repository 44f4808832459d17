#include "ai/ConnectionTest.h"

#include "ai/APIKeyProvider.h"
#include "ai/AiLog.h"
#include "ai/OpenAIResponse.h"
#include "ai/OpenAITransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {
// Where a redirect pointed, as the chat client words it, without the address's user-info.
QString redirectMessage(const QUrl& requestURL, int status, const QByteArray& location)
{
    const QString raw = QString::fromUtf8(location).trimmed();
    if (raw.isEmpty())
        return QStringLiteral("The server redirected the request (HTTP %1)").arg(status);
    const QUrl target = requestURL.resolved(QUrl(raw));
    return QStringLiteral("The server redirected the request to ") +
           (target.isValid() ? target.toString(QUrl::RemoveUserInfo)
                             : QStringLiteral("another address"));
}
} // namespace

ConnectionTest::ConnectionTest(QObject* parent) : QObject(parent) {}

ConnectionTest::~ConnectionTest()
{
    cancel();
}

void ConnectionTest::cancel()
{
    if (QNetworkReply* reply = reply_.data()) {
        reply_.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void ConnectionTest::start(const QString& apiRoot, const QString& key)
{
    cancel();
    timedOut_ = false;
    tooLarge_ = false;
    key_ = key;

    QString root = apiRoot.trimmed();
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    const QString address = root + QStringLiteral("/models");

    QUrl url;
    const auto refuse = [this](const QString& message) {
        QTimer::singleShot(0, this, [this, message] { emit finished(false, message); });
    };
    switch (OpenAITransport::checkAddress(address, &url)) {
    case OpenAITransport::AddressCheck::Invalid:
        qCWarning(lcAi) << "❌ Connection test: invalid server address";
        refuse(QStringLiteral("Invalid URL"));
        return;
    case OpenAITransport::AddressCheck::Insecure:
        qCWarning(lcAi).noquote()
            << "❌ Connection test: refusing to send the API key in clear to " +
                   url.toString(QUrl::RemoveUserInfo);
        refuse(QStringLiteral("Insecure URL: use https for remote servers"));
        return;
    case OpenAITransport::AddressCheck::Accepted:
        break;
    }
    if (key.isEmpty()) {
        qCWarning(lcAi) << "❌ Connection test: no API key";
        refuse(QStringLiteral("No API key: enter your own key first"));
        return;
    }

    qCInfo(lcAi).noquote() << "🌐 Testing the connection to " + url.toString(QUrl::RemoveUserInfo) +
                                  " with API key prefix: " + APIKeyProvider::loggablePrefix(key) +
                                  "...";
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    // As in the chat client: a redirect would carry the key to whatever host it names.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = OpenAITransport::networkAccess().get(request);
    reply_ = reply;
    reply->setReadBufferSize(maxAnswerBytes + 1);

    const auto refuseIfTooLarge = [this, reply](qint64 size) {
        if (size <= maxAnswerBytes || tooLarge_)
            return;
        tooLarge_ = true;
        reply->abort();
    };
    connect(reply, &QNetworkReply::downloadProgress, this,
            [refuseIfTooLarge](qint64 received, qint64 total) {
                refuseIfTooLarge(qMax(received, total));
            });
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, reply] {
        timedOut_ = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, timer] {
        timer->stop();
        handleReply(reply);
    });
    timer->start(timeout_);
}

void ConnectionTest::handleReply(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply_ != reply)
        return;
    reply_.clear();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.toInt();
    if (tooLarge_) {
        finish(false, QString::fromLatin1(OpenAITransport::answerTooLargeError));
        return;
    }
    if (timedOut_) {
        finish(false, QStringLiteral("Network error: The request timed out."));
        return;
    }
    if (status >= 300 && status < 400) {
        finish(false, redirectMessage(reply->url(), status, reply->rawHeader("Location")));
        return;
    }
    if (!statusAttribute.isValid()) {
        finish(false, QStringLiteral("Network error: ") + reply->errorString());
        return;
    }
    const QByteArray body = reply->readAll();
    if (status >= 200 && status < 300) {
        finish(true, QString::fromLatin1(connectedText));
        return;
    }
    if (const std::optional<QString> message = OpenAIResponse::apiErrorMessage(body)) {
        finish(false, *message);
        return;
    }
    const QString reason =
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    finish(false, QStringLiteral("The server answered HTTP %1%2")
                      .arg(status)
                      .arg(reason.isEmpty() ? QString() : QStringLiteral(" ") + reason));
}

void ConnectionTest::finish(bool ok, const QString& message)
{
    const QString shown = APIKeyProvider::redacted(message, key_);
    if (ok)
        qCInfo(lcAi) << "✅ Connection test succeeded";
    else
        qCWarning(lcAi).noquote() << "❌ Connection test failed: " + shown;
    emit finished(ok, shown);
}
