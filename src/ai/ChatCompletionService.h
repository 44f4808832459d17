#pragma once

#include <QString>

#include <functional>
#include <optional>

// What the engines need from a chat-completion client: one text plus one system prompt out, the
// first answer (or nothing, with the reason in errorMessage()) back, on the main thread. Only a
// whole answer comes back: one that was cut off is a failure.
class ChatCompletionService {
public:
    using Completion = std::function<void(std::optional<QString>)>;

    // errorMessage() after a request that was not sent because no API key is available (none
    // stored, none built in). It names the place where the user adds one.
    static constexpr const char* missingKeyError = "No API key: add yours in Settings, AI";
    // errorMessage() after a request that was not sent because the user asked for their own key
    // and the keyring holding it is locked (or refused access).
    static constexpr const char* keyringLockedError = "The keyring is locked";
    // ... or because no keyring answered (none available, none on the bus, no answer in time).
    static constexpr const char* keyringUnreachableError = "The keyring could not be reached";
    // errorMessage() after an answer that did not finish: it reached the token limit
    // (finish_reason "length"), or the service withheld it ("content_filter"). Such an answer is
    // never handed on, so nothing the caller would have done with it happens.
    static constexpr const char* answerCutOffError = "The answer was cut off; nothing was replaced";
    static constexpr const char* answerFilteredError =
        "The AI service withheld the answer (content filter); nothing was replaced";
    // errorMessage() after a request that was cancelled.
    static constexpr const char* cancelledError = "Cancelled";

    virtual ~ChatCompletionService() = default;

    // Returns at once; the completion runs exactly once, asynchronously, on the main thread.
    virtual void requestChatCompletion(const QString& text, const QString& systemPrompt,
                                       Completion completion) = 0;
    // The last failure's text; cleared when a request starts.
    virtual std::optional<QString> errorMessage() const = 0;
    // A request is about to follow (the user pressed a shortcut): the connection to the server
    // may be opened and the key read now, while the text is still being captured, and the
    // request then uses them. Returns at once; nothing is sent.
    virtual void prepareConnection() {}
    // Aborts every request of this client still under way: each completes with nothing (and
    // errorMessage() cancelledError), and none is sent afterwards.
    virtual void cancelRequests() = 0;

protected:
    ChatCompletionService() = default;
    ChatCompletionService(const ChatCompletionService&) = delete;
    ChatCompletionService& operator=(const ChatCompletionService&) = delete;
};
