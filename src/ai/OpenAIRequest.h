#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One chat message as the API carries it.
struct Message {
    QString role;
    QString content;
};

// The body of a chat-completions request. Older models take max_tokens and a temperature; newer
// ones reject both and take max_completion_tokens instead (the "accepted form").
struct OpenAIRequest {
    // The answer's token limit: never below minimumTokenLimit, and room for an answer twice as
    // long as the text (a translation, bullet points, a rewrite may be longer than what was
    // sent), never above maximumTokenLimit. See answerTokenLimit().
    static constexpr int minimumTokenLimit = 1000;
    static constexpr int maximumTokenLimit = 16000;
    static constexpr int tokenLimitMargin = 500;
    static constexpr double correctionTemperature = 0.1;

    QString model;
    QList<Message> messages;
    std::optional<double> temperature;
    std::optional<int> maxTokens;
    std::optional<int> maxCompletionTokens;

    // The system message with the prompt, then the user message with the text, both as passed;
    // the answer limited to answerTokenLimit(text).
    static OpenAIRequest chat(const QString& model, const QString& systemPrompt,
                              const QString& text, bool acceptedForm);

    // How many tokens the answer to `text` may take. The text's tokens are estimated from its
    // UTF-8 size: one token per 2 bytes, more than any model's tokenizer uses for English
    // (about 4 bytes a token) or for CJK scripts (3 bytes a character, 1 to 1.5 tokens each).
    // The limit is twice that estimate plus tokenLimitMargin, within [minimumTokenLimit,
    // maximumTokenLimit] (the ceiling stays below the output limit of current small models).
    // An answer that reaches the limit anyway is reported as cut off, never used.
    static int answerTokenLimit(const QString& text);

    // Pretty-printed UTF-8 JSON with the keys in the order model, messages (role, content),
    // temperature, max_tokens, max_completion_tokens; absent fields are left out. Fails, with
    // the reason in *error, when a string holds an unpaired surrogate: it could not be sent
    // as passed.
    std::optional<QByteArray> encode(QString* error = nullptr) const;
};
