#pragma once

#include "core/PreferenceKeys.h"
#include "dictation/AVAudioDevice.h"

#include <QList>
#include <QObject>

#include <optional>

class AudioInput;
class Preferences;

// The microphones the user can dictate with, the one they chose, and the memory of that choice
// across launches (the device's id under quillfen_selected_microphone_device). The list follows
// the sound system: a microphone plugged in or removed shows up without a refresh. Main thread
// only.
class MicrophoneInputSourceManager final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* userDefaultsKey = PreferenceKeys::selectedMicrophoneDevice;

    // Lists the devices and restores the remembered choice when first asked for either (the
    // sound server is not woken at start-up for a Quillfen that never dictates).
    MicrophoneInputSourceManager(AudioInput& audio, Preferences& preferences,
                                 QObject* parent = nullptr);

    // Sorted by name (plain comparison of the strings: upper-case ASCII before lower-case).
    const QList<AVAudioDevice>& availableInputDevices()
    {
        ensureLoaded();
        return availableInputDevices_;
    }
    const std::optional<AVAudioDevice>& selectedInputDevice()
    {
        ensureLoaded();
        return selectedInputDevice_;
    }
    void setSelectedInputDevice(const std::optional<AVAudioDevice>& device);

    // Lists the devices afresh; a missing choice becomes the default device. A chosen device
    // that went away stays chosen (it is used again once it is back).
    void refreshDevices();
    // The remembered device if it is present, otherwise the default device.
    void loadSelectedDevice();
    // Remembers the current choice; nothing when there is none.
    void saveSelectedDevice();
    void logSelectedDevice() const;

    QList<AVAudioDevice> enumerateInputDevices() const;
    std::optional<AVAudioDevice> defaultInputDevice() const;

signals:
    void availableInputDevicesChanged();
    void selectedInputDeviceChanged();

private:
    void ensureLoaded();

    AudioInput& audio_;
    Preferences& preferences_;
    QList<AVAudioDevice> availableInputDevices_;
    std::optional<AVAudioDevice> selectedInputDevice_;
    bool loaded_ = false;
};
