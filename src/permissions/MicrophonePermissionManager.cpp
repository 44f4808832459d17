#include "permissions/MicrophonePermissionManager.h"

#include "permissions/PermissionsLog.h"
#include "platform/AudioInput.h"

MicrophonePermissionManager::MicrophonePermissionManager(AudioInput& audio, QObject* parent)
    : QObject(parent), audio_(audio)
{
    connect(&audio_, &AudioInput::devicesChanged, this,
            &MicrophonePermissionManager::devicesChanged);
}

void MicrophonePermissionManager::requestPermission(
    const std::function<void(bool granted)>& completion)
{
    const bool granted = isAuthorized();
    if (granted)
        qCInfo(lcPermissions) << "✅ Microphone permission granted.";
    else
        qCInfo(lcPermissions).noquote() << "❌ Microphone permission not granted:" << lastFailure_;
    if (completion)
        completion(granted);
}

bool MicrophonePermissionManager::isAuthorized()
{
    if (audio_.isCapturing()) {
        lastFailure_.clear();
        return true;
    }
    QList<AudioInputDevice> candidates;
    if (const auto byDefault = audio_.defaultInputDevice())
        candidates.append(*byDefault);
    for (const AudioInputDevice& device : audio_.inputDevices()) {
        if (!candidates.contains(device))
            candidates.append(device);
    }
    if (candidates.isEmpty()) {
        lastFailure_ = QStringLiteral("No microphone is connected.");
        return false;
    }
    QString error;
    for (const AudioInputDevice& device : candidates) {
        if (audio_.start(device.deviceID, &error)) {
            audio_.stop();
            lastFailure_.clear();
            return true;
        }
    }
    lastFailure_ = QStringLiteral("No microphone opens: %1").arg(error);
    return false;
}
