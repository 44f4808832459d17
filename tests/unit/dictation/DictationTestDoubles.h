#pragma once

#include "ai/TranscriptionService.h"
#include "dictation/DictationManagerDelegate.h"

#include <QFile>
#include <QList>
#include <QStringList>

// A transcription service that records each request (with the file's bytes at the time it was
// made) and answers when the test says.
class FakeTranscriptionService final : public TranscriptionService {
public:
    struct Call {
        QString path;
        TranscriptionOptions options;
        QByteArray fileBytes;
        Completion completion;
    };

    void transcribeAudio(const QString& filePath, const TranscriptionOptions& options,
                         Completion completion) override
    {
        QFile file(filePath);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        error.reset();
        calls.append({filePath, options, bytes, std::move(completion)});
    }
    std::optional<QString> errorMessage() const override { return error; }
    QString transcriptionModel() const override { return model; }
    // Counted only: the open calls stay for the test to answer.
    void cancelRequests() override { ++cancels; }

    // Completes request i with a transcript, or with none and that failure text.
    void answer(int i, std::optional<QString> text, std::optional<QString> failure = {})
    {
        error = std::move(failure);
        calls[i].completion(std::move(text));
    }

    QList<Call> calls;
    int cancels = 0;
    std::optional<QString> error;
    QString model = QStringLiteral("whisper-1");
};

// Every event of the session in order, as short strings.
class RecordingDelegate final : public DictationManagerDelegate {
public:
    void dictationDidStartRecording() override { events << QStringLiteral("start"); }
    void dictationDidStopRecording() override { events << QStringLiteral("stop"); }
    void dictationDidUpdateAudioLevel(double level) override { levels << level; }
    void dictationDidTranscribe(const QString& text) override
    {
        events << QStringLiteral("transcript:") + text;
    }
    void dictationDidFail(const QString& message) override
    {
        events << QStringLiteral("fail:") + message;
    }
    void dictationDidCancel() override { events << QStringLiteral("cancel"); }
    void dictationDidStopEarly(const QString& message) override
    {
        events << QStringLiteral("early:") + message;
    }
    void dictationDidSetAsidePrevious(const QString& message) override
    {
        events << QStringLiteral("setAside:") + message;
    }

    QStringList events;
    QList<double> levels;
};
