#pragma once

#include "ai/TranscriptionOptions.h"

#include <QString>

#include <functional>
#include <optional>

// What dictation needs from a transcription client: a recorded audio file out, its transcript
// (or nothing, with the reason in errorMessage()) back, on the main thread.
class TranscriptionService {
public:
    using Completion = std::function<void(std::optional<QString>)>;

    virtual ~TranscriptionService() = default;

    // Uploads the file (read from disk as it is sent; it must stay in place until the
    // completion ran) and returns at once; the completion runs exactly once, asynchronously, on
    // the main thread, with the transcript exactly as the server sent it (an empty one
    // included).
    virtual void transcribeAudio(const QString& filePath, const TranscriptionOptions& options,
                                 Completion completion) = 0;
    // The last failure's text; cleared when a request starts.
    virtual std::optional<QString> errorMessage() const = 0;
    // The model the next transcription should name.
    virtual QString transcriptionModel() const = 0;
    // Aborts every transcription of this client still under way: each completes with nothing,
    // and none is sent afterwards. A client that cannot abort leaves them running.
    virtual void cancelRequests() {}

protected:
    TranscriptionService() = default;
    TranscriptionService(const TranscriptionService&) = delete;
    TranscriptionService& operator=(const TranscriptionService&) = delete;
};
