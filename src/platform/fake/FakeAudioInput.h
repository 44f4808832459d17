#pragma once

#include "platform/AudioInput.h"

// An in-memory sound system: the test lists the devices, decides whether a device opens, and
// plays the microphone with feed() and failDevice().
class FakeAudioInput final : public AudioInput {
    Q_OBJECT

public:
    QList<AudioInputDevice> inputDevices() override
    {
        ++listings;
        return devices;
    }
    std::optional<AudioInputDevice> defaultInputDevice() override
    {
        ++listings;
        return defaultDevice;
    }
    bool start(const QString& deviceID, QString* error) override;
    void stop() override;
    bool isCapturing() const override { return capturing_; }

    // Replaces the device list (and the default) and tells the listeners.
    void setDevices(const QList<AudioInputDevice>& list, std::optional<AudioInputDevice> byDefault);
    // Delivers samples of the running capture; nothing when none runs.
    void feed(const QByteArray& pcm);
    // `count` samples of a tone of that peak amplitude (0..32767).
    void feedTone(int count, int amplitude);
    // The running capture ends by itself with that reason.
    void failDevice(const QString& reason);

    QList<AudioInputDevice> devices;
    std::optional<AudioInputDevice> defaultDevice;
    // When set, start() fails with this reason.
    std::optional<QString> openError;
    // The device id of every start() call, in order.
    QStringList startedDevices;
    int stopCount = 0;
    // Calls of inputDevices() and defaultInputDevice().
    int listings = 0;

private:
    bool capturing_ = false;
};
