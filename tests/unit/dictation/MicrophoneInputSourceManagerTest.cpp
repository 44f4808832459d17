#include "dictation/MicrophoneInputSourceManager.h"
#include "core/Preferences.h"
#include "platform/fake/FakeAudioInput.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const AudioInputDevice headset{QStringLiteral("alsa_input.usb-headset"), QStringLiteral("Headset")};
const AudioInputDevice builtIn{QStringLiteral("alsa_input.pci-analog"),
                               QStringLiteral("Built-in Audio")};
const AudioInputDevice webcam{QStringLiteral("alsa_input.usb-cam"), QStringLiteral("webcam mic")};
const QString key = QString::fromLatin1(MicrophoneInputSourceManager::userDefaultsKey);

class MicrophoneInputSourceManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        audio.devices = {webcam, headset, builtIn};
        audio.defaultDevice = builtIn;
    }

    QStringList names(MicrophoneInputSourceManager& manager) const
    {
        QStringList list;
        for (const AVAudioDevice& device : manager.availableInputDevices())
            list << device.name;
        return list;
    }

    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("quillfen.conf"))};
    FakeAudioInput audio;
};

TEST_F(MicrophoneInputSourceManagerTest, FirstLaunchListsByNameAndChoosesTheDefault)
{
    MicrophoneInputSourceManager manager(audio, prefs);
    // Upper-case names before every lower-case one.
    EXPECT_EQ(names(manager), (QStringList{"Built-in Audio", "Headset", "webcam mic"}));
    ASSERT_TRUE(manager.selectedInputDevice());
    EXPECT_EQ(manager.selectedInputDevice()->deviceID, builtIn.deviceID);
    EXPECT_FALSE(prefs.contains(key));

    // Saving a choice remembers its id; a new manager (a later launch) finds it again.
    manager.setSelectedInputDevice(manager.availableInputDevices().at(1));
    manager.saveSelectedDevice();
    EXPECT_EQ(prefs.stringForKey(key), headset.deviceID);
    MicrophoneInputSourceManager later(audio, prefs);
    EXPECT_EQ(later.selectedInputDevice()->deviceID, headset.deviceID);
}

TEST_F(MicrophoneInputSourceManagerTest, DevicesAreListedOnlyOnceWantedAndTheChoiceIsRestoredThen)
{
    // Made at start-up: the sound server is not asked until a microphone is wanted, and then
    // the remembered choice comes back whichever is asked first.
    prefs.setString(key, headset.deviceID);
    MicrophoneInputSourceManager asked(audio, prefs);
    MicrophoneInputSourceManager refreshed(audio, prefs);
    EXPECT_EQ(audio.listings, 0);
    EXPECT_EQ(asked.selectedInputDevice()->deviceID, headset.deviceID);
    EXPECT_GT(audio.listings, 0);
    refreshed.refreshDevices();
    EXPECT_EQ(refreshed.selectedInputDevice()->deviceID, headset.deviceID);
}

TEST_F(MicrophoneInputSourceManagerTest, UnpluggedChoiceFallsBackButStaysRemembered)
{
    prefs.setString(key, headset.deviceID);
    audio.devices = {builtIn};
    MicrophoneInputSourceManager manager(audio, prefs);
    EXPECT_EQ(manager.selectedInputDevice()->deviceID, builtIn.deviceID);
    EXPECT_EQ(prefs.stringForKey(key), headset.deviceID);

    // Nothing chosen and no default: nothing saved, the stored value stays.
    audio.defaultDevice.reset();
    manager.setSelectedInputDevice(std::nullopt);
    manager.saveSelectedDevice();
    EXPECT_EQ(prefs.stringForKey(key), headset.deviceID);
}

TEST_F(MicrophoneInputSourceManagerTest, FollowsDevicesAsTheyComeAndGo)
{
    audio.devices = {builtIn};
    MicrophoneInputSourceManager manager(audio, prefs);
    manager.setSelectedInputDevice(manager.availableInputDevices().first());
    const QUuid firstId = manager.selectedInputDevice()->id;
    QSignalSpy listChanged(&manager, &MicrophoneInputSourceManager::availableInputDevicesChanged);

    audio.setDevices({builtIn, headset}, builtIn); // a headset is plugged in
    EXPECT_EQ(listChanged.count(), 1);
    EXPECT_EQ(names(manager), (QStringList{"Built-in Audio", "Headset"}));
    // The same microphone from a new enumeration is the same choice, whatever its record id.
    EXPECT_EQ(manager.availableInputDevices().first(), *manager.selectedInputDevice());
    EXPECT_NE(manager.availableInputDevices().first().id, firstId);

    // The chosen device is removed: the choice stays until the user picks another one.
    manager.setSelectedInputDevice(manager.availableInputDevices().at(1));
    audio.setDevices({builtIn}, builtIn);
    EXPECT_EQ(names(manager), (QStringList{"Built-in Audio"}));
    EXPECT_EQ(manager.selectedInputDevice()->deviceID, headset.deviceID);
}

} // namespace
