// Pictures of every step of the onboarding tour in both appearances, for looking at by eye. Not a
// test: it asserts nothing. The tour runs in its real window against fakes of the desktop, with
// time that moves only when the tool says.
//
// Run: QT_QPA_PLATFORM=offscreen <build>/tests/tools/quillfen_onboarding_shots <folder>
// (the folder may also come from QUILLFEN_ONBOARDING_SHOTS). Writes <step>-<light|dark>.png, and
// the step a desktop that binds keys itself (sway here) has in place of the rehearsals.
#include "app/DesktopBindingGuideFactory.h"
#include "core/Preferences.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/OnboardingWindowController.h"
#include "onboarding/PermissionCard.h"
#include "onboarding/TextCorrectionDemo.h"
#include "onboarding/WelcomeStep.h"
#include "permissions/MicrophonePermissionManager.h"
#include "platform/fake/FakeAccessibilityStatus.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeCredentialStore.h"
#include "prompts/PromptManager.h"
#include "support/ManualTime.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const QString folder =
        arguments.size() > 1 ? arguments.at(1) : qEnvironmentVariable("QUILLFEN_ONBOARDING_SHOTS");
    if (folder.isEmpty()) {
        std::fprintf(stderr, "usage: quillfen_onboarding_shots <folder>\n");
        return 2;
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(folder));
        return 1;
    }

    QTemporaryDir directory;
    Preferences preferences{directory.filePath(QStringLiteral("quillfen.conf"))};
    FakeAccessibilityStatus accessibility;
    FakeAudioInput audio;
    MicrophonePermissionManager microphone{audio};
    FakeCredentialStore credentials;
    ManualTime time;
    const AudioInputDevice headset{QStringLiteral("alsa_input.usb"), QStringLiteral("Headset")};
    audio.setDevices({headset}, headset);

    OnboardingFlow::Services services;
    services.credentials = &credentials;
    services.preferences = &preferences;
    services.accessibility = &accessibility;
    services.microphone = &microphone;
    services.audio = &audio;
    services.chosenMicrophone = [&] { return headset.deviceID; };
    services.scheduler = time.scheduler();
    OnboardingWindowController controller(std::move(services));
    controller.show();
    OnboardingFlow* flow = controller.flow();
    QWidget* window = controller.window();

    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x2C, 0x2C, 0x2C));
    dark.setColor(QPalette::Text, Qt::white);
    // Without a running event loop QApplication announces nothing: the tool does.
    QEvent changed(QEvent::ApplicationPaletteChange);

    int written = 0;
    accessibility.setParts({true, true, false});
    audio.feedTone(1600, 9000);
    for (const bool isDark : {false, true}) {
        QApplication::setPalette(isDark ? dark : original);
        QApplication::sendEvent(flow, &changed);
        const QString suffix = isDark ? QStringLiteral("dark") : QStringLiteral("light");
        const auto shoot = [&](const QString& name) {
            QApplication::processEvents();
            const QString path = QStringLiteral("%1/%2-%3.png").arg(folder, name, suffix);
            if (window->grab().save(path))
                ++written;
            else
                std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        };
        flow->setCurrentStep(0);
        audio.feedTone(1600, 9000);
        shoot(QStringLiteral("0-welcome"));
        accessibility.setParts({true, false, false});
        flow->welcomeStep()->accessibilityCard()->button()->click();
        window->resize(520, 1300);
        shoot(QStringLiteral("0-welcome-tall"));
        window->resize(520, 540);
        accessibility.setParts({true, true, true});
        flow->setCurrentStep(1);
        shoot(QStringLiteral("1-correction"));
        QTest::mouseClick(flow->textCorrectionDemo()->sample()->viewport(), Qt::LeftButton);
        QTest::keyPress(window, Qt::Key_S, Qt::AltModifier);
        time.advance(2);
        shoot(QStringLiteral("1-correction-done"));
        flow->setCurrentStep(2);
        shoot(QStringLiteral("2-palette"));
        QTest::keyPress(window, Qt::Key_J, Qt::AltModifier);
        time.advance(1);
        shoot(QStringLiteral("2-palette-done"));
        flow->setCurrentStep(3);
        QTest::keyPress(window, Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
        audio.feedTone(1600, 12000);
        time.advance(0.6);
        shoot(QStringLiteral("3-dictation-recording"));
        QTest::keyRelease(window, Qt::Key_Space);
        time.advance(2);
        shoot(QStringLiteral("3-dictation-done"));
        flow->setCurrentStep(4);
        time.advance(3);
        // The confetti falls on the window's own animation timer.
        QTest::qWait(700);
        shoot(QStringLiteral("4-done"));
    }
    QApplication::setPalette(original);
    QApplication::sendEvent(flow, &changed);
    controller.close();

    // The same tour where the desktop binds the keys: its lines from the default shortcuts.
    QProcessEnvironment sway;
    sway.insert(QStringLiteral("SWAYSOCK"), QStringLiteral("/run/user/1000/sway-ipc.sock"));
    const PromptManager prompts(directory.filePath(QStringLiteral("prompts.json")));
    OnboardingFlow::Services bindingServices;
    bindingServices.credentials = &credentials;
    bindingServices.preferences = &preferences;
    bindingServices.accessibility = &accessibility;
    bindingServices.microphone = &microphone;
    bindingServices.audio = &audio;
    bindingServices.chosenMicrophone = [&] { return headset.deviceID; };
    bindingServices.bindings = DesktopBindingGuideFactory::guide(
        sway, preferences, prompts, QStringLiteral("/usr/bin/quillfen"));
    bindingServices.scheduler = time.scheduler();
    OnboardingWindowController bindingTour(std::move(bindingServices));
    bindingTour.show();
    for (const bool isDark : {false, true}) {
        QApplication::setPalette(isDark ? dark : original);
        QApplication::sendEvent(bindingTour.flow(), &changed);
        bindingTour.flow()->setCurrentStep(1);
        QApplication::processEvents();
        const QString path =
            QStringLiteral("%1/1-bindings-%2.png")
                .arg(folder, isDark ? QStringLiteral("dark") : QStringLiteral("light"));
        if (bindingTour.window()->grab().save(path))
            ++written;
        else
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    }
    QApplication::setPalette(original);
    std::printf("%d pictures in %s\n", written, qPrintable(folder));
    return written > 0 ? 0 : 1;
}
