// Microphone permission: a microphone exists and opens.
#include "permissions/MicrophonePermissionManager.h"
#include "platform/fake/FakeAudioInput.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

const AudioInputDevice headset{QStringLiteral("alsa_input.usb"), QStringLiteral("Headset")};
const AudioInputDevice builtIn{QStringLiteral("alsa_input.pci"), QStringLiteral("Built-in")};

bool ask(MicrophonePermissionManager& manager)
{
    std::optional<bool> answer;
    manager.requestPermission([&](bool granted) { answer = granted; });
    EXPECT_TRUE(answer.has_value()) << "the completion runs at once";
    return answer.value_or(false);
}

TEST(MicrophonePermissionTest, NoMicrophoneIsRefused)
{
    FakeAudioInput audio;
    MicrophonePermissionManager manager(audio);
    EXPECT_FALSE(ask(manager));
    EXPECT_TRUE(manager.lastFailure().contains(QLatin1String("No microphone")));
    EXPECT_TRUE(audio.startedDevices.isEmpty());
}

TEST(MicrophonePermissionTest, AMicrophoneThatOpensIsGrantedAndClosedAgain)
{
    FakeAudioInput audio;
    audio.setDevices({builtIn, headset}, headset);
    MicrophonePermissionManager manager(audio);
    EXPECT_TRUE(ask(manager));
    EXPECT_EQ(audio.startedDevices, QStringList{headset.deviceID});
    EXPECT_FALSE(audio.isCapturing());
    EXPECT_EQ(audio.stopCount, 1);
}

TEST(MicrophonePermissionTest, MicrophonesThatDoNotOpenAreRefusedWithTheReason)
{
    FakeAudioInput audio;
    audio.setDevices({builtIn, headset}, headset);
    audio.openError = QStringLiteral("Device busy");
    MicrophonePermissionManager manager(audio);
    EXPECT_FALSE(ask(manager));
    EXPECT_EQ(audio.startedDevices.size(), 2);
    EXPECT_TRUE(manager.lastFailure().contains(QLatin1String("Device busy")));
    EXPECT_FALSE(audio.isCapturing());
}

TEST(MicrophonePermissionTest, ARunningCaptureIsLeftAlone)
{
    FakeAudioInput audio;
    audio.setDevices({headset}, headset);
    QString error;
    ASSERT_TRUE(audio.start(headset.deviceID, &error));
    MicrophonePermissionManager manager(audio);
    EXPECT_TRUE(ask(manager));
    EXPECT_TRUE(audio.isCapturing());
    EXPECT_EQ(audio.stopCount, 0);
}

TEST(MicrophonePermissionTest, DeviceChangesAreAnnounced)
{
    FakeAudioInput audio;
    MicrophonePermissionManager manager(audio);
    QSignalSpy changes(&manager, &MicrophonePermissionManager::devicesChanged);
    audio.setDevices({headset}, headset);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(ask(manager));
}

} // namespace
