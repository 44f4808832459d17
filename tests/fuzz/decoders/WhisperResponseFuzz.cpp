// Whatever a transcription server answers must decode to a transcript or a reason, never crash.
#include "ai/WhisperResponse.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto response = WhisperResponse::decode(body, &error);
    if (!response && error.isEmpty())
        __builtin_trap(); // a failure must say why
    if (response && response->segments) {
        for (const WhisperSegment& segment : *response->segments)
            (void)segment.tokens.size();
    }
    (void)WhisperResponse::rejectsResponseFormat(400, body);
    return 0;
}
