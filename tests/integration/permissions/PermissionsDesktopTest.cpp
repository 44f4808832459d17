// The permissions on the private test desktop: its X server, the real accessibility bus launcher
// and the sound server's virtual microphone.
#include "core/Preferences.h"
#include "onboarding/CommandPaletteDemo.h"
#include "onboarding/OnboardingWindowController.h"
#include "onboarding/TextCorrectionDemo.h"
#include "onboarding/VoiceDictationDemo.h"
#include "onboarding/WelcomeStep.h"
#include "permissions/MicrophonePermissionManager.h"
#include "platform/freedesktop/AtspiAccessibilityStatus.h"
#include "platform/freedesktop/QtMultimediaAudioInput.h"
#include "platform/x11/X11KeySynthesizer.h"
#include "support/DesktopSession.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

TEST(AtspiAccessibilityDesktopTest, RealLauncherIsReadAndSwitchedOn)
{
    ASSERT_TRUE(X11KeySynthesizer::hasXTest());
    ASSERT_TRUE(X11KeySynthesizer::hasXTest(DesktopSession::process().display().toLocal8Bit()));

    AtspiAccessibilityStatus status(X11KeySynthesizer::hasXTest());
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

// The tour in a real window: the desktop's accessibility and microphone, and the rehearsal keys
// as the X server delivers them.
TEST(OnboardingDesktopTest, PermissionsAndRehearsalKeysInARealWindow)
{
    DesktopSession& session = DesktopSession::process();
    QTemporaryDir directory;
    Preferences preferences(directory.filePath(QStringLiteral("quillfen.conf")));
    AtspiAccessibilityStatus accessibility(X11KeySynthesizer::hasXTest());
    QtMultimediaAudioInput audio;
    MicrophonePermissionManager microphone(audio);
    OnboardingFlow::Services services{
        &preferences, &accessibility, &microphone, &audio, nullptr, nullptr, {}, {}, {}, {}};
    OnboardingWindowController controller(services);
    controller.show();
    OnboardingFlow* flow = controller.flow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window(), 10000));

    WelcomeStep* welcome = flow->welcomeStep();
    ASSERT_TRUE(EventLoopWait::eventually(
        [&] { return welcome->permissions().accessibility && welcome->permissions().microphone; },
        10000));
    EXPECT_TRUE(welcome->isMeasuringMicrophone());
    const QString shots = qEnvironmentVariable("QUILLFEN_ONBOARDING_SHOTS");
    if (!shots.isEmpty())
        session.screenshot(shots + QStringLiteral("/desktop-welcome.png"));

    flow->next();
    EXPECT_FALSE(audio.isCapturing());
    TextCorrectionDemo* correction = flow->textCorrectionDemo();
    QTest::mouseClick(correction->sample()->viewport(), Qt::LeftButton);
    ASSERT_TRUE(session.pressKeys(QStringLiteral("alt+s")));
    EXPECT_TRUE(EventLoopWait::eventually([&] { return correction->showsSuccess(); }, 10000));
    EXPECT_EQ(correction->sample()->toPlainText(),
              QString::fromUtf8(TextCorrectionDemo::correctedText));

    flow->next();
    CommandPaletteDemo* palette = flow->commandPaletteDemo();
    ASSERT_TRUE(session.pressKeys(QStringLiteral("alt+j")));
    EXPECT_TRUE(EventLoopWait::eventually([&] { return palette->showsSuccess(); }, 10000));
    if (!shots.isEmpty())
        session.screenshot(shots + QStringLiteral("/desktop-palette.png"));

    // The dictation chord reaches the window: the window manager keeps Alt+Space for its window
    // menu, as many desktops do, but leaves Ctrl+Alt+Space alone. Held, then let go as a user
    // does, modifiers first.
    flow->next();
    VoiceDictationDemo* voice = flow->voiceDictationDemo();
    ASSERT_TRUE(session.keyDown(QStringLiteral("ctrl+alt+space")));
    EXPECT_TRUE(EventLoopWait::eventually([&] { return voice->isRecording(); }, 10000));
    EXPECT_TRUE(EventLoopWait::eventually([&] { return audio.isCapturing(); }, 10000));
    ASSERT_TRUE(session.keyUp(QStringLiteral("ctrl+alt")));
    ASSERT_TRUE(session.keyUp(QStringLiteral("space")));
    EXPECT_TRUE(EventLoopWait::eventually(
        [&] { return !voice->isRecording() && voice->showsSuccess(); }, 10000));
    EXPECT_TRUE(EventLoopWait::eventually([&] { return !audio.isCapturing(); }, 10000));
}

} // namespace
