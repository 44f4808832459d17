#pragma once

#include <QString>

#include <functional>
#include <optional>

// What the engines need from a chat-completion client: one text plus one system prompt out, the
// first answer (or nothing, with the reason in errorMessage()) back, on the main thread.
class ChatCompletionService {
public:
    using Completion = std::function<void(std::optional<QString>)>;

    // errorMessage() after a request that was not sent because no API key is available.
    static constexpr const char* missingKeyError =
        "Please set the OPENAI_API_KEY environment variable";

    virtual ~ChatCompletionService() = default;

    // Returns at once; the completion runs exactly once, asynchronously, on the main thread.
    virtual void requestChatCompletion(const QString& text, const QString& systemPrompt,
                                       Completion completion) = 0;
    // The last failure's text; cleared when a request starts.
    virtual std::optional<QString> errorMessage() const = 0;

protected:
    ChatCompletionService() = default;
    ChatCompletionService(const ChatCompletionService&) = delete;
    ChatCompletionService& operator=(const ChatCompletionService&) = delete;
};
