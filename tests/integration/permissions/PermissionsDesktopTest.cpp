// The permissions on the private test desktop: its X server, the real accessibility bus launcher
// and the sound server's virtual microphone.
#include "permissions/MicrophonePermissionManager.h"
#include "platform/x11/AtspiAccessibilityStatus.h"
#include "platform/x11/QtMultimediaAudioInput.h"
#include "support/DesktopSession.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

TEST(AtspiAccessibilityDesktopTest, RealLauncherIsReadAndSwitchedOn)
{
    ASSERT_TRUE(AtspiAccessibilityStatus::hasXTest());
    ASSERT_TRUE(
        AtspiAccessibilityStatus::hasXTest(DesktopSession::process().display().toLocal8Bit()));

    AtspiAccessibilityStatus status(AtspiAccessibilityStatus::hasXTest());
    ASSERT_TRUE(EventLoopWait::eventually([&] { return status.isKnown(); }, 10000));
    ASSERT_TRUE(status.parts().busAvailable);

    // The desktop starts with it on: off first, so switching on is seen to work.
    status.setEnabled(false);
    ASSERT_TRUE(EventLoopWait::eventually([&] { return !status.parts().enabled; }, 10000));
    AtspiAccessibilityStatus off(true);
    ASSERT_TRUE(EventLoopWait::eventually([&] { return off.isKnown(); }, 10000));
    EXPECT_FALSE(off.parts().enabled);

    status.setEnabled(true);
    ASSERT_TRUE(EventLoopWait::eventually([&] { return status.parts().trusted(); }, 10000));

    // A newcomer reads the same.
    AtspiAccessibilityStatus fresh(true);
    EXPECT_TRUE(EventLoopWait::eventually([&] { return fresh.parts().trusted(); }, 10000));
}

TEST(MicrophonePermissionDesktopTest, VirtualMicrophoneOpensAndIsClosedAgain)
{
    QtMultimediaAudioInput audio;
    ASSERT_TRUE(EventLoopWait::eventually([&] { return !audio.inputDevices().isEmpty(); }, 10000));
    MicrophonePermissionManager microphone(audio);
    std::optional<bool> granted;
    microphone.requestPermission([&](bool answer) { granted = answer; });
    ASSERT_TRUE(granted.has_value());
    EXPECT_TRUE(*granted) << microphone.lastFailure().toStdString();
    EXPECT_FALSE(audio.isCapturing());
}

} // namespace
