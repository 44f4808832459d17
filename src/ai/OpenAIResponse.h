#pragma once

#include "ai/OpenAIRequest.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One answer of a chat-completions response.
struct Choice {
    Message message;
    // Why the model stopped: "stop" when the answer is complete, "length" when it reached the
    // token limit, "content_filter" when the service withheld part of it, ... Absent when the
    // server sent none (or null, or ""), as some OpenAI-compatible local servers do.
    std::optional<QString> finishReason;

    // Whether the answer is whole: finish_reason "stop", or none given. A server that does not
    // say is taken at its word that it finished; anything else it says means the text is not
    // the whole answer.
    bool finished() const;
};

// A chat-completions response: "choices" is required and every choice needs a message whose
// role and content are strings. A finish_reason that is not a string, or is empty, is taken as
// absent. Other keys are ignored.
struct OpenAIResponse {
    QList<Choice> choices;

    // The decoded response, or none with the reason in *error.
    static std::optional<OpenAIResponse> decode(const QByteArray& body, QString* error);

    // The "message" string of an error body {"error": {"message": ...}}; none for any other body.
    static std::optional<QString> apiErrorMessage(const QByteArray& body);

    // True for the answer with which newer models reject max_tokens or a non-default
    // temperature: HTTP 400, error code "unsupported_parameter" or "unsupported_value", and the
    // error's param or message naming one of those fields.
    static bool rejectsLegacyParameters(int httpStatus, const QByteArray& body);
};
