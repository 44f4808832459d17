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
    static constexpr int tokenLimit = 1000;
    static constexpr double correctionTemperature = 0.1;

    QString model;
    QList<Message> messages;
    std::optional<double> temperature;
    std::optional<int> maxTokens;
    std::optional<int> maxCompletionTokens;

    // The system message with the prompt, then the user message with the text, both as passed.
    static OpenAIRequest chat(const QString& model, const QString& systemPrompt,
                              const QString& text, bool acceptedForm);

    // Pretty-printed UTF-8 JSON with the keys in the order model, messages (role, content),
    // temperature, max_tokens, max_completion_tokens; absent fields are left out. Fails, with
    // the reason in *error, when a string holds an unpaired surrogate: it could not be sent
    // as passed.
    std::optional<QByteArray> encode(QString* error = nullptr) const;
};
