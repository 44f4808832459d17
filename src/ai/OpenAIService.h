#pragma once

#include "ai/APIKeyProvider.h"
#include "ai/ChatCompletionService.h"
#include "ai/TranscriptionService.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class OpenAIServiceDelegate;
class Preferences;
class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// The client of the OpenAI-compatible HTTP API. Lives on the main thread; requests may be made
// from any thread and every completion runs exactly once, asynchronously, on the main thread,
// also when the service has been destroyed in between (its state is then left alone).
//
// The API root, the chat model and the transcription model are read from the preferences for
// each request. A root that is plain http is only accepted for loopback hosts, so the key never
// travels in clear. The key is chosen without waiting (the keyring answers asynchronously), a
// redirect is reported as a failure and never followed, and no answer longer than
// maxResponseBytes is read. Every request has an overall deadline (see Deadlines) besides the
// inactivity timeout, and cancelRequests() aborts what is under way.
//
// A chat answer whose finish_reason is not "stop" (cut off at the token limit, withheld by a
// content filter, ...) is a failure: its text is never handed on. No finish_reason at all
// counts as finished (some OpenAI-compatible local servers send none).
//
// A transcription uploads the recording straight from its file, as a multipart form.
class OpenAIService final : public QObject,
                            public ChatCompletionService,
                            public TranscriptionService {
    Q_OBJECT

public:
    using Completion = ChatCompletionService::Completion;

    static constexpr std::chrono::milliseconds defaultTransferTimeout{60000};

    // How long a request may take in all, whatever data trickles in meanwhile. A chat request
    // gets `chat` from the moment it is asked for. A transcription gets transcriptionBase plus
    // transcriptionPer100KB for every 100 KB of the recording (started), at most
    // transcriptionCap: 30 s + 1 s per 100 KB, at most 5 minutes. A minute of 16 kHz mono audio
    // (1.9 MB) may take 50 s, the largest upload OpenAI takes (25 MB) 286 s.
    struct Deadlines {
        std::chrono::milliseconds chat{60000};
        std::chrono::milliseconds transcriptionBase{30000};
        std::chrono::milliseconds transcriptionPer100KB{1000};
        std::chrono::milliseconds transcriptionCap{300000};
    };
    // The largest answer read; a longer one is cut off and the request fails.
    static constexpr qint64 maxResponseBytes = 4 * 1024 * 1024;
    static constexpr const char* answerTooLargeError =
        "The server's answer is too large (over 4 MB)";

    OpenAIService(Preferences& preferences, APIKeyProvider& keys, QObject* parent = nullptr);
    ~OpenAIService() override;

    // Address of every chat request: the API root + "/chat/completions".
    QString baseURL() const;
    // Address of every transcription request: the API root + "/audio/transcriptions".
    QString whisperURL() const;
    QString chatModel() const;
    QString transcriptionModel() const override;

    // Not owned; the delegate must outlive the service or be reset to null first.
    void setDelegate(OpenAIServiceDelegate* delegate);
    OpenAIServiceDelegate* delegate() const;

    bool isLoading() const;
    std::optional<QString> errorMessage() const override;

    void requestChatCompletion(const QString& text, const QString& systemPrompt,
                               Completion completion) override;
    // Opens a connection to the API root's host (TLS for https) in the shared HTTP client, where
    // the next request finds it, and starts reading the key for that request (see
    // APIKeyProvider::readAhead()). Nothing for an address a request would refuse.
    void prepareConnection() override;
    // options.model empty: transcriptionModel(). The file name sent is the path's last part.
    void transcribeAudio(const QString& filePath, const TranscriptionOptions& options,
                         Completion completion) override;

    // A request fails when no data moved for this long (tests shorten it).
    void setTransferTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds transferTimeout() const;
    // The overall deadlines of the requests that start from now on (tests shorten them).
    void setDeadlines(const Deadlines& deadlines);
    // The overall deadline of a transcription of a recording of this size.
    std::chrono::milliseconds transcriptionDeadline(qint64 fileBytes) const;

    // Every request of this service still under way is aborted (or, while the key is read,
    // never sent); each completes with nothing and errorMessage() cancelledError.
    void cancelRequests() override;

    // errorMessage() for an answer that stopped for this finish_reason.
    static QString unfinishedAnswerMessage(const QString& finishReason);

    // The outcome of judging an address before anything is sent.
    enum class AddressCheck { Accepted, Invalid, Insecure };
    static AddressCheck checkAddress(const QString& address, QUrl* parsed = nullptr);

    // Whether a model is known, in this process, to need the accepted form of the request.
    static bool usesAcceptedForm(const QString& model);
    // Whether a transcription model is known, in this process, to refuse the detailed response
    // format (it is then asked for plain "json").
    static bool usesJsonResponseFormat(const QString& model);

    // The process-wide HTTP client on the main thread; it outlives every service.
    static QNetworkAccessManager& networkAccess();

private:
    struct Exchange;
    QString apiRoot() const;
    // Remembers a request until it completed, for cancelRequests().
    void track(const std::shared_ptr<Exchange>& exchange);
    // Asks for the key without waiting, then goes on in sendWithKey().
    void sendChatRequest(const QString& text, const QString& systemPrompt, Completion completion);
    void sendTranscriptionRequest(const QString& filePath, const TranscriptionOptions& options,
                                  Completion completion);
    static void sendWithKey(const std::shared_ptr<Exchange>& exchange,
                            const APIKeyProvider::KeyChoice& choice);
    static void sendChatWithKey(const std::shared_ptr<Exchange>& exchange);
    static void sendTranscriptionWithKey(const std::shared_ptr<Exchange>& exchange);
    static void transmit(const std::shared_ptr<Exchange>& exchange);
    // The reply's size cap, inactivity timeout and completion.
    static void watch(const std::shared_ptr<Exchange>& exchange, QNetworkReply* reply);
    static void handleReply(const std::shared_ptr<Exchange>& exchange, QNetworkReply* reply);
    static void handleChatAnswer(const std::shared_ptr<Exchange>& exchange, const QByteArray& body,
                                 const QString& bodyText);
    // An answer that is not the expected record: the server's own error message when it sent
    // one ("<api> API Error: ..."), the decoding error otherwise.
    static void failUndecodable(const std::shared_ptr<Exchange>& exchange, const QByteArray& body,
                                const QString& bodyText, const QString& decodingError,
                                const QString& api, const QString& what);
    static void handleTranscriptionAnswer(const std::shared_ptr<Exchange>& exchange,
                                          const QByteArray& body, const QString& bodyText);
    // "The server redirected the request to <Location>", the address resolved against the
    // request's and shown without user-info.
    static QString redirectMessage(const QUrl& requestURL, int status, const QByteArray& location);
    // Clears the loading flag if asked, stores the text, calls the completion (unless the
    // request has completed already).
    static void fail(const std::shared_ptr<Exchange>& exchange, bool clearsLoading,
                     const QString& message);

    void setLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);

    Preferences& preferences_;
    APIKeyProvider& keys_;
    OpenAIServiceDelegate* delegate_ = nullptr;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
    std::chrono::milliseconds transferTimeout_ = defaultTransferTimeout;
    Deadlines deadlines_;
    std::vector<std::weak_ptr<Exchange>> exchanges_;
};
