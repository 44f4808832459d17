#pragma once

#include "ai/APIKeyProvider.h"
#include "ai/TranscriptionService.h"

#include "ai/OpenAIClient.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class OpenAITransport;
class Preferences;

// The transcription client of the OpenAI-compatible API, over the transport. Lives on the main
// thread; requests may be made from any thread and every completion runs exactly once,
// asynchronously, on the main thread, also when the client has been destroyed in between (its
// state is then left alone).
//
// The transcription model is read from the preferences for each request (unless the options
// name one). The recording is uploaded straight from its file, as a multipart form. A model
// that refuses the detailed response format is asked once more in plain "json", which is then
// remembered for the model.
class OpenAITranscriptionClient final : public OpenAIClient, public TranscriptionService {
    Q_OBJECT

public:
    using Completion = TranscriptionService::Completion;

    // How long a transcription may take in all, whatever data trickles in meanwhile: base plus
    // per100KB for every 100 KB of the recording (started), at most cap: 30 s + 1 s per 100 KB,
    // at most 5 minutes. A minute of 16 kHz mono audio (1.9 MB) may take 50 s, the largest
    // upload OpenAI takes (25 MB) 286 s.
    struct Deadlines {
        std::chrono::milliseconds base{30000};
        std::chrono::milliseconds per100KB{1000};
        std::chrono::milliseconds cap{300000};
    };

    // The transport and the keys must outlive the client.
    OpenAITranscriptionClient(Preferences& preferences, OpenAITransport& transport,
                              APIKeyProvider& keys, QObject* parent = nullptr);
    ~OpenAITranscriptionClient() override;

    // Address of every request: the API root + "/audio/transcriptions".
    QString whisperURL() const;
    QString transcriptionModel() const override;

    using OpenAIClient::isLoading;
    std::optional<QString> errorMessage() const override;

    // options.model empty: transcriptionModel(). The file name sent is the path's last part.
    void transcribeAudio(const QString& filePath, const TranscriptionOptions& options,
                         Completion completion) override;
    // Every transcription of this client still under way is aborted (or, while the key is
    // read, never sent); each completes with nothing and errorMessage() "Cancelled".
    void cancelRequests() override;

    // The overall deadlines of the requests that start from now on (tests shorten them).
    void setDeadlines(const Deadlines& deadlines);
    // The overall deadline of a transcription of a recording of this size.
    std::chrono::milliseconds transcriptionDeadline(qint64 fileBytes) const;

    // Whether a model is known, in this process, to refuse the detailed response format (it is
    // then asked for plain "json").
    static bool usesJsonResponseFormat(const QString& model);

private:
    struct Exchange;

    void sendRequest(const QString& filePath, const TranscriptionOptions& options,
                     Completion completion);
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
    Deadlines deadlines_;
    // Requests until they completed, for cancelRequests().
    std::vector<std::weak_ptr<Exchange>> exchanges_;
};
