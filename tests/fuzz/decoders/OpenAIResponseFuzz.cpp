// Whatever a server answers must decode to a value or a reason, never crash.
#include "ai/OpenAIResponse.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto response = OpenAIResponse::decode(body, &error);
    if (!response && error.isEmpty())
        __builtin_trap(); // a failure must say why
    if (response) {
        for (const Choice& choice : response->choices) {
            // Only "stop" or no reason at all is a whole answer.
            if (choice.finished() != (!choice.finishReason || *choice.finishReason == "stop"))
                __builtin_trap();
            if (choice.finishReason && choice.finishReason->isEmpty())
                __builtin_trap(); // an empty reason is taken as none
        }
    }
    (void)OpenAIResponse::apiErrorMessage(body);
    (void)OpenAIResponse::rejectsLegacyParameters(400, body);
    return 0;
}
