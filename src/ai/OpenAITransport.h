#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Preferences;
class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The HTTP exchange under the chat and transcription clients of the OpenAI-compatible API.
//
// It knows where requests go (the API root of the preferences, read for each request) and the
// address policy: a root that is plain http is only accepted for loopback hosts, so the key
// never travels in clear. It sends a request with its key and ends the exchange for every
// reason that is not the answer itself: a redirect is reported as a failure and never followed,
// no answer longer than maxResponseBytes is read, a request fails when no data moved for the
// transfer timeout, and when its overall deadline passed however data trickles in meanwhile, and
// a call may be cancelled. Those failures are put in words here; what an answer says is the
// client's to read.
//
// Main thread only. A call outlives the client that made it: its handler runs exactly once per
// send, also when the client is gone.
class OpenAITransport final {
public:
    static constexpr std::chrono::milliseconds defaultTransferTimeout{60000};
    // The largest answer read; a longer one is cut off and the request fails.
    static constexpr qint64 maxResponseBytes = 4 * 1024 * 1024;
    static constexpr const char* answerTooLargeError =
        "The server's answer is too large (over 4 MB)";

    // The outcome of judging an address before anything is sent.
    enum class AddressCheck { Accepted, Invalid, Insecure };

    // One request on its way, sent once or (in another form) twice. The client fills in what
    // it sends; the transport keeps the rest.
    struct Call {
        // How the log and the messages name the API ("API", "Whisper API") and the service
        // ("AI service", "transcription service").
        QString apiName;
        QString serviceName;
        QUrl url;
        QString key;
        // No data for this long ends the call.
        std::chrono::milliseconds timeout{defaultTransferTimeout};
        // The overall bound, from the moment the request was asked for, whatever trickles in.
        std::chrono::milliseconds deadlineLength{};
        QDeadlineTimer deadline;
        // The reply under way, once sent.
        QPointer<QNetworkReply> reply;
        bool timedOut = false;
        bool tooLarge = false;
        bool deadlineExpired = false;
        bool cancelled = false;
    };

    // How one send ended: the server's answer (its status and body, whatever the status), or a
    // failure in words (cancelled, past the deadline, too large, redirected, a network error).
    struct Outcome {
        std::optional<QString> failure;
        int status = 0;
        QByteArray body;
    };
    using Handler = std::function<void(const Outcome&)>;

    explicit OpenAITransport(Preferences& preferences);
    OpenAITransport(const OpenAITransport&) = delete;
    OpenAITransport& operator=(const OpenAITransport&) = delete;

    // The API root of the preferences (the default one when none is set), without trailing
    // slashes.
    QString apiRoot() const;

    // A call fails when no data moved for this long (tests shorten it).
    void setTransferTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds transferTimeout() const;

    // A new call whose overall deadline counts from now, with the transfer timeout of now.
    std::shared_ptr<Call> newCall(const QString& apiName, const QString& serviceName,
                                  std::chrono::milliseconds deadline) const;

    // Opens a connection to the host of an accepted address (TLS for https) in the shared HTTP
    // client, where the next request finds it.
    static void openConnection(const QUrl& url);

    // Sends the body to call.url with the call's key; the handler runs once the exchange ended
    // (never before this returned). A second send keeps the first one's deadline.
    static void post(const std::shared_ptr<Call>& call, const QByteArray& contentType,
                     const QByteArray& body, Handler handler);
    // The same for a multipart form (the reply takes it over).
    static void post(const std::shared_ptr<Call>& call, const QByteArray& contentType,
                     QHttpMultiPart* body, Handler handler);
    // Marks the call cancelled and aborts its reply: true when a reply was under way (its
    // handler then reports the cancel), false when nothing was sent yet.
    static bool cancel(Call& call);

    static AddressCheck checkAddress(const QString& address, QUrl* parsed = nullptr);
    // The address as a log line or a message may show it: without "user:password@".
    static QString withoutUserInfo(const QString& address);

    // Logs the answer's size and (at debug level, the key redacted) its text; returns the text,
    // empty when the body is not UTF-8.
    static QString logAnswer(const Call& call, const QByteArray& body);
    // The words for an answer that is not the expected record: the server's own error message
    // when it sent one ("<api> API Error: ..."), the decoding error otherwise ("Failed to decode
    // <what>: ...").
    static QString undecodableAnswerMessage(const Call& call, const QByteArray& body,
                                            const QString& bodyText, const QString& decodingError,
                                            const QString& api, const QString& what);

    // The process-wide HTTP client on the main thread; it outlives every client.
    static QNetworkAccessManager& networkAccess();

private:
    static void send(const std::shared_ptr<Call>& call, const QByteArray& contentType,
                     const std::function<QNetworkReply*(QNetworkRequest&)>& post, Handler handler);
    // The reply's size cap, inactivity timeout, deadline and end.
    static void watch(const std::shared_ptr<Call>& call, QNetworkReply* reply, Handler handler);
    static Outcome outcome(Call& call, QNetworkReply* reply);
    // "The server redirected the request to <Location>", the address resolved against the
    // request's and shown without user-info.
    static QString redirectMessage(const QUrl& requestURL, int status, const QByteArray& location);

    Preferences& preferences_;
    std::chrono::milliseconds transferTimeout_ = defaultTransferTimeout;
};
