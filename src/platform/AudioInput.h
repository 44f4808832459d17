#pragma once

#include "platform/AudioInputDevice.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The microphones of the system and the capture from one of them. Samples are delivered as
// signed 16-bit little-endian mono PCM at sampleRate, whatever the device's own format. One
// capture at a time; everything on the main thread.
class AudioInput : public QObject {
    Q_OBJECT

public:
    static constexpr int sampleRate = 16000;
    static constexpr int bytesPerSample = 2;

    ~AudioInput() override = default;

    // The input devices in the sound system's order.
    virtual QList<AudioInputDevice> inputDevices() = 0;
    // The system's default input device, if there is one.
    virtual std::optional<AudioInputDevice> defaultInputDevice() = 0;

    // Opens the device (empty id or an id no longer present: the default device) and starts
    // capturing. False, with the reason in *error, when it cannot be opened.
    virtual bool start(const QString& deviceID, QString* error) = 0;
    // Ends the capture; samples already captured are delivered before this returns. Nothing
    // when no capture runs.
    virtual void stop() = 0;
    virtual bool isCapturing() const = 0;

signals:
    // The list of input devices (or the default one) changed.
    void devicesChanged();
    // New samples of the running capture.
    void samplesCaptured(const QByteArray& pcm);
    // The running capture ended by itself (the device went away or failed); no more samples
    // follow.
    void captureFailed(const QString& reason);

protected:
    AudioInput() = default;
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;
};
