#include "dictation/MicrophoneInputSourceManager.h"

#include "core/Preferences.h"
#include "dictation/DictationLog.h"
#include "platform/AudioInput.h"

#include <algorithm>

namespace {
AVAudioDevice record(const AudioInputDevice& device)
{
    AVAudioDevice result;
    result.deviceID = device.deviceID;
    result.name = device.name;
    return result;
}

bool sameRecord(const std::optional<AVAudioDevice>& a, const std::optional<AVAudioDevice>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->deviceID == b->deviceID && a->name == b->name);
}
} // namespace

MicrophoneInputSourceManager::MicrophoneInputSourceManager(AudioInput& audio,
                                                           Preferences& preferences,
                                                           QObject* parent)
    : QObject(parent), audio_(audio), preferences_(preferences)
{
    connect(&audio_, &AudioInput::devicesChanged, this, [this] {
        qCInfo(lcDictation) << "🎤 The microphones changed";
        refreshDevices();
    });
}

QList<AVAudioDevice> MicrophoneInputSourceManager::enumerateInputDevices() const
{
    QList<AVAudioDevice> devices;
    for (const AudioInputDevice& device : audio_.inputDevices())
        devices.append(record(device));
    return devices;
}

std::optional<AVAudioDevice> MicrophoneInputSourceManager::defaultInputDevice() const
{
    const std::optional<AudioInputDevice> device = audio_.defaultInputDevice();
    if (!device)
        return std::nullopt;
    return record(*device);
}

void MicrophoneInputSourceManager::ensureLoaded()
{
    if (loaded_)
        return;
    loaded_ = true;
    refreshDevices();
    loadSelectedDevice();
}

void MicrophoneInputSourceManager::setSelectedInputDevice(
    const std::optional<AVAudioDevice>& device)
{
    ensureLoaded();
    if (sameRecord(device, selectedInputDevice_))
        return;
    selectedInputDevice_ = device;
    emit selectedInputDeviceChanged();
}

void MicrophoneInputSourceManager::refreshDevices()
{
    if (!loaded_) {
        ensureLoaded();
        return;
    }
    QList<AVAudioDevice> devices = enumerateInputDevices();
    // By the names' characters (code points), case-sensitive.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const AVAudioDevice& a, const AVAudioDevice& b) {
                         return a.name.toUcs4() < b.name.toUcs4();
                     });
    availableInputDevices_ = devices;
    emit availableInputDevicesChanged();
    if (!selectedInputDevice_)
        setSelectedInputDevice(defaultInputDevice());
}

void MicrophoneInputSourceManager::loadSelectedDevice()
{
    if (!loaded_) {
        ensureLoaded();
        return;
    }
    if (const std::optional<QString> stored =
            preferences_.stringForKey(QString::fromLatin1(userDefaultsKey))) {
        std::optional<AVAudioDevice> match;
        for (const AVAudioDevice& device : enumerateInputDevices()) {
            if (device.deviceID == *stored) {
                match = device;
                break;
            }
        }
        setSelectedInputDevice(match);
    }
    if (!selectedInputDevice_)
        setSelectedInputDevice(defaultInputDevice());
}

void MicrophoneInputSourceManager::saveSelectedDevice()
{
    if (selectedInputDevice_)
        preferences_.setString(QString::fromLatin1(userDefaultsKey),
                               selectedInputDevice_->deviceID);
}

void MicrophoneInputSourceManager::logSelectedDevice() const
{
    qCInfo(lcDictation).noquote() << "🎤 Microphone input source updated to: " +
                                         (selectedInputDevice_ ? selectedInputDevice_->name
                                                               : QStringLiteral("Unknown"));
}
