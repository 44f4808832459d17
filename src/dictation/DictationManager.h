#pragma once

#include "core/Clock.h"
#include "core/Scheduler.h"
#include "dictation/AudioLevelMeter.h"
#include "dictation/RecordingState.h"
#include "dictation/RecordingStore.h"
#include "dictation/WavFileWriter.h"

#include <QObject>
#include <QString>

#include <optional>

class AudioInput;
class MicrophoneInputSourceManager;
class Preferences;
class TranscriptionService;

// One spoken dictation from the first sound to the transcript: records the chosen microphone
// into a WAV file (16 kHz, mono, 16-bit) while the shortcut is held, meters the level for the
// waveform, and on release sends the file to the transcription service in the user's language
// and hands the text to its delegate. It draws nothing and inserts nothing. Main thread only.
//
// A recording ends at the release, after maximumRecordingSeconds, or when the microphone goes
// away; what was recorded is transcribed in every case. A recording is deleted once its
// transcript arrived; one whose transcription failed, or was set aside by a new recording before
// its transcript arrived, is kept (the newest RecordingStore::keptLimit of them) and can be sent
// again with retryLastDictation().
class DictationManager final : public QObject {
    Q_OBJECT

public:
    static constexpr double minimumRecordingSeconds = 0.2;
    // 16 kHz 16-bit mono: 23 MB, below the 25 MB a transcription upload may have.
    static constexpr int maximumRecordingSeconds = 12 * 60;
    static constexpr const char* unavailableMessage =
        "Dictation unavailable. Please check API key and microphone permissions.";
    static constexpr const char* setAsideMessage =
        "The previous dictation was not pasted: a new one started before its transcript "
        "arrived. Its recording is kept: choose \"Retry Last Dictation\" in the Quillfen menu "
        "to send it.";

    DictationManager(AudioInput& audio, TranscriptionService& transcription,
                     MicrophoneInputSourceManager& microphones, Preferences& preferences,
                     RecordingStore store, Clock clock, Scheduler scheduler,
                     QObject* parent = nullptr);
    ~DictationManager() override;

    RecordingState recordingState() const { return state_; }
    // The file of the session under way, empty when there is none.
    QString recordingPath() const { return recordingPath_; }

    // Starts a recording; refused (logged) while one is recorded or prepared. A transcription
    // still under way is set aside: its result will not be delivered, its recording is kept for
    // a retry and the listeners are told.
    void startRecording();
    // Ends the recording and transcribes it; nothing unless recording.
    void stopRecording();
    // Ends the session under way without a transcript and removes its recording.
    void cancelRecording();
    // The user stops the transcription under way (Cancel in the menu, `quillfen --cancel`): the
    // request is aborted, nothing is delivered, and the recording is kept for a retry. False
    // when no transcription was under way.
    bool cancelTranscription();
    // The application quits: a recording is finished and kept, so it can be sent later.
    void shutDown();

    // A kept recording (of a failed transcription) exists and nothing is under way.
    bool canRetryLastDictation() const;
    // Sends the newest kept recording again.
    void retryLastDictation();
    const RecordingStore& store() const { return store_; }

    // The transcription language as the preferences name it ("English" when they do not), and
    // its code.
    QString languageName() const;
    QString languageCode() const;

signals:
    // The events of a session, in order.
    // The microphone is being recorded.
    void dictationDidStartRecording();
    // The recording ended (released shortcut, time limit or lost microphone).
    void dictationDidStopRecording();
    // The level of the last 50 ms of sound, from 0 to 1.
    void dictationDidUpdateAudioLevel(double level);
    void dictationDidTranscribe(const QString& text);
    // The session ended without a transcript; the message says why, in words for the user.
    void dictationDidFail(const QString& message);
    // The session ended without a transcript and without a failure worth telling (too short,
    // cancelled).
    void dictationDidCancel();
    // A new recording started while the previous one was still being transcribed: that
    // transcript will not be delivered, and its recording is kept for a retry. The message says
    // so, in words for the user.
    void dictationDidSetAsidePrevious(const QString& message);
    // The recording was ended before the shortcut was released (time limit, microphone gone);
    // what was recorded is transcribed.
    void dictationDidStopEarly(const QString& message);

    void recordingStateChanged(RecordingState state);
    // Whether retryLastDictation() has something to send changed.
    void retryAvailabilityChanged(bool available);

private:
    enum class StopReason { released, timeLimit, microphoneLost };

    void setState(RecordingState state);
    void prepareRecorder();
    void samplesCaptured(const QByteArray& pcm);
    void captureFailed(const QString& reason);
    void finishRecording(StopReason reason, const QString& detail = {});
    void recordingError(const QString& reason);
    void transcribeRecording();
    void transcriptionFinished(const std::optional<QString>& text);
    // Removes the current recording (unless it is a kept one being retried) and forgets it.
    void cleanupRecording();
    // Keeps the current recording for a retry and forgets it.
    void keepRecording();
    // The kept recordings, newest first (the one being recorded is not among them).
    QStringList keptRecordings() const;
    void announceRetryAvailability();

    AudioInput& audio_;
    TranscriptionService& transcription_;
    MicrophoneInputSourceManager& microphones_;
    Preferences& preferences_;
    RecordingStore store_;
    Clock clock_;
    Scheduler scheduler_;

    RecordingState state_ = RecordingState::idle;
    QString recordingPath_;
    std::optional<double> recordingStartTime_;
    WavFileWriter writer_;
    AudioLevelMeter meter_;
    bool finishing_ = false;
    // A write that failed while the last samples came in, at the end of a recording.
    QString finalWriteError_;
    // The session sends a kept recording again: the file stays unless the transcript arrives.
    bool sessionIsRetry_ = false;
    // Moves on whenever a session ends or is abandoned; late callbacks of an earlier one see it.
    quint64 session_ = 0;
    bool retryAvailable_ = false;
};
