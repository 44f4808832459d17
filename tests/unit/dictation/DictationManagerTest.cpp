// The dictation session's states, through a fake microphone, a fake transcription service and
// time that moves only when the test says.
#include "DictationTestDoubles.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "dictation/DictationManager.h"
#include "dictation/MicrophoneInputSourceManager.h"
#include "dictation/WavFileWriter.h"
#include "platform/fake/FakeAudioInput.h"
#include "support/LogCapture.h"
#include "support/ManualTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

const AudioInputDevice builtIn{QStringLiteral("alsa_input.pci"), QStringLiteral("Built-in")};
const AudioInputDevice headset{QStringLiteral("alsa_input.usb"), QStringLiteral("Headset")};
constexpr int samplesPerSecond = 16000;

class DictationManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        audio.devices = {builtIn, headset};
        audio.defaultDevice = builtIn;
        microphones = std::make_unique<MicrophoneInputSourceManager>(audio, prefs);
        manager = std::make_unique<DictationManager>(audio, transcription, *microphones, prefs,
                                                     RecordingStore(folder, time.clock()),
                                                     time.clock(), time.scheduler());
        delegate.attach(*manager);
    }

    // Holds the shortcut for `seconds` of a tone, then releases it.
    void record(double seconds, int amplitude = 3277)
    {
        manager->startRecording();
        speak(seconds, amplitude);
        manager->stopRecording();
    }
    void speak(double seconds, int amplitude = 3277)
    {
        const int total = int(seconds * samplesPerSecond);
        for (int done = 0; done < total; done += samplesPerSecond / 50) {
            audio.feedTone(std::min(samplesPerSecond / 50, total - done), amplitude);
            time.advance(0.02);
        }
    }
    // The next turn of the event loop.
    void settle() { time.advance(0); }

    QStringList files() const
    {
        return QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
    }
    QStringList eventsWithoutLevels() const { return delegate.events; }

    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("data/quillfen/recordings"));
    Preferences prefs{dir.filePath(QStringLiteral("quillfen.conf"))};
    ManualTime time;
    FakeAudioInput audio;
    std::unique_ptr<MicrophoneInputSourceManager> microphones;
    FakeTranscriptionService transcription;
    RecordingDelegate delegate;
    std::unique_ptr<DictationManager> manager;
};

TEST_F(DictationManagerTest, RecordsWhileHeldTranscribesOnReleaseAndRemovesTheFile)
{
    LogCapture log;
    manager->startRecording();
    EXPECT_EQ(manager->recordingState(), RecordingState::recording);
    EXPECT_EQ(audio.startedDevices, QStringList{builtIn.deviceID});
    EXPECT_EQ(delegate.events, QStringList{"start"});
    EXPECT_TRUE(log.contains(QStringLiteral("🎤 Recording state changed: idle → processing")));
    EXPECT_TRUE(log.contains(QStringLiteral("🎤 Recording state changed: processing → recording")));

    speak(1.0);
    // Twenty levels per second of sound, from the samples' RMS (a sine peaking at -20 dBFS).
    EXPECT_EQ(delegate.levels.size(), 20);
    EXPECT_NEAR(delegate.levels.last(), 0.2916, 0.01);

    manager->stopRecording();
    EXPECT_EQ(manager->recordingState(), RecordingState::processing);
    EXPECT_EQ(delegate.events, (QStringList{"start", "stop"}));
    EXPECT_EQ(audio.stopCount, 1);
    settle();
    EXPECT_EQ(manager->recordingState(), RecordingState::transcribing);

    ASSERT_EQ(transcription.calls.size(), 1);
    const auto& call = transcription.calls.first();
    EXPECT_EQ(QFileInfo(call.path).absolutePath(), QFileInfo(folder).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(call.path).fileName().startsWith(QStringLiteral("dictation_")));
    EXPECT_EQ(call.options.model, QStringLiteral("whisper-1"));
    EXPECT_EQ(call.options.language, QStringLiteral("en"));
    EXPECT_EQ(call.options.responseFormat, QStringLiteral("verbose_json"));
    EXPECT_EQ(call.options.prompt, std::nullopt);
    EXPECT_EQ(call.options.temperature, std::nullopt);
    // A finished 16 kHz mono WAV with one second of sound.
    EXPECT_EQ(call.fileBytes.size(), 44 + 32000);
    EXPECT_EQ(call.fileBytes.left(44), WavFileWriter::header(32000, 16000, 1));

    transcription.answer(0, QStringLiteral(" Hello there."));
    EXPECT_EQ(manager->recordingState(), RecordingState::idle);
    EXPECT_EQ(delegate.events, (QStringList{"start", "stop", "transcript: Hello there."}));
    EXPECT_TRUE(files().isEmpty());
    EXPECT_FALSE(manager->canRetryLastDictation());
}

// The user's words go with the recording as the model's prompt.
TEST_F(DictationManagerTest, TheVocabularyIsSentAsThePrompt)
{
    prefs.setString(QString::fromLatin1(PreferenceKeys::dictationVocabulary),
                    QStringLiteral("Quillfen\n  Anneliese Okonkwo \n\nQuillfen\n"));
    manager->startRecording();
    speak(1.0);
    manager->stopRecording();
    settle();
    ASSERT_EQ(transcription.calls.size(), 1);
    EXPECT_EQ(transcription.calls.first().options.prompt,
              QStringLiteral("Quillfen, Anneliese Okonkwo"));
}

TEST_F(DictationManagerTest, TooShortAPressSendsNothing)
{
    LogCapture log;
    record(0.1);
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Recording too short, cancelling.")));
    EXPECT_EQ(manager->recordingState(), RecordingState::idle);
    EXPECT_EQ(delegate.events, (QStringList{"start", "stop", "cancel"}));
    settle();
    EXPECT_TRUE(transcription.calls.isEmpty());
    EXPECT_TRUE(files().isEmpty());
    EXPECT_FALSE(audio.isCapturing());

    // Exactly the shortest length counts as long enough.
    delegate.events.clear();
    manager->startRecording();
    time.advance(DictationManager::minimumRecordingSeconds);
    manager->stopRecording();
    settle();
    EXPECT_EQ(transcription.calls.size(), 1);
}

TEST_F(DictationManagerTest, AFolderThatCannotBeMadeFailsTheSetup)
{
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QFile blocker(folder); // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    manager->startRecording();
    EXPECT_EQ(manager->recordingState(), RecordingState::idle);
    ASSERT_EQ(delegate.events.size(), 1);
    EXPECT_TRUE(
        delegate.events.first().startsWith(QStringLiteral("fail:Failed to setup recording: ")))
        << delegate.events.first().toStdString();
    EXPECT_TRUE(audio.startedDevices.isEmpty());
}

TEST_F(DictationManagerTest, AMicrophoneThatDoesNotOpenIsReportedAndLeavesNoFile)
{
    LogCapture log;
    audio.openError = QStringLiteral("Built-in did not open (the device could not be opened)");
    manager->startRecording();
    EXPECT_EQ(manager->recordingState(), RecordingState::idle);
    EXPECT_EQ(delegate.events,
              QStringList{QStringLiteral("fail:") + DictationManager::unavailableMessage});
    EXPECT_TRUE(
        log.contains(QStringLiteral("❌ The microphone did not open: Built-in did not open")));
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(DictationManagerTest, TheChosenMicrophoneIsRecorded)
{
    microphones->setSelectedInputDevice(microphones->availableInputDevices().at(1));
    manager->startRecording();
    EXPECT_EQ(audio.startedDevices, QStringList{headset.deviceID});
}

TEST_F(DictationManagerTest, AFailedWriteEndsTheRecordingAndKeepsWhatWasWritten)
{
    // The file system refuses to let the recording grow beyond 40 kB.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 40000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    manager->startRecording();
    speak(2.0);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(manager->recordingState(), RecordingState::idle);
    ASSERT_EQ(delegate.events.size(), 2);
    EXPECT_TRUE(delegate.events.at(1).startsWith(QStringLiteral("fail:Recording error: ")))
        << delegate.events.at(1).toStdString();
    EXPECT_FALSE(audio.isCapturing());
    EXPECT_EQ(files().size(), 1);
    EXPECT_TRUE(manager->canRetryLastDictation());
    settle();
    EXPECT_TRUE(transcription.calls.isEmpty());
}

TEST_F(DictationManagerTest, AFileGoneOrUnreadableBeforeTheUploadEndsTheSession)
{
    record(1.0);
    ASSERT_EQ(files().size(), 1);
    const QString path = manager->recordingPath();
    QFile::remove(path);
    settle();
    EXPECT_EQ(manager->recordingState(), RecordingState::idle);
    EXPECT_EQ(delegate.events, (QStringList{"start", "stop", "cancel"}));

    delegate.events.clear();
    record(1.0);
    const QString second = manager->recordingPath();
    QFile::remove(second);
    ASSERT_TRUE(QDir().mkdir(second)); // cannot be opened as a file, even by root
    settle();
    EXPECT_EQ(manager->recordingState(), RecordingState::idle);
    ASSERT_EQ(delegate.events.size(), 3);
    EXPECT_TRUE(
        delegate.events.at(2).startsWith(QStringLiteral("fail:Failed to read recording file: ")))
        << delegate.events.at(2).toStdString();
    EXPECT_TRUE(transcription.calls.isEmpty());
    QDir().rmdir(second);
}

TEST_F(DictationManagerTest, AFailedTranscriptionKeepsTheRecordingForARetry)
{
    QSignalSpy retry(manager.get(), &DictationManager::retryAvailabilityChanged);
    record(1.0);
    settle();
    const QString path = transcription.calls.first().path;
    transcription.answer(0, std::nullopt, QStringLiteral("Network error: Connection refused"));

    EXPECT_EQ(manager->recordingState(), RecordingState::idle);
    ASSERT_EQ(delegate.events.size(), 3);
    EXPECT_EQ(delegate.events.at(2),
              QStringLiteral("fail:Transcription failed: Network error: Connection refused. The "
                             "recording is kept: choose \"Retry Last Dictation\" in the Quillfen "
                             "menu to send it again."));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(manager->canRetryLastDictation());
    ASSERT_EQ(retry.count(), 1);
    EXPECT_TRUE(retry.first().first().toBool());

    // Sent again: the same file; once its transcript arrived, it goes.
    manager->retryLastDictation();
    EXPECT_EQ(manager->recordingState(), RecordingState::transcribing);
    ASSERT_EQ(transcription.calls.size(), 2);
    EXPECT_EQ(transcription.calls.at(1).path, path);
    EXPECT_EQ(transcription.calls.at(1).fileBytes, transcription.calls.at(0).fileBytes);
    transcription.answer(1, QStringLiteral("Hello"));
    EXPECT_EQ(delegate.events.last(), QStringLiteral("transcript:Hello"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(manager->canRetryLastDictation());
    EXPECT_EQ(retry.count(), 2);
}

// Cancel in the menu or `quillfen --cancel` while the words are on their way: the request is
// aborted, nothing is delivered (not even if an answer crosses the cancel), and the recording
// stays for a retry.
TEST_F(DictationManagerTest, ACancelledTranscriptionDeliversNothingAndKeepsTheRecording)
{
    EXPECT_FALSE(manager->cancelTranscription()) << "nothing under way";
    record(1.0);
    settle();
    ASSERT_EQ(manager->recordingState(), RecordingState::transcribing);
    const QString path = transcription.calls.first().path;

    EXPECT_TRUE(manager->cancelTranscription());
    EXPECT_EQ(transcription.cancels, 1);
    EXPECT_EQ(manager->recordingState(), RecordingState::idle);
    EXPECT_EQ(delegate.events.last(), QStringLiteral("cancel"));
    transcription.answer(0, QStringLiteral("too late"));
    EXPECT_FALSE(delegate.events.contains(QStringLiteral("transcript:too late")));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(manager->canRetryLastDictation());
    EXPECT_FALSE(manager->cancelTranscription());
}

TEST_F(DictationManagerTest, OnlyTheFiveNewestFailedRecordingsAreKept)
{
    for (int i = 0; i < 7; ++i) {
        record(0.5);
        settle();
        transcription.answer(i, std::nullopt, QStringLiteral("Whisper API Error: busy"));
        time.advance(1);
    }
    const QStringList kept = files();
    ASSERT_EQ(kept.size(), 5);
    EXPECT_EQ(QFileInfo(transcription.calls.at(2).path).fileName(), kept.first());
    EXPECT_EQ(QFileInfo(transcription.calls.at(6).path).fileName(), kept.last());

    // A failed retry keeps its file too (and the count stays at five).
    manager->retryLastDictation();
    transcription.answer(7, std::nullopt, QStringLiteral("Whisper API Error: busy"));
    EXPECT_EQ(files(), kept);
}

TEST_F(DictationManagerTest, ANewPressKeepsTheRecordingUnderWayForARetry)
{
    QSignalSpy retry(manager.get(), &DictationManager::retryAvailabilityChanged);
    record(1.0);
    settle();
    const QString oldPath = transcription.calls.first().path;
    const QByteArray oldBytes = transcription.calls.first().fileBytes;
    delegate.events.clear();

    // Pressed again while the first words are still uploading.
    manager->startRecording();
    EXPECT_EQ(manager->recordingState(), RecordingState::recording);
    EXPECT_EQ(
        delegate.events,
        (QStringList{QStringLiteral("setAside:") + DictationManager::setAsideMessage, "start"}));
    EXPECT_TRUE(QFile::exists(oldPath)) << "the upload under way still reads it";
    EXPECT_TRUE(manager->canRetryLastDictation());
    ASSERT_EQ(retry.count(), 1);
    speak(1.0);
    manager->stopRecording();
    settle();
    ASSERT_EQ(transcription.calls.size(), 2);
    const QString newPath = transcription.calls.at(1).path;
    EXPECT_NE(newPath, oldPath);

    // The old answer arrives late: it is not delivered, and neither file is touched.
    transcription.answer(0, QStringLiteral("old words"));
    EXPECT_EQ(delegate.events.size(), 3);
    EXPECT_EQ(manager->recordingState(), RecordingState::transcribing);
    EXPECT_TRUE(QFile::exists(oldPath));
    EXPECT_TRUE(QFile::exists(newPath));

    transcription.answer(1, QStringLiteral("new words"));
    EXPECT_EQ(delegate.events.last(), QStringLiteral("transcript:new words"));
    EXPECT_FALSE(QFile::exists(newPath));
    EXPECT_EQ(files(), QStringList{QFileInfo(oldPath).fileName()});
    EXPECT_TRUE(manager->canRetryLastDictation());

    // The retry sends the older recording as it was made, and removes it once it is in.
    manager->retryLastDictation();
    ASSERT_EQ(transcription.calls.size(), 3);
    EXPECT_EQ(transcription.calls.at(2).path, oldPath);
    EXPECT_EQ(transcription.calls.at(2).fileBytes, oldBytes);
    transcription.answer(2, QStringLiteral("old words"));
    EXPECT_EQ(delegate.events.last(), QStringLiteral("transcript:old words"));
    EXPECT_TRUE(files().isEmpty());
    EXPECT_FALSE(manager->canRetryLastDictation());
}

TEST_F(DictationManagerTest, RecordingsSetAsideObeyTheNewestFiveRule)
{
    // Seven presses, each during the previous one's upload; then a retry under way is set aside
    // too. Only the five newest set-aside recordings stay, plus the one being made.
    QStringList paths;
    for (int i = 0; i < 7; ++i) {
        record(0.5);
        settle();
        paths << transcription.calls.last().path;
        time.advance(1);
    }
    EXPECT_EQ(files().size(), 6);
    QStringList newestFive;
    for (int i = 1; i < 6; ++i)
        newestFive << QFileInfo(paths.at(i)).fileName();
    EXPECT_FALSE(QFile::exists(paths.at(0)));

    // The last one fails: it joins the kept ones and the oldest of them goes.
    transcription.answer(6, std::nullopt, QStringLiteral("Whisper API Error: busy"));
    newestFive.removeFirst();
    newestFive << QFileInfo(paths.at(6)).fileName();
    EXPECT_EQ(files(), newestFive);

    // A retry interrupted by a new press keeps the file it was sending.
    delegate.events.clear();
    manager->retryLastDictation();
    EXPECT_EQ(transcription.calls.last().path, paths.at(6));
    manager->startRecording();
    EXPECT_EQ(delegate.events.first(),
              QStringLiteral("setAside:") + DictationManager::setAsideMessage);
    EXPECT_TRUE(QFile::exists(paths.at(6)));
    manager->cancelRecording();
    EXPECT_EQ(files(), newestFive);
}

TEST_F(DictationManagerTest, PressesAndReleasesOutOfTurnChangeNothing)
{
    LogCapture log;
    manager->stopRecording(); // idle
    EXPECT_TRUE(delegate.events.isEmpty());

    manager->startRecording();
    manager->startRecording(); // recording
    EXPECT_TRUE(
        log.contains(QStringLiteral("⚠️ Cannot start recording - current state: recording")));
    EXPECT_EQ(audio.startedDevices.size(), 1);
    speak(0.5);
    manager->stopRecording();
    manager->startRecording(); // processing
    EXPECT_TRUE(
        log.contains(QStringLiteral("⚠️ Cannot start recording - current state: processing")));
    EXPECT_EQ(manager->recordingState(), RecordingState::processing);
    manager->stopRecording();
    EXPECT_EQ(delegate.events, (QStringList{"start", "stop"}));
    settle();
    manager->stopRecording(); // transcribing
    EXPECT_EQ(manager->recordingState(), RecordingState::transcribing);
    EXPECT_EQ(delegate.events, (QStringList{"start", "stop"}));
}

TEST_F(DictationManagerTest, AnEmptyTranscriptIsATranscript)
{
    record(0.5);
    settle();
    transcription.answer(0, QString());
    EXPECT_EQ(delegate.events.last(), QStringLiteral("transcript:"));
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(DictationManagerTest, TwelveMinutesEndTheRecordingAndItIsTranscribed)
{
    manager->startRecording();
    const QByteArray second(2 * samplesPerSecond, '\x10');
    for (int i = 0; i < DictationManager::maximumRecordingSeconds; ++i)
        audio.feed(second);

    EXPECT_EQ(manager->recordingState(), RecordingState::processing);
    EXPECT_FALSE(audio.isCapturing());
    ASSERT_EQ(delegate.events.size(), 3);
    EXPECT_EQ(delegate.events.at(1), QStringLiteral("stop"));
    EXPECT_TRUE(delegate.events.at(2).startsWith(
        QStringLiteral("early:Dictation stopped after 12 minutes")));
    manager->stopRecording(); // the release that follows changes nothing
    settle();
    ASSERT_EQ(transcription.calls.size(), 1);
    EXPECT_EQ(QFileInfo(transcription.calls.first().path).size(), 44 + 720 * 2 * samplesPerSecond);
}

TEST_F(DictationManagerTest, AMicrophoneThatGoesAwayEndsTheRecordingAndItIsTranscribed)
{
    manager->startRecording();
    speak(1.5);
    audio.failDevice(QStringLiteral("Headset was disconnected"));
    EXPECT_EQ(manager->recordingState(), RecordingState::processing);
    EXPECT_EQ(delegate.events,
              (QStringList{"start", "stop",
                           "early:The microphone stopped (Headset was disconnected). What was "
                           "recorded is being transcribed."}));
    settle();
    ASSERT_EQ(transcription.calls.size(), 1);
    EXPECT_EQ(transcription.calls.first().fileBytes.size(), 44 + 48000);
}

TEST_F(DictationManagerTest, CancelDropsTheSessionAndItsFile)
{
    manager->startRecording();
    speak(1.0);
    manager->cancelRecording();
    EXPECT_EQ(manager->recordingState(), RecordingState::idle);
    EXPECT_EQ(delegate.events, (QStringList{"start", "cancel"}));
    EXPECT_TRUE(files().isEmpty());
    settle();
    EXPECT_TRUE(transcription.calls.isEmpty());
}

TEST_F(DictationManagerTest, QuittingKeepsAnUnfinishedRecording)
{
    manager->startRecording();
    speak(1.0);
    manager->shutDown();
    ASSERT_EQ(files().size(), 1);
    QFile file(QDir(folder).filePath(files().first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(44), WavFileWriter::header(32000, 16000, 1));
    EXPECT_TRUE(manager->canRetryLastDictation());
}

TEST_F(DictationManagerTest, TheLanguageComesFromThePreferences)
{
    const QString key = QString::fromLatin1(PreferenceKeys::defaultLanguage);
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, QStringLiteral("en")},
        {QStringLiteral("Scottish Gaelic"), QStringLiteral("gd")},
        {QStringLiteral("english"), QStringLiteral("en")},
        {QStringLiteral("Japanese"), QStringLiteral("ja")},
    };
    for (const auto& [name, code] : cases) {
        if (name)
            prefs.setString(key, *name);
        else
            prefs.remove(key);
        record(0.5);
        settle();
        EXPECT_EQ(transcription.calls.last().options.language, code);
        transcription.answer(int(transcription.calls.size()) - 1, QStringLiteral("ok"));
    }
}

} // namespace
