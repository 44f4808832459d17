#include "updates/SoftwareUpdateManager.h"

#include "BuildConfig.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/Notifier.h"
#include "platform/Workspace.h"
#include "updates/AppVersion.h"
#include "updates/Appcast.h"
#include "updates/UpdatesLog.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
const QString lastCheckKey = QString::fromLatin1(PreferenceKeys::lastUpdateCheck);

bool isLoopback(const QUrl& url)
{
    const QString host = url.host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isWebPage(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}
} // namespace

SoftwareUpdateManager::SoftwareUpdateManager(Preferences& preferences, Notifier& notifier,
                                             Workspace& workspace, Options options, QObject* parent)
    : QObject(parent), preferences_(preferences), notifier_(notifier), workspace_(workspace),
      options_(std::move(options))
{
    if (!options_.clock)
        options_.clock = systemClockSeconds;
}

SoftwareUpdateManager::~SoftwareUpdateManager()
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

QString SoftwareUpdateManager::feedProblem(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("the update feed address is not a web address");
    if (url.scheme() == QLatin1String("https"))
        return {};
    if (url.scheme() == QLatin1String("http") && isLoopback(url))
        return {};
    return QStringLiteral("the update feed address must use https");
}

void SoftwareUpdateManager::start()
{
    if (started_)
        return;
    started_ = true;
    if (options_.feedURL.isEmpty()) {
        qCInfo(lcUpdates) << "🔄 This build has no update feed: no update checks";
        return;
    }
    qCInfo(lcUpdates).noquote() << "🔄 Update checks use" << options_.feedURL;

    const double now = options_.clock();
    bool ok = false;
    const double last = preferences_.stringForKey(lastCheckKey).value_or(QString()).toDouble(&ok);
    // A last check in the future means the clock was set back: check rather than wait.
    if (ok && last <= now && now - last < checkIntervalSeconds) {
        qCInfo(lcUpdates) << "🔄 Updates were checked less than a day ago";
        return;
    }
    check(false);
}

void SoftwareUpdateManager::checkForUpdates()
{
    qCInfo(lcUpdates) << "🔄 Checking for updates at the user's request";
    check(true);
}

void SoftwareUpdateManager::check(bool userInitiated)
{
    if (reply_) {
        // One check at a time; the one in flight reports to the user when they asked.
        userInitiated_ = userInitiated_ || userInitiated;
        return;
    }
    userInitiated_ = userInitiated;

    const QUrl url(options_.feedURL, QUrl::StrictMode);
    if (options_.feedURL.isEmpty()) {
        fail(QStringLiteral("This build of Quillfen has no update feed."));
        return;
    }
    if (const QString problem = feedProblem(url); !problem.isEmpty()) {
        fail(problem);
        return;
    }

    if (!network_)
        network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    // Each redirect is checked before it is followed: https only (loopback http for a local
    // feed), never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Quillfen/%1").arg(options_.currentVersion));
    request.setRawHeader("Accept", "application/rss+xml, application/xml, text/xml");

    body_.clear();
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::redirected, this, [this, url](const QUrl& target) {
        if (!reply_)
            return;
        const bool downgrade =
            url.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https");
        if (feedProblem(target).isEmpty() && !downgrade) {
            emit reply_->redirectAllowed();
            return;
        }
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        qCDebug(lcUpdates).noquote() << "Refused redirect to" << target.toString();
        fail(QStringLiteral("The update server redirected to an address that is not https."));
    });
    connect(reply_, &QNetworkReply::readyRead, this, &SoftwareUpdateManager::readAvailable);
    connect(reply_, &QNetworkReply::finished, this, &SoftwareUpdateManager::finished);
}

void SoftwareUpdateManager::readAvailable()
{
    if (!reply_)
        return;
    if (body_.size() + reply_->bytesAvailable() > Appcast::maximumSize) {
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        fail(QStringLiteral("The update feed is larger than %1 bytes.").arg(Appcast::maximumSize));
        return;
    }
    body_ += reply_->readAll();
}

void SoftwareUpdateManager::finished()
{
    if (!reply_)
        return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        if (status != 0 && status != 200)
            fail(QStringLiteral("The update server answered HTTP %1.").arg(status));
        else
            fail(QStringLiteral("The update feed could not be read: %1").arg(reply->errorString()));
        return;
    }
    body_ += reply->readAll();
    if (body_.size() > Appcast::maximumSize) {
        fail(QStringLiteral("The update feed is larger than %1 bytes.").arg(Appcast::maximumSize));
        return;
    }
    qCDebug(lcUpdates).noquote() << "Update feed:" << QString::fromUtf8(body_);

    QString error;
    const std::optional<Appcast> appcast = Appcast::parse(body_, &error);
    body_.clear();
    if (!appcast) {
        fail(QStringLiteral("The update feed could not be understood: %1").arg(error));
        return;
    }
    preferences_.setString(lastCheckKey, QString::number(options_.clock(), 'f', 0));

    const std::optional<AppcastItem> newest = appcast->newest();
    if (newest && AppVersion::compare(newest->displayVersion(), options_.currentVersion) > 0) {
        announce(*newest);
        userInitiated_ = false;
        emit checkFinished(newest->displayVersion(), QString());
        return;
    }
    qCInfo(lcUpdates).noquote() << "🔄 Quillfen" << options_.currentVersion << "is up to date";
    if (userInitiated_) {
        notifier_.notify(QStringLiteral("You're up to date"),
                         QStringLiteral("Quillfen %1 is the newest version available.")
                             .arg(options_.currentVersion));
    }
    userInitiated_ = false;
    emit checkFinished(QString(), QString());
}

void SoftwareUpdateManager::fail(const QString& reason)
{
    qCWarning(lcUpdates).noquote() << "❌ Update check failed:" << reason;
    if (userInitiated_)
        notifier_.notify(QStringLiteral("❌ Update check failed"), reason);
    userInitiated_ = false;
    emit checkFinished(QString(), reason);
}

void SoftwareUpdateManager::announce(const AppcastItem& item)
{
    const QString version = item.displayVersion();
    qCInfo(lcUpdates).noquote() << "🔄 Quillfen" << version << "is available (this is"
                                << options_.currentVersion + QStringLiteral(")");
    const QString title = QStringLiteral("Quillfen %1 is available").arg(version);
    const QString message = QStringLiteral("You have %1.").arg(options_.currentVersion);

    // Only web pages are opened from the feed: any other scheme could start a local handler.
    QUrl page;
    QString label;
    if (isWebPage(item.releaseNotesURL)) {
        page = item.releaseNotesURL;
        label = QStringLiteral("Release Notes");
    } else if (isWebPage(item.link)) {
        page = item.link;
        label = QStringLiteral("Download");
    } else if (isWebPage(item.downloadURL)) {
        page = item.downloadURL;
        label = QStringLiteral("Download");
    }
    if (page.isEmpty()) {
        notifier_.notify(title, message);
        return;
    }
    notifier_.notifyWithAction(title, message, label, [self = QPointer(this), page] {
        if (!self)
            return;
        qCInfo(lcUpdates).noquote() << "🔄 Opening" << page.toString();
        if (!self->workspace_.openURL(page))
            self->notifier_.notify(QStringLiteral("❌ Could not open the release page"),
                                   page.toString());
    });
}
