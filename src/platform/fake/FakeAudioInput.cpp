#include "platform/fake/FakeAudioInput.h"

#include <QtEndian>

#include <cmath>

bool FakeAudioInput::start(const QString& deviceID, QString* error)
{
    startedDevices.append(deviceID);
    if (openError) {
        if (error)
            *error = *openError;
        return false;
    }
    capturing_ = true;
    return true;
}

void FakeAudioInput::stop()
{
    if (!capturing_)
        return;
    capturing_ = false;
    ++stopCount;
}

void FakeAudioInput::setDevices(const QList<AudioInputDevice>& list,
                                std::optional<AudioInputDevice> byDefault)
{
    devices = list;
    defaultDevice = std::move(byDefault);
    emit devicesChanged();
}

void FakeAudioInput::feed(const QByteArray& pcm)
{
    if (capturing_)
        emit samplesCaptured(pcm);
}

void FakeAudioInput::feedTone(int count, int amplitude)
{
    QByteArray pcm(count * bytesPerSample, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        // A 400 Hz sine.
        const double phase = 2 * M_PI * 400.0 * i / sampleRate;
        const auto sample = static_cast<qint16>(std::lround(amplitude * std::sin(phase)));
        qToLittleEndian(sample, pcm.data() + i * bytesPerSample);
    }
    feed(pcm);
}

void FakeAudioInput::failDevice(const QString& reason)
{
    if (!capturing_)
        return;
    capturing_ = false;
    emit captureFailed(reason);
}
