#pragma once

#include "core/Clock.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class Notifier;
class Preferences;
class QNetworkAccessManager;
class Workspace;
struct AppcastItem;

// Looks for a newer release in the build's update feed: at start-up at most once a day, and when
// the user asks. A newer release is announced by a notification whose action opens its release
// page; nothing is downloaded or installed. No timer runs between checks.
class SoftwareUpdateManager final : public QObject {
    Q_OBJECT

public:
    static constexpr double checkIntervalSeconds = 24 * 60 * 60;
    static constexpr int transferTimeoutMs = 30000;

    struct Options {
        QString feedURL;        // empty: no update checks
        QString currentVersion; // this build's version
        Clock clock;            // absent: the system clock
    };

    SoftwareUpdateManager(Preferences& preferences, Notifier& notifier, Workspace& workspace,
                          Options options, QObject* parent = nullptr);
    ~SoftwareUpdateManager() override;

    // Start-up: checks the feed when the last check is a day old or more.
    void start();
    // The user's "Check for Updates...": checks now and reports the outcome, also when there is
    // nothing new.
    void checkForUpdates();

    bool isChecking() const { return reply_ != nullptr; }
    // Why the feed address cannot be used; empty when it can.
    static QString feedProblem(const QUrl& url);

signals:
    // A check ended: with the newest release's version when it is newer than this build, empty
    // when this build is current; error is set when the check failed.
    void checkFinished(const QString& newerVersion, const QString& error);

private:
    void check(bool userInitiated);
    void readAvailable();
    void finished();
    void fail(const QString& reason);
    void announce(const AppcastItem& item);

    Preferences& preferences_;
    Notifier& notifier_;
    Workspace& workspace_;
    Options options_;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QByteArray body_;
    bool started_ = false;
    bool userInitiated_ = false;
};
