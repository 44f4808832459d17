#pragma once

#include "ai/APIKeyProvider.h"
#include "ai/ChatCompletionService.h"

#include "ai/OpenAIClient.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class OpenAITransport;
class Preferences;

// The chat-completions client of the OpenAI-compatible API, over the transport. Lives on the
// main thread; requests may be made from any thread and every completion runs exactly once,
// asynchronously, on the main thread, also when the client has been destroyed in between (its
// state is then left alone).
//
// The chat model is read from the preferences for each request, the key is chosen without
// waiting (the keyring answers asynchronously), and every request has an overall deadline
// besides the transport's inactivity timeout. A model that refuses max_tokens and temperature
// is asked once more in the accepted form, which is then remembered for the model.
//
// A chat answer whose finish_reason is not "stop" (cut off at the token limit, withheld by a
// content filter, ...) is a failure: its text is never handed on. No finish_reason at all
// counts as finished (some OpenAI-compatible local servers send none).
class OpenAIChatClient final : public OpenAIClient, public ChatCompletionService {
    Q_OBJECT

public:
    using Completion = ChatCompletionService::Completion;

    // How long a request may take in all, whatever data trickles in meanwhile, from the moment
    // it is asked for.
    static constexpr std::chrono::milliseconds defaultDeadline{60000};

    // The transport and the keys must outlive the client.
    OpenAIChatClient(Preferences& preferences, OpenAITransport& transport, APIKeyProvider& keys,
                     QObject* parent = nullptr);
    ~OpenAIChatClient() override;

    // Address of every request: the API root + "/chat/completions".
    QString baseURL() const;
    QString chatModel() const;

    using OpenAIClient::isLoading;
    std::optional<QString> errorMessage() const override;

    void requestChatCompletion(const QString& text, const QString& systemPrompt,
                               Completion completion) override;
    // Opens a connection to the API root's host (TLS for https) in the shared HTTP client, where
    // the next request finds it, and starts reading the key for that request (see
    // APIKeyProvider::readAhead()). Nothing for an address a request would refuse.
    void prepareConnection() override;
    // Every request of this client still under way is aborted (or, while the key is read,
    // never sent); each completes with nothing and errorMessage() cancelledError.
    void cancelRequests() override;

    // The overall deadline of the requests that start from now on (tests shorten it).
    void setDeadline(std::chrono::milliseconds deadline);

    // errorMessage() for an answer that stopped for this finish_reason.
    static QString unfinishedAnswerMessage(const QString& finishReason);
    // Whether a model is known, in this process, to need the accepted form of the request.
    static bool usesAcceptedForm(const QString& model);

private:
    struct Exchange;

    void sendRequest(const QString& text, const QString& systemPrompt, Completion completion);
    static void sendWithKey(const std::shared_ptr<Exchange>& exchange,
                            const APIKeyProvider::KeyChoice& choice);
    static void transmit(const std::shared_ptr<Exchange>& exchange);
    static void handleAnswer(const std::shared_ptr<Exchange>& exchange, const QByteArray& body,
                             const QString& bodyText);
    // Clears the loading flag if asked, stores the text, calls the completion (unless the
    // request has completed already).
    static void fail(const std::shared_ptr<Exchange>& exchange, bool clearsLoading,
                     const QString& message);

    Preferences& preferences_;
    OpenAITransport& transport_;
    APIKeyProvider& keys_;
    std::chrono::milliseconds deadline_ = defaultDeadline;
    // Requests until they completed, for cancelRequests().
    std::vector<std::weak_ptr<Exchange>> exchanges_;
};
