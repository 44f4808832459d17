#pragma once

#include "platform/AudioInput.h"

#include <QAudioDevice>
#include <QPointer>
#include <QTimer>

#include <memory>

class PulseSourceWatcher;
class QAudioSource;
class QIODevice;
class QMediaDevices;

// Microphones through Qt Multimedia (the PulseAudio server, or PipeWire's PulseAudio service).
// The sound server converts the device's own format to 16 kHz mono 16-bit samples. Captured
// samples are fetched every fragmentMs while a capture runs (Qt 6.4 does not announce them
// reliably), so the first ones come a few tens of milliseconds after start().
// The list of microphones follows the sound server's own change events from the first time it is
// asked for, so a microphone plugged in shows up, and one pulled out during a capture ends it.
class QtMultimediaAudioInput final : public AudioInput {
    Q_OBJECT

public:
    // The fragment the sound server hands over at a time.
    static constexpr int fragmentMs = 10;

    explicit QtMultimediaAudioInput(QObject* parent = nullptr);
    ~QtMultimediaAudioInput() override;

    QList<AudioInputDevice> inputDevices() override;
    std::optional<AudioInputDevice> defaultInputDevice() override;
    bool start(const QString& deviceID, QString* error) override;
    void stop() override;
    bool isCapturing() const override { return source_ != nullptr; }

private:
    // Starts following the sound server's devices (on first use).
    void watchDevices();
    void drain();
    void sourceStateChanged();
    void devicesChangedElsewhere();
    void checkDeviceStillPresent();
    void endCapture();

    QMediaDevices* devices_ = nullptr;
    PulseSourceWatcher* watcher_ = nullptr;
    std::unique_ptr<QAudioSource> source_;
    QPointer<QIODevice> stream_;
    QAudioDevice device_;
    QTimer fetchTimer_;
    QByteArray partialSample_;
};
