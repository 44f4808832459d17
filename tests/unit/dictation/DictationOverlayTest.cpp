// The dictation pill and the paste of the transcript, driven like the shortcut drives them,
// with fake platform services and fake time.
#include "DictationTestDoubles.h"

#include "ai/APIKeyProvider.h"
#include "capture/ClipboardArbiter.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "dictation/DictationManager.h"
#include "dictation/DictationOverlayManager.h"
#include "dictation/DictationOverlayWindow.h"
#include "dictation/MicrophoneInputSourceManager.h"
#include "dictation/WaveformView.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeCredentialStore.h"
#include "platform/fake/FakeCursorControl.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeNotifier.h"
#include "platform/fake/FakeOverlaySurfaces.h"
#include "platform/fake/FakePasteboard.h"
#include "support/ManualTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const AudioInputDevice builtIn{QStringLiteral("alsa_input.pci"), QStringLiteral("Built-in")};
const QString textPlain = QStringLiteral("text/plain");

class DictationOverlayTest : public testing::Test {
protected:
    void SetUp() override
    {
        audio.devices = {builtIn};
        audio.defaultDevice = builtIn;
        pasteboard.setExternal(userClipboard);
        keys.onPress = [this](const FakeKeySynthesizer::Press& press) {
            if (press.keyCode == KeyChord::paste().keyCode && targetFetches)
                pasted << pasteboard.fetchAsClient().value_or(QString());
        };
        microphones = std::make_unique<MicrophoneInputSourceManager>(audio, prefs);
        dictation = std::make_unique<DictationManager>(
            audio, transcription, *microphones, prefs,
            RecordingStore(dir.filePath(QStringLiteral("recordings")), time.clock()), time.clock(),
            time.scheduler());
        overlay = std::make_unique<DictationOverlayManager>(
            *dictation, audio, apiKeys, notifier, clipboard, keys, &cursor, time.scheduler());
    }

    DictationOverlayWindow* window() const { return overlay->overlayWindow(); }
    WaveformView* waveform() const { return overlay->waveformView(); }

    // The key check answers on the event loop.
    static void settleEvents() { QCoreApplication::processEvents(); }

    // Press, speak for `seconds`, release, let the upload start.
    void dictate(double seconds)
    {
        overlay->startDictation();
        settleEvents();
        const int blocks = int(seconds * 50);
        for (int i = 0; i < blocks; ++i) {
            audio.feedTone(320, 8000);
            time.advance(0.02);
        }
        overlay->stopDictation();
        time.advance(0);
    }

    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("quillfen.conf"))};
    FakeCredentialStore credentials;
    APIKeyProvider apiKeys{prefs, credentials, QStringLiteral("sk-built-in-key")};
    ManualTime time;
    FakeAudioInput audio;
    FakeNotifier notifier;
    FakePasteboard pasteboard;
    ClipboardArbiter clipboard{pasteboard, time.scheduler()};
    FakeKeySynthesizer keys;
    FakeCursorControl cursor;
    std::unique_ptr<MicrophoneInputSourceManager> microphones;
    FakeTranscriptionService transcription;
    std::unique_ptr<DictationManager> dictation;
    // Outlives the manager, which keeps the surface it made from it.
    FakeOverlaySurfaces overlays;
    std::unique_ptr<DictationOverlayManager> overlay;
    const PasteboardSnapshot userClipboard{{{textPlain, QByteArray("the user's clipboard")}}};
    bool targetFetches = true;
    QStringList pasted;
};

TEST_F(DictationOverlayTest, ThePillIsAFloatingWindowThatNeverTakesFocusOrClicks)
{
    const Qt::WindowFlags flags = window()->windowFlags();
    for (const Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                      Qt::WindowDoesNotAcceptFocus, Qt::WindowTransparentForInput})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(window()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(window()->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(waveform()->isAnimating()) << "nothing runs while idle";
}

TEST_F(DictationOverlayTest, PressReleaseAndTranscriptWalkThePillThroughItsStates)
{
    QSignalSpy pastes(overlay.get(), &DictationOverlayManager::transcriptPasted);
    cursor.position = QGuiApplication::primaryScreen()->geometry().center();
    overlay->startDictation();
    settleEvents();
    ASSERT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->size(), QSize(112, 56));
    EXPECT_EQ(window()->geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
    EXPECT_EQ(waveform()->currentState(), WaveformView::ViewState::recording);
    EXPECT_FALSE(waveform()->isAnimating()) << "the bars move with the levels, not a timer";
    EXPECT_FALSE(window()->isShapedToOutline());

    // Forty levels: the last 32 are kept, oldest first.
    for (int i = 0; i < 40; ++i) {
        audio.feedTone(800, 1000 + 500 * i);
        time.advance(0.05);
    }
    ASSERT_EQ(waveform()->audioLevelsHistory().size(), WaveformView::maxAudioSamples);
    EXPECT_LT(waveform()->audioLevelsHistory().first(), waveform()->audioLevelsHistory().last());
    const QImage bars = window()->grab().toImage();
    EXPECT_FALSE(bars.isNull());

    overlay->stopDictation();
    EXPECT_EQ(window()->size(), QSize(56, 56));
    EXPECT_EQ(waveform()->currentState(), WaveformView::ViewState::processing);
    EXPECT_TRUE(waveform()->isAnimating());
    const double angle = waveform()->spinnerAngle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return waveform()->spinnerAngle() != angle; }, 2000));

    time.advance(0);
    ASSERT_EQ(transcription.calls.size(), 1);
    transcription.answer(0, QStringLiteral("Hello from the microphone."));
    EXPECT_EQ(waveform()->currentState(), WaveformView::ViewState::finished);
    EXPECT_FALSE(waveform()->isAnimating());
    EXPECT_EQ(pasted, QStringList{"Hello from the microphone."});
    EXPECT_EQ(keys.presses, (QList<FakeKeySynthesizer::Press>{
                                {KeyChord::paste().keyCode, KeyChord::paste().modifiers}}));
    time.advance(0.1); // the quiet moment after the fetch: the user's clipboard goes back
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);
    ASSERT_EQ(pastes.count(), 1);

    // The check mark stays one second, then the pill goes.
    time.advance(0.85);
    EXPECT_TRUE(window()->isVisible());
    time.advance(0.1);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(waveform()->currentState(), WaveformView::ViewState::idle);
    EXPECT_TRUE(notifier.notifications.isEmpty());
}

TEST_F(DictationOverlayTest, ATooShortPressHidesThePillWithoutAPaste)
{
    dictate(0.1);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(waveform()->isAnimating());
    EXPECT_TRUE(transcription.calls.isEmpty());
    EXPECT_TRUE(keys.presses.isEmpty());
    EXPECT_TRUE(notifier.notifications.isEmpty());
}

TEST_F(DictationOverlayTest, NoMicrophoneOrNoKeyIsADictationError)
{
    audio.devices.clear();
    overlay->startDictation();
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(audio.isCapturing());
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_EQ(notifier.notifications.first().title, QStringLiteral("Dictation Error"));
    EXPECT_EQ(notifier.notifications.first().message,
              QStringLiteral("Dictation unavailable. Please check API key and microphone "
                             "permissions."));
    overlay->stopDictation(); // the release that follows changes nothing
    EXPECT_EQ(dictation->recordingState(), RecordingState::idle);

    // A microphone, but no key: the recording that began is dropped as soon as that is known.
    audio.devices = {builtIn};
    APIKeyProvider noKeys(prefs, credentials, QString());
    DictationOverlayManager keyless(*dictation, audio, noKeys, notifier, clipboard, keys, &cursor,
                                    time.scheduler());
    keyless.startDictation();
    EXPECT_TRUE(QTest::qWaitFor([&] { return notifier.notifications.size() == 2; }, 2000));
    EXPECT_EQ(notifier.notifications.at(1).title, QStringLiteral("Dictation Error"));
    EXPECT_EQ(dictation->recordingState(), RecordingState::idle);
    EXPECT_FALSE(audio.isCapturing());
    EXPECT_FALSE(keyless.overlayWindow()->isVisible());
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("recordings")))
                    .entryList({QStringLiteral("*.wav")})
                    .isEmpty());
}

TEST_F(DictationOverlayTest, AMicrophoneThatDoesNotOpenIsADictationError)
{
    audio.openError = QStringLiteral("Built-in did not open");
    overlay->startDictation();
    EXPECT_FALSE(window()->isVisible());
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_EQ(notifier.notifications.first().title, QStringLiteral("Dictation Error"));
}

TEST_F(DictationOverlayTest, AFailedTranscriptionSaysWhyAndOffersTheRetry)
{
    dictate(1.0);
    transcription.answer(0, std::nullopt, QStringLiteral("Network error: Connection refused"));
    EXPECT_FALSE(window()->isVisible());
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_TRUE(notifier.notifications.first().message.startsWith(
        QStringLiteral("Transcription failed: Network error: Connection refused.")));
    ASSERT_TRUE(dictation->canRetryLastDictation());

    overlay->retryLastDictation();
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->size(), QSize(56, 56));
    EXPECT_EQ(waveform()->currentState(), WaveformView::ViewState::processing);
    transcription.answer(1, QStringLiteral("Second time lucky."));
    EXPECT_EQ(pasted, QStringList{"Second time lucky."});
    EXPECT_FALSE(dictation->canRetryLastDictation());
}

TEST_F(DictationOverlayTest, APressDuringAnUploadPastesOnlyTheNewTranscriptAndOffersTheOld)
{
    dictate(1.0);
    ASSERT_EQ(transcription.calls.size(), 1);

    // Pressed again before the first transcript came back: the pill records, the user is told.
    overlay->startDictation();
    settleEvents();
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->size(), QSize(112, 56));
    EXPECT_EQ(waveform()->currentState(), WaveformView::ViewState::recording);
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_EQ(notifier.notifications.first().title, QStringLiteral("Dictation not pasted"));
    EXPECT_EQ(notifier.notifications.first().message,
              QString::fromLatin1(DictationManager::setAsideMessage));

    // The old transcript arriving while the user speaks pastes nothing and leaves the pill be.
    transcription.answer(0, QStringLiteral("First words."));
    EXPECT_TRUE(keys.presses.isEmpty());
    EXPECT_EQ(waveform()->currentState(), WaveformView::ViewState::recording);
    for (int i = 0; i < 50; ++i) {
        audio.feedTone(320, 8000);
        time.advance(0.02);
    }
    overlay->stopDictation();
    time.advance(0);
    ASSERT_EQ(transcription.calls.size(), 2);
    transcription.answer(1, QStringLiteral("Second words."));
    time.advance(1.1);
    EXPECT_EQ(pasted, QStringList{"Second words."});
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);
    EXPECT_FALSE(window()->isVisible());

    // "Retry Last Dictation" sends the first recording, and its words follow.
    ASSERT_TRUE(dictation->canRetryLastDictation());
    overlay->retryLastDictation();
    ASSERT_EQ(transcription.calls.size(), 3);
    EXPECT_EQ(transcription.calls.at(2).path, transcription.calls.at(0).path);
    transcription.answer(2, QStringLiteral("First words."));
    time.advance(1.1);
    EXPECT_EQ(pasted, (QStringList{"Second words.", "First words."}));
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);
    EXPECT_FALSE(dictation->canRetryLastDictation());
    EXPECT_EQ(notifier.notifications.size(), 1);
}

TEST_F(DictationOverlayTest, ATranscriptArrivingMidPasteWaitsItsTurn)
{
    // The editor is slow to fetch the first transcript; the second dictation is quicker.
    targetFetches = false;
    dictate(1.0);
    transcription.answer(0, QStringLiteral("First words."));
    ASSERT_EQ(keys.presses.size(), 1);
    targetFetches = true;
    dictate(0.5);
    transcription.answer(1, QStringLiteral("Second words."));
    EXPECT_EQ(keys.presses.size(), 1) << "the second paste waits for the first to end";

    // The editor now fetches what its paste key asked for: the first transcript, not the user's
    // clipboard; then the second transcript follows, and the user's clipboard comes back.
    pasted << pasteboard.fetchAsClient().value_or(QString());
    time.advance(0.5);
    EXPECT_EQ(pasted, (QStringList{"First words.", "Second words."}));
    EXPECT_EQ(keys.presses.size(), 2);
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);
    EXPECT_TRUE(notifier.notifications.isEmpty());
}

TEST_F(DictationOverlayTest, ATranscriptNobodyTakesStaysOnTheClipboard)
{
    targetFetches = false;
    dictate(1.0);
    transcription.answer(0, QStringLiteral("Words worth keeping."));
    time.advance(2.5);
    EXPECT_EQ(pasteboard.text(), QStringLiteral("Words worth keeping."));
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_EQ(notifier.notifications.first().title, QStringLiteral("Dictation not pasted"));
}

TEST_F(DictationOverlayTest, ALineBreakNeverGoesIntoATerminal)
{
    keys.terminal = true;
    dictate(1.0);
    transcription.answer(0, QStringLiteral("rm -rf build\nls"));
    EXPECT_TRUE(keys.presses.isEmpty());
    EXPECT_EQ(pasteboard.text(), QStringLiteral("rm -rf build\nls"));
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_TRUE(notifier.notifications.first().message.contains(QStringLiteral("terminal")));

    // One line is pasted into a terminal like anywhere else.
    pasteboard.setExternal(userClipboard);
    dictate(1.0);
    transcription.answer(1, QStringLiteral("git status"));
    // This terminal does not look at the new clipboard: its key waits out the bound.
    time.advance(0.3);
    EXPECT_EQ(pasted, QStringList{"git status"});
}

TEST_F(DictationOverlayTest, EndsOfRecordingTheUserDidNotAskForAreExplained)
{
    overlay->startDictation();
    settleEvents();
    audio.feedTone(16000, 8000);
    time.advance(1);
    audio.failDevice(QStringLiteral("Built-in was disconnected"));
    EXPECT_EQ(window()->size(), QSize(56, 56));
    EXPECT_EQ(waveform()->currentState(), WaveformView::ViewState::processing);
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_EQ(notifier.notifications.first().title, QStringLiteral("Dictation"));
    EXPECT_TRUE(notifier.notifications.first().message.contains(
        QStringLiteral("Built-in was disconnected")));
}

TEST_F(DictationOverlayTest, ATakenShortcutIsToldOnce)
{
    const QString reason = QStringLiteral("Alt+Space is already taken by another application");
    overlay->dictationShortcutUnavailable(reason);
    overlay->dictationShortcutUnavailable(reason); // registered again after a reset
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_EQ(notifier.notifications.first().message,
              QStringLiteral("Alt+Space is already taken by another application, so dictation "
                             "cannot start with it. Choose another shortcut in Settings, "
                             "Hotkeys."));
}

TEST_F(DictationOverlayTest, WithoutACompositorThePillIsCutToItsOutline)
{
    cursor.translucent = false;
    overlay->startDictation();
    settleEvents();
    EXPECT_TRUE(window()->isShapedToOutline());
    EXPECT_FALSE(window()->mask().isEmpty());
    EXPECT_FALSE(window()->mask().contains(QPoint(0, 0))) << "the rounded corner is cut away";
    EXPECT_TRUE(window()->mask().contains(QPoint(56, 28)));
}

// Where a window of ours would take the focus, the pill is drawn offscreen and its frames go to an
// overlay surface of the session while it shows; without one there is no pill.
TEST_F(DictationOverlayTest, WhereAWindowWouldTakeTheFocusThePillGoesToAnOverlaySurface)
{
    overlay->setOverlays(&overlays);
    cursor.position = QGuiApplication::primaryScreen()->geometry().center();
    const auto pressAndCancel = [&] {
        overlay->startDictation();
        settleEvents();
        const bool shown = window()->isVisible();
        dictation->cancelRecording();
        EXPECT_EQ(dictation->recordingState(), RecordingState::idle);
        return shown;
    };
    // Where windows stay out of the focus, the window is shown as always.
    EXPECT_TRUE(pressAndCancel());
    EXPECT_FALSE(window()->testAttribute(Qt::WA_DontShowOnScreen));
    EXPECT_EQ(overlays.created, 0);

    cursor.unfocusedOverlays = false;
    overlays.isAvailable = false;
    EXPECT_FALSE(pressAndCancel());
    EXPECT_EQ(overlays.created, 0);

    overlays.isAvailable = true;
    overlay->startDictation();
    settleEvents();
    ASSERT_EQ(overlays.created, 1);
    EXPECT_TRUE(!window()->windowHandle() || !window()->windowHandle()->isVisible());
    EXPECT_TRUE(overlays.seen.shown);
    EXPECT_EQ(overlays.seen.position, window()->pos());
    EXPECT_EQ(overlays.seen.lastFrame.deviceIndependentSize().toSize(), QSize(112, 56));
    const QPoint middle(overlays.seen.lastFrame.width() / 2, overlays.seen.lastFrame.height() / 2);
    EXPECT_GT(qAlpha(overlays.seen.lastFrame.pixel(middle)), 200) << "the pill is drawn";
    EXPECT_EQ(qAlpha(overlays.seen.lastFrame.pixel(0, 0)), 0) << "its corners stay see-through";

    // The frames follow the pill: the spinner after the release.
    for (int i = 0; i < 50; ++i) {
        audio.feedTone(320, 8000);
        time.advance(0.02);
    }
    overlay->stopDictation();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return overlays.seen.lastFrame.deviceIndependentSize().toSize() == QSize(56, 56); },
        2000));
    const int frames = overlays.seen.frames;
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlays.seen.frames > frames + 2; }, 2000));

    overlay->hideOverlay();
    EXPECT_FALSE(overlays.seen.shown);
    EXPECT_FALSE(window()->isVisible());
}

} // namespace
