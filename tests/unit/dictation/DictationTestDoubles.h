#pragma once

#include "ai/TranscriptionService.h"
#include "dictation/DictationManager.h"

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
struct RecordingDelegate {
    void attach(DictationManager& manager)
    {
        QObject::connect(&manager, &DictationManager::dictationDidStartRecording,
                         [this] { events << QStringLiteral("start"); });
        QObject::connect(&manager, &DictationManager::dictationDidStopRecording,
                         [this] { events << QStringLiteral("stop"); });
        QObject::connect(&manager, &DictationManager::dictationDidUpdateAudioLevel,
                         [this](double level) { levels << level; });
        QObject::connect(
            &manager, &DictationManager::dictationDidTranscribe,
            [this](const QString& text) { events << QStringLiteral("transcript:") + text; });
        QObject::connect(
            &manager, &DictationManager::dictationDidFail,
            [this](const QString& message) { events << QStringLiteral("fail:") + message; });
        QObject::connect(&manager, &DictationManager::dictationDidCancel,
                         [this] { events << QStringLiteral("cancel"); });
        QObject::connect(
            &manager, &DictationManager::dictationDidStopEarly,
            [this](const QString& message) { events << QStringLiteral("early:") + message; });
        QObject::connect(
            &manager, &DictationManager::dictationDidSetAsidePrevious,
            [this](const QString& message) { events << QStringLiteral("setAside:") + message; });
    }

    QStringList events;
    QList<double> levels;
};
