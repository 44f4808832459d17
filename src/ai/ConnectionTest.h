#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

class QNetworkReply;

// "Test Connection": asks an OpenAI-compatible server for its model list (GET <root>/models)
// with a key, and reports "Connected" or why not, in the server's own words where it gave any.
// The request follows the chat client's rules: a plain http root only for loopback hosts, no
// redirect followed (the key would travel with it), a bounded answer and a timeout. Main thread
// only; one test at a time.
class ConnectionTest final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultTimeout{15000};
    // The largest model list read; a longer answer is cut off and the test fails.
    static constexpr qint64 maxAnswerBytes = 4 * 1024 * 1024;
    static constexpr const char* connectedText = "Connected";

    explicit ConnectionTest(QObject* parent = nullptr);
    ~ConnectionTest() override;

    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    bool isRunning() const { return !reply_.isNull(); }

    // Starts a test of the API root ("https://host/v1"; trailing slashes are ignored) with the
    // key; finished() follows exactly once, never before this call returned. A test still
    // running is cancelled first (without its finished()).
    void start(const QString& apiRoot, const QString& key);
    // Ends a running test without finished().
    void cancel();

signals:
    void finished(bool ok, const QString& message);

private:
    void handleReply(QNetworkReply* reply);
    void finish(bool ok, const QString& message);

    std::chrono::milliseconds timeout_ = defaultTimeout;
    QPointer<QNetworkReply> reply_;
    QString key_;
    bool timedOut_ = false;
    bool tooLarge_ = false;
};
