// The onboarding tour: navigation, the permission cards, the rehearsals and finishing, in its
// real window against fakes of the desktop.
#include "ai/APIKeyProvider.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "onboarding/AIConnectionStep.h"
#include "onboarding/CommandPaletteDemo.h"
#include "onboarding/CompletionStep.h"
#include "onboarding/ConfettiView.h"
#include "onboarding/DesktopBindingsStep.h"
#include "onboarding/MicrophoneVisualizer.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingWindowController.h"
#include "onboarding/PermissionCard.h"
#include "onboarding/ProgressBar.h"
#include "onboarding/TextCorrectionDemo.h"
#include "onboarding/VoiceDictationDemo.h"
#include "onboarding/WelcomeStep.h"
#include "permissions/MicrophonePermissionManager.h"
#include "platform/fake/FakeAccessibilityStatus.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeCredentialStore.h"
#include "settings/AISettingsView.h"
#include "support/EventLoopWait.h"
#include "support/FakeOpenAIServer.h"
#include "support/ManualTime.h"
#include "ui/BindingLinesView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const AudioInputDevice headset{QStringLiteral("alsa_input.usb"), QStringLiteral("Headset")};

class OnboardingFlowTest : public testing::Test {
protected:
    OnboardingFlowTest()
    {
        audio.setDevices({headset}, headset);
        open(nullptr);
    }

    // The tour in a new window; with `keys`, it checks whether an API key is usable.
    void open(APIKeyProvider* keys)
    {
        controller.reset();
        OnboardingFlow::Services services;
        services.keys = keys;
        services.credentials = &credentials;
        services.preferences = &preferences;
        services.accessibility = &accessibility;
        services.microphone = &microphone;
        services.audio = &audio;
        services.chosenMicrophone = [this] { return chosen; };
        services.bindings = bindings;
        services.shortcutsNote = shortcutsNote;
        services.scheduler = time.scheduler();
        controller = std::make_unique<OnboardingWindowController>(std::move(services));
        controller->onClose = [this] { ++closed; };
        controller->show();
        flow = controller->flow();
    }

    void grantAccessibility() { accessibility.setParts({true, true, true}); }
    void reachStep(int step)
    {
        grantAccessibility();
        flow->setCurrentStep(step);
    }
    static void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyPress(target, key, modifiers);
    }
    static void release(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyRelease(target, key, modifiers);
    }

    QTemporaryDir directory;
    Preferences preferences{directory.filePath(QStringLiteral("quillfen.conf"))};
    FakeAccessibilityStatus accessibility;
    FakeAudioInput audio;
    MicrophonePermissionManager microphone{audio};
    FakeCredentialStore credentials;
    ManualTime time;
    QString chosen = headset.deviceID;
    // Inactive: the shortcuts work as usual.
    DesktopBindingGuide bindings;
    QString shortcutsNote;
    std::unique_ptr<OnboardingWindowController> controller;
    OnboardingFlow* flow = nullptr;
    int closed = 0;
};

TEST_F(OnboardingFlowTest, WindowHasItsTitleAndSizeAndStartsAtTheWelcome)
{
    QWidget* window = controller->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Welcome to Quillfen"));
    EXPECT_EQ(window->size(), QSize(520, 540));
    EXPECT_EQ(flow->currentStep(), 0);
    EXPECT_TRUE(flow->progressBar()->isReached(0));
    EXPECT_FALSE(flow->progressBar()->isReached(1));
}

TEST_F(OnboardingFlowTest, ContinueWaitsForBothPermissions)
{
    WelcomeStep* welcome = flow->welcomeStep();
    // The microphone opened; accessibility not known yet.
    EXPECT_TRUE(welcome->permissions().microphone);
    EXPECT_FALSE(welcome->continueButton()->isEnabled());
    welcome->continueButton()->click();
    EXPECT_EQ(flow->currentStep(), 0);

    accessibility.setParts({true, true, false});
    EXPECT_FALSE(welcome->continueButton()->isEnabled());
    EXPECT_EQ(welcome->accessibilityCard()->button()->text(),
              QStringLiteral("Grant Accessibility Access"));

    // The button switches the desktop's support on; the card turns without another click.
    welcome->accessibilityCard()->button()->click();
    EXPECT_EQ(accessibility.enableRequests, QList<bool>{true});
    EXPECT_TRUE(welcome->permissions().accessibility);
    EXPECT_FALSE(welcome->isShowingAccessibilityInstructions());
    EXPECT_EQ(welcome->accessibilityCard()->button()->text(), QStringLiteral("Granted"));
    ASSERT_TRUE(welcome->continueButton()->isEnabled());

    welcome->continueButton()->click();
    EXPECT_EQ(flow->currentStep(), 1);
}

TEST_F(OnboardingFlowTest, AccessibilityThatCannotBeSwitchedOnExplainsWhy)
{
    WelcomeStep* welcome = flow->welcomeStep();
    accessibility.setParts({true, false, false});
    EXPECT_TRUE(welcome->accessibilityCard()->note().contains(QLatin1String("bus")));

    welcome->accessibilityCard()->button()->click();
    EXPECT_TRUE(accessibility.enableRequests.isEmpty());
    EXPECT_TRUE(welcome->isShowingAccessibilityInstructions());
    EXPECT_EQ(welcome->accessibilityCard()->button()->text(),
              QStringLiteral("Waiting for Permission..."));

    accessibility.setParts({true, true, false});
    accessibility.enableError = QStringLiteral("Access denied");
    welcome->accessibilityCard()->button()->click();
    EXPECT_TRUE(welcome->accessibilityCard()->note().contains(QLatin1String("Access denied")));
}

TEST_F(OnboardingFlowTest, MicrophoneCardShowsTheChosenMicrophonesLevelOnlyWhileShown)
{
    WelcomeStep* welcome = flow->welcomeStep();
    ASSERT_TRUE(welcome->isMeasuringMicrophone());
    EXPECT_EQ(audio.startedDevices.last(), headset.deviceID);
    audio.feedTone(1600, 20000);
    EXPECT_GT(welcome->microphoneLevel()->level(), 0.5);

    reachStep(1);
    EXPECT_FALSE(audio.isCapturing());
    flow->back();
    EXPECT_TRUE(audio.isCapturing());

    controller->close();
    EXPECT_FALSE(audio.isCapturing());
}

TEST_F(OnboardingFlowTest, NoMicrophoneShowsInstructionsUntilOneIsPlugged)
{
    controller->close();
    audio.setDevices({}, std::nullopt);
    controller->show();
    WelcomeStep* welcome = flow->welcomeStep();
    EXPECT_FALSE(welcome->permissions().microphone);
    welcome->microphoneCard()->button()->click();
    EXPECT_TRUE(welcome->isShowingMicrophoneInstructions());
    EXPECT_TRUE(welcome->microphoneCard()->note().contains(QLatin1String("No microphone")));

    audio.setDevices({headset}, headset);
    EXPECT_TRUE(welcome->permissions().microphone);
    EXPECT_FALSE(welcome->isShowingMicrophoneInstructions());
    EXPECT_TRUE(welcome->isMeasuringMicrophone());
}

TEST_F(OnboardingFlowTest, BackAndNextMoveOneStepAndTheDotsFollow)
{
    reachStep(1);
    auto* demo = flow->textCorrectionDemo();
    EXPECT_FALSE(demo->nextButton()->isEnabled());
    demo->backButton()->click();
    EXPECT_EQ(flow->currentStep(), 0);
    EXPECT_TRUE(flow->welcomeStep()->permissions().accessibility);

    flow->back();
    EXPECT_EQ(flow->currentStep(), 0);
    for (int i = 0; i < 6; ++i)
        flow->next();
    EXPECT_EQ(flow->currentStep(), 4);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(flow->progressBar()->isReached(i));
    flow->back();
    EXPECT_FALSE(flow->progressBar()->isReached(4));
}

TEST_F(OnboardingFlowTest, CorrectionRehearsalNeedsASelectionAndRunsOnce)
{
    reachStep(1);
    auto* demo = flow->textCorrectionDemo();
    QPlainTextEdit* sample = demo->sample();

    press(sample, Qt::Key_S, Qt::AltModifier);
    EXPECT_FALSE(demo->isCorrecting());

    // A plain S reaches the sample, and the edit is undone.
    sample->setFocus();
    QTest::keyClick(sample, Qt::Key_S);
    EXPECT_EQ(sample->toPlainText(), QString::fromUtf8(TextCorrectionDemo::sampleText));
    EXPECT_FALSE(demo->isCorrecting());

    QTest::mouseClick(sample->viewport(), Qt::LeftButton);
    ASSERT_TRUE(demo->isSelectionActive());
    press(sample, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(demo->isCorrecting());
    EXPECT_EQ(sample->toPlainText(), QString::fromUtf8(TextCorrectionDemo::sampleText));

    time.advance(1.0);
    EXPECT_FALSE(demo->isCorrecting());
    EXPECT_TRUE(demo->showsResult());
    EXPECT_EQ(sample->toPlainText(), QString::fromUtf8(TextCorrectionDemo::correctedText));
    EXPECT_FALSE(demo->showsSuccess());
    time.advance(0.9);
    EXPECT_TRUE(demo->showsSuccess());
    EXPECT_TRUE(demo->nextButton()->isEnabled());

    press(sample, Qt::Key_S, Qt::AltModifier);
    EXPECT_FALSE(demo->isCorrecting());
    EXPECT_EQ(sample->toPlainText(), QString::fromUtf8(TextCorrectionDemo::correctedText));
}

// What the desktop asks before the shortcuts work (GNOME's confirmation dialog) is said with the
// first rehearsal.
TEST_F(OnboardingFlowTest, TheDesktopsConfirmationIsSaidWithTheFirstRehearsal)
{
    const auto notes = [this] {
        QStringList texts;
        for (const QLabel* label : flow->textCorrectionDemo()->findChildren<QLabel*>())
            texts.append(label->text());
        return texts;
    };
    EXPECT_FALSE(notes().filter(QStringLiteral("dialog")).size());

    shortcutsNote = QStringLiteral("GNOME asks you once in its dialog");
    open(nullptr);
    reachStep(1);
    EXPECT_TRUE(notes().contains(shortcutsNote));
}

TEST_F(OnboardingFlowTest, PaletteRehearsalShowsThePicture)
{
    reachStep(2);
    auto* demo = flow->commandPaletteDemo();
    press(controller->window(), Qt::Key_K, Qt::AltModifier);
    press(controller->window(), Qt::Key_J);
    EXPECT_FALSE(demo->showsDemoImage());
    press(controller->window(), Qt::Key_J, Qt::AltModifier);
    EXPECT_TRUE(demo->showsDemoImage());
    time.advance(0.4);
    EXPECT_TRUE(demo->showsSuccess());
}

TEST_F(OnboardingFlowTest, DictationRehearsalHoldsCtrlAltSpaceAndStopsOnTheSpaceRelease)
{
    reachStep(3);
    auto* demo = flow->voiceDictationDemo();
    QWidget* window = controller->window();

    press(window, Qt::Key_Space);
    EXPECT_FALSE(demo->isRecording());
    release(window, Qt::Key_Space);

    // Alt+Space alone is the window manager's: only the whole chord records.
    press(window, Qt::Key_Space, Qt::AltModifier);
    EXPECT_FALSE(demo->isRecording());
    release(window, Qt::Key_Space);

    press(window, Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(demo->isRecording());
    EXPECT_TRUE(audio.isCapturing());
    audio.feedTone(1600, 20000);
    EXPECT_GT(demo->level()->level(), 0.5);
    time.advance(0.4);
    EXPECT_EQ(demo->transcript(), QStringLiteral("Hello, this is"));

    // Ctrl and Alt let go first: the Space release still stops.
    release(window, Qt::Key_Space);
    EXPECT_FALSE(demo->isRecording());
    EXPECT_FALSE(audio.isCapturing());
    EXPECT_TRUE(demo->showsSuccess());
    time.advance(2.0);
    EXPECT_EQ(demo->transcript(), QString::fromUtf8(VoiceDictationDemo::sampleSentence));
}

TEST_F(OnboardingFlowTest, HoldButtonRecordsToo)
{
    reachStep(3);
    auto* demo = flow->voiceDictationDemo();
    QTest::mousePress(demo->holdButton(), Qt::LeftButton);
    EXPECT_TRUE(demo->isRecording());
    QTest::mouseRelease(demo->holdButton(), Qt::LeftButton);
    EXPECT_FALSE(demo->isRecording());
}

TEST_F(OnboardingFlowTest, FinishingRemembersTheTourAndClosesTheWindow)
{
    reachStep(4);
    CompletionStep* done = flow->completionStep();
    EXPECT_FALSE(done->isChecked(0));
    time.advance(0.5);
    EXPECT_TRUE(done->isChecked(0));
    EXPECT_FALSE(done->isChecked(1));
    time.advance(1.1);
    EXPECT_TRUE(done->isChecked(3));

    done->getStartedButton()->click();
    EXPECT_TRUE(preferences.boolForKey(QString::fromLatin1(PreferenceKeys::onboardingDone)));
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 2000));
}

TEST_F(OnboardingFlowTest, ConfettiPlaysOnlyWhileTheLastStepIsShown)
{
    reachStep(4);
    ConfettiView* confetti = flow->completionStep()->confetti();
    EXPECT_TRUE(confetti->isPlaying());
    EXPECT_TRUE(confetti->isVisible());
    flow->back();
    EXPECT_FALSE(confetti->isPlaying());
    EXPECT_FALSE(confetti->isVisible());

    // Shown again a second later: it plays its full length from then, whatever the end of the
    // first play would have done on the way.
    const double playSeconds = ConfettiView::playMs / 1000.0;
    time.advance(1.0);
    flow->next();
    EXPECT_TRUE(confetti->isPlaying());
    time.advance(playSeconds - 0.001);
    EXPECT_TRUE(confetti->isPlaying());
    EXPECT_TRUE(confetti->isVisible());
    time.advance(0.001);
    EXPECT_FALSE(confetti->isPlaying());
    EXPECT_FALSE(confetti->isVisible());
}

TEST_F(OnboardingFlowTest, FinishingWithTheBoxUntickedStoresNothing)
{
    reachStep(4);
    flow->completionStep()->dontShowAgain()->setChecked(false);
    flow->completionStep()->getStartedButton()->click();
    EXPECT_FALSE(preferences.contains(QString::fromLatin1(PreferenceKeys::onboardingDone)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 2000));
}

TEST_F(OnboardingFlowTest, ClosingTheWindowStoresNothingAndTheOwnerMayReleaseTheController)
{
    controller->onClose = [this] {
        ++closed;
        controller.reset();
    };
    controller->window()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 2000));
    EXPECT_EQ(controller, nullptr);
    EXPECT_FALSE(preferences.contains(QString::fromLatin1(PreferenceKeys::onboardingDone)));
}

TEST_F(OnboardingFlowTest, DarkPaletteGivesTheDarkTheme)
{
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, Qt::white);
    // Without a running event loop QApplication announces nothing: the test does.
    QEvent changed(QEvent::ApplicationPaletteChange);
    QApplication::setPalette(dark);
    QApplication::sendEvent(flow, &changed);
    const QColor darkCorner = flow->grab().toImage().pixelColor(2, 2);
    QApplication::setPalette(original);
    QApplication::sendEvent(flow, &changed);
    const QColor lightCorner = flow->grab().toImage().pixelColor(2, 2);
    EXPECT_EQ(darkCorner.name(), QStringLiteral("#1a1a1a"));
    EXPECT_EQ(lightCorner.name(), QStringLiteral("#ffffff"));
}

TEST_F(OnboardingFlowTest, TheAIStepFollowsTheWelcomeOnlyWhileNoKeyIsUsable)
{
    struct Row {
        const char* name;
        const char* builtInKey;
        const char* storedKey; // null: none in the keyring
        bool useOwnKey;
        bool offered;
    };
    const Row rows[] = {
        {"nothing", "", nullptr, false, true},
        {"builtIn", "sk-built-in", nullptr, false, false},
        {"ownKey", "", "sk-own-key", true, false},
        {"ownKeyStoredButNotChosen", "", "sk-own-key", false, true},
        {"ownKeyChosenButBlank", "", "  \n", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        credentials.removeData(QString::fromLatin1(APIKeyProvider::keychainService),
                               QString::fromLatin1(APIKeyProvider::keychainAccount));
        if (row.storedKey)
            credentials.writeData(QString::fromLatin1(APIKeyProvider::keychainService),
                                  QString::fromLatin1(APIKeyProvider::keychainAccount),
                                  QByteArray(row.storedKey));
        preferences.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), row.useOwnKey);
        APIKeyProvider keys(preferences, credentials, QString::fromLatin1(row.builtInKey));
        open(&keys);
        // The keyring answers from the event loop.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        EXPECT_EQ(flow->aiConnectionStep() != nullptr, row.offered);
        EXPECT_EQ(flow->stepCount(), row.offered ? 6 : 5);
        EXPECT_EQ(flow->progressBar()->totalSteps(), flow->stepCount());
        EXPECT_EQ(flow->step(row.offered ? 2 : 1), flow->textCorrectionDemo());
        if (row.offered) {
            EXPECT_EQ(flow->step(1), flow->aiConnectionStep());
        }
        controller.reset();
    }
}

TEST_F(OnboardingFlowTest, TheAIStepConnectsOrIsSkipped)
{
    FakeOpenAIServer server;
    ASSERT_TRUE(server.listen());
    APIKeyProvider keys(preferences, credentials, QString());
    open(&keys);
    ASSERT_TRUE(EventLoopWait::eventually([&] { return flow->aiConnectionStep() != nullptr; }));
    reachStep(0);
    flow->welcomeStep()->continueButton()->click();
    ASSERT_EQ(flow->currentStep(), 1);
    AIConnectionStep* step = flow->aiConnectionStep();
    AISettingsView* form = step->connectionForm();
    EXPECT_EQ(step->accessibleName(), QStringLiteral("Connect to your AI service"));
    // The server, the key and the test; the models stay in the settings window.
    EXPECT_TRUE(form->addressField()->isVisible());
    EXPECT_TRUE(form->keyField()->isVisible());
    EXPECT_TRUE(form->testButton()->isVisible());
    EXPECT_FALSE(form->chatModelField()->isVisible());
    EXPECT_FALSE(step->nextButton()->isEnabled());

    // Skip goes on without a connection; Back returns to it.
    step->skipButton()->click();
    EXPECT_EQ(flow->currentStep(), 2);
    flow->textCorrectionDemo()->backButton()->click();
    EXPECT_EQ(flow->currentStep(), 1);

    // A local server that answers: the address and the key are stored as the settings window
    // stores them, the test succeeds with the key, Next opens.
    form->addressField()->setText(server.apiRoot());
    emit form->addressField()->editingFinished();
    EXPECT_EQ(preferences.stringForKey(QString::fromLatin1(PreferenceKeys::apiBaseURL)),
              server.apiRoot());
    form->keyField()->setText(QStringLiteral("sk-tour-key"));
    emit form->keyField()->editingFinished();
    ASSERT_TRUE(EventLoopWait::eventually([&] {
        return preferences.boolForKey(QString::fromLatin1(PreferenceKeys::useCustomAPIKey));
    }));
    server.enqueue(ScriptedResponse::raw(200, R"({"object":"list","data":[]})"));
    form->testButton()->click();
    ASSERT_TRUE(EventLoopWait::eventually([&] { return step->nextButton()->isEnabled(); }));
    EXPECT_EQ(form->testResult()->text(), QStringLiteral("Connected"));
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer sk-tour-key");
    step->nextButton()->click();
    EXPECT_EQ(flow->currentStep(), 2);
    controller.reset();
}

TEST_F(OnboardingFlowTest, EveryControlHasAnAccessibleName)
{
    for (int step = 0; step < flow->stepCount(); ++step) {
        for (auto* button : flow->step(step)->findChildren<QAbstractButton*>())
            EXPECT_FALSE(button->accessibleName().isEmpty())
                << "step " << step << ": " << button->text().toStdString();
        for (auto* edit : flow->step(step)->findChildren<QPlainTextEdit*>())
            EXPECT_FALSE(edit->accessibleName().isEmpty()) << "step " << step;
    }
}

// On a desktop that binds the keys itself they never reach this window: one step with the lines
// to paste stands in for the three rehearsals, and the rest of the tour is unchanged.
TEST_F(OnboardingFlowTest, ADesktopThatBindsKeysGetsItsLinesInPlaceOfTheRehearsals)
{
    ASSERT_EQ(flow->desktopBindingsStep(), nullptr);
    ASSERT_EQ(flow->stepCount(), 5);

    QString lines = QStringLiteral("bindsym --no-repeat Alt+s exec /usr/bin/quillfen --correct\n");
    int asked = 0;
    bindings.desktopName = QStringLiteral("sway");
    bindings.configFile = QStringLiteral("~/.config/sway/config");
    bindings.reloadHint = QStringLiteral("Run swaymsg reload.");
    bindings.lines = [&] {
        ++asked;
        return lines;
    };
    open(nullptr);
    DesktopBindingsStep* step = flow->desktopBindingsStep();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(flow->stepCount(), 3);
    EXPECT_EQ(flow->progressBar()->totalSteps(), 3);
    EXPECT_EQ(flow->textCorrectionDemo(), nullptr);
    EXPECT_EQ(flow->commandPaletteDemo(), nullptr);
    EXPECT_EQ(flow->voiceDictationDemo(), nullptr);
    EXPECT_EQ(flow->step(1), step);
    EXPECT_EQ(flow->step(2), flow->completionStep());

    EXPECT_EQ(step->accessibleName(), QStringLiteral("⌨️ Bind Quillfen's shortcuts in sway"));
    QStringList texts;
    for (QLabel* label : step->findChildren<QLabel*>())
        texts << label->text();
    const QString said = texts.join(u'\n');
    for (const char* expected :
         {"~/.config/sway/config", "Run swaymsg reload.", "Hold the dictation"})
        EXPECT_TRUE(said.contains(QString::fromUtf8(expected))) << expected;

    // The welcome leads to it; the lines are the provider's, to read and select, not to edit.
    reachStep(0);
    flow->welcomeStep()->continueButton()->click();
    ASSERT_EQ(flow->currentStep(), 1);
    ASSERT_TRUE(step->isVisible());
    BindingLinesView* view = step->linesView();
    EXPECT_EQ(view->lines(), lines);
    EXPECT_TRUE(view->textView()->isReadOnly());
    EXPECT_TRUE(view->textView()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The rehearsal's keys are nothing special here.
    press(controller->window(), Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(flow->currentStep(), 1);

    // Copy puts exactly the lines on the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    view->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), lines);

    // Shown again, the step asks again: the shortcuts may have changed meanwhile.
    lines = QStringLiteral("bindsym --no-repeat Alt+d exec /usr/bin/quillfen --correct\n");
    const int before = asked;
    step->backButton()->click();
    EXPECT_EQ(flow->currentStep(), 0);
    flow->welcomeStep()->continueButton()->click();
    EXPECT_GT(asked, before);
    EXPECT_EQ(view->lines(), lines);

    for (auto* button : step->findChildren<QAbstractButton*>())
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->text().toStdString();
    // Nothing to do before going on: Next works at once, and the tour ends as usual.
    ASSERT_TRUE(step->nextButton()->isEnabled());
    step->nextButton()->click();
    EXPECT_EQ(flow->currentStep(), 2);
    EXPECT_TRUE(flow->progressBar()->isReached(2));
    flow->completionStep()->getStartedButton()->click();
    EXPECT_TRUE(preferences.boolForKey(QString::fromLatin1(PreferenceKeys::onboardingDone)));
    controller.reset();
}

} // namespace
