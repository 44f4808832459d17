#include "dictation/DictationManager.h"

#include "ai/APIKeyProvider.h"
#include "ai/TranscriptionService.h"
#include "core/LanguageTable.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "dictation/DictationLog.h"
#include "dictation/DictationVocabulary.h"
#include "dictation/MicrophoneInputSourceManager.h"
#include "platform/AudioInput.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace {
constexpr qint64 maximumRecordingBytes = qint64(DictationManager::maximumRecordingSeconds) *
                                         AudioInput::sampleRate * AudioInput::bytesPerSample;
} // namespace

DictationManager::DictationManager(AudioInput& audio, TranscriptionService& transcription,
                                   MicrophoneInputSourceManager& microphones,
                                   Preferences& preferences, RecordingStore store, Clock clock,
                                   Scheduler scheduler, QObject* parent)
    : QObject(parent), audio_(audio), transcription_(transcription), microphones_(microphones),
      preferences_(preferences), store_(std::move(store)), clock_(std::move(clock)),
      scheduler_(scheduler ? std::move(scheduler) : qtScheduler(this)),
      meter_(AudioInput::sampleRate)
{
    connect(&audio_, &AudioInput::samplesCaptured, this, &DictationManager::samplesCaptured);
    connect(&audio_, &AudioInput::captureFailed, this, &DictationManager::captureFailed);
    retryAvailable_ = !keptRecordings().isEmpty();
}

DictationManager::~DictationManager()
{
    if (state_ != RecordingState::idle)
        shutDown();
}

void DictationManager::setState(RecordingState state)
{
    qCInfo(lcDictation).noquote() << "🎤 Recording state changed: " + toString(state_) + " → " +
                                         toString(state);
    state_ = state;
    emit recordingStateChanged(state);
}

QString DictationManager::languageName() const
{
    return preferences_.stringForKey(QString::fromLatin1(PreferenceKeys::defaultLanguage))
        .value_or(QString::fromLatin1(PreferenceDefaults::defaultLanguage));
}

QString DictationManager::languageCode() const
{
    const QString name = languageName();
    const QString code = LanguageTable::languageCode(name);
    qCInfo(lcDictation).noquote() << "🗣️ Language mapping: '" + name + "' -> '" + code + "'";
    return code;
}

void DictationManager::startRecording()
{
    if (state_ == RecordingState::transcribing) {
        // The user speaks again before the last words came back. Only the newest dictation is
        // pasted, so two transcripts never race for the focused window: the older one's answer
        // is dropped when it arrives, and its recording stays for "Retry Last Dictation".
        qCInfo(lcDictation) << "🔄 Setting the transcription under way aside for a new recording";
        ++session_;
        setState(RecordingState::idle);
        keepRecording();
        emit dictationDidSetAsidePrevious(QString::fromLatin1(setAsideMessage));
    }
    if (state_ != RecordingState::idle) {
        qCWarning(lcDictation).noquote()
            << "⚠️ Cannot start recording - current state: " + toString(state_);
        return;
    }
    qCInfo(lcDictation) << "🎤 Preparing dictation recording...";
    ++session_;
    sessionIsRetry_ = false;
    setState(RecordingState::processing);
    prepareRecorder();
}

void DictationManager::prepareRecorder()
{
    QString error;
    const QString path = store_.prepareDirectory(&error) ? store_.newRecordingPath() : QString();
    if (path.isEmpty() || !writer_.open(path, &error)) {
        qCWarning(lcDictation).noquote() << "❌ Failed to setup recording: " + error;
        if (!path.isEmpty())
            store_.remove(path);
        setState(RecordingState::idle);
        emit dictationDidFail(QStringLiteral("Failed to setup recording: ") + error);
        return;
    }
    recordingPath_ = path;

    std::optional<AVAudioDevice> device = microphones_.selectedInputDevice();
    if (!device)
        device = microphones_.defaultInputDevice();
    if (device)
        qCInfo(lcDictation).noquote() << "🎤 Using selected microphone: " + device->name;

    if (!audio_.start(device ? device->deviceID : QString(), &error)) {
        qCWarning(lcDictation).noquote() << "❌ The microphone did not open: " + error;
        writer_.discard();
        cleanupRecording();
        setState(RecordingState::idle);
        emit dictationDidFail(QString::fromLatin1(unavailableMessage));
        return;
    }

    meter_.reset();
    finishing_ = false;
    finalWriteError_.clear();
    setState(RecordingState::recording);
    recordingStartTime_ = clock_();
    emit dictationDidStartRecording();
}

void DictationManager::samplesCaptured(const QByteArray& pcm)
{
    if (state_ != RecordingState::recording)
        return;
    QString error;
    if (!writer_.write(pcm, &error)) {
        if (finishing_)
            finalWriteError_ = error;
        else
            recordingError(error);
        return;
    }
    for (const double level : meter_.feed(pcm)) {
        emit dictationDidUpdateAudioLevel(level);
    }
    if (!finishing_ && state_ == RecordingState::recording &&
        writer_.dataBytes() >= maximumRecordingBytes) {
        qCInfo(lcDictation) << "⏱️ The recording reached its longest length; stopping it";
        finishRecording(StopReason::timeLimit);
    }
}

void DictationManager::captureFailed(const QString& reason)
{
    if (state_ != RecordingState::recording)
        return;
    qCWarning(lcDictation).noquote()
        << "🎤 The microphone stopped (" + reason + "); transcribing what was recorded";
    finishRecording(StopReason::microphoneLost, reason);
}

void DictationManager::recordingError(const QString& reason)
{
    qCWarning(lcDictation).noquote() << "❌ Recording error: " + reason;
    setState(RecordingState::processing); // later samples are not written
    audio_.stop();
    writer_.finish(nullptr);
    setState(RecordingState::idle);
    keepRecording();
    emit dictationDidFail(QStringLiteral("Recording error: ") + reason);
}

void DictationManager::stopRecording()
{
    if (state_ != RecordingState::recording)
        return;
    finishRecording(StopReason::released);
}

void DictationManager::finishRecording(StopReason reason, const QString& detail)
{
    // The samples still on their way arrive during stop() and are written.
    finishing_ = true;
    audio_.stop();
    finishing_ = false;

    const double elapsed = recordingStartTime_ ? clock_() - *recordingStartTime_ : 0;
    // The clock's rounding must not turn exactly the shortest length into a shorter one.
    if (reason != StopReason::timeLimit && elapsed + 1e-9 < minimumRecordingSeconds) {
        qCWarning(lcDictation) << "⚠️ Recording too short, cancelling.";
        writer_.discard();
        setState(RecordingState::idle);
        ++session_;
        cleanupRecording();
        emit dictationDidStopRecording();
        emit dictationDidCancel();
        return;
    }

    QString error = finalWriteError_;
    if (!writer_.finish(error.isEmpty() ? &error : nullptr) || !error.isEmpty()) {
        qCWarning(lcDictation).noquote() << "❌ Recording error: " + error;
        setState(RecordingState::idle);
        ++session_;
        keepRecording();
        emit dictationDidStopRecording();
        emit dictationDidFail(QStringLiteral("Recording error: ") + error);
        return;
    }

    qCInfo(lcDictation).noquote() << QStringLiteral("🎤 Recorded %1 seconds")
                                         .arg(double(writer_.dataBytes()) /
                                                  (AudioInput::sampleRate *
                                                   AudioInput::bytesPerSample),
                                              0, 'f', 1);
    setState(RecordingState::processing);
    emit dictationDidStopRecording();
    if (reason == StopReason::timeLimit)
        emit dictationDidStopEarly(
            QStringLiteral("Dictation stopped after %1 minutes, the longest recording that "
                           "can be sent. What was recorded is being transcribed.")
                .arg(maximumRecordingSeconds / 60));
    else if (reason == StopReason::microphoneLost)
        emit dictationDidStopEarly(QStringLiteral("The microphone stopped (%1). What "
                                                  "was recorded is being transcribed.")
                                       .arg(detail));

    // Like a recorder that reports its end a moment later: the file is picked up in the next
    // turn of the event loop.
    const quint64 session = session_;
    QPointer<DictationManager> self(this);
    scheduler_(0, [self, session] {
        if (self && self->session_ == session && self->state_ == RecordingState::processing)
            self->transcribeRecording();
    });
}

void DictationManager::transcribeRecording()
{
    if (recordingPath_.isEmpty()) {
        setState(RecordingState::idle);
        emit dictationDidCancel();
        return;
    }
    const QString path = recordingPath_;
    if (!QFileInfo::exists(path)) {
        qCWarning(lcDictation).noquote()
            << "❌ The recording file is gone: " + QFileInfo(path).fileName();
        recordingPath_.clear();
        recordingStartTime_.reset();
        setState(RecordingState::idle);
        announceRetryAvailability();
        emit dictationDidCancel();
        return;
    }
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) {
        const QString reason = probe.errorString();
        qCWarning(lcDictation).noquote() << "❌ Failed to read recording file: " + reason;
        setState(RecordingState::idle);
        keepRecording();
        emit dictationDidFail(QStringLiteral("Failed to read recording file: ") + reason);
        return;
    }
    probe.close();

    setState(RecordingState::transcribing);
    const QString code = languageCode();
    qCInfo(lcDictation).noquote() << "🎤 Starting transcription with language: '" + languageName() +
                                         "' (code: '" + code + "')";

    TranscriptionOptions options;
    options.model = transcription_.transcriptionModel();
    options.language = code;
    options.responseFormat = QString::fromLatin1(TranscriptionOptions::verboseJsonFormat);
    // The user's words, so that they come out spelled their way.
    const DictationVocabulary::Prompt vocabulary = DictationVocabulary::prompt(
        preferences_.stringForKey(QString::fromLatin1(PreferenceKeys::dictationVocabulary))
            .value_or(QString()));
    if (!vocabulary.text.isEmpty()) {
        options.prompt = vocabulary.text;
        qCInfo(lcDictation).noquote()
            << "📖 Sending" << vocabulary.wordsSent << "of" << vocabulary.wordsTotal
            << "vocabulary entries with the recording";
    }

    const quint64 session = session_;
    QPointer<DictationManager> self(this);
    transcription_.transcribeAudio(path, options, [self, session](std::optional<QString> text) {
        if (!self)
            return;
        if (self->session_ != session) {
            qCInfo(lcDictation) << "ℹ️ Dropping the result of an "
                                   "abandoned transcription";
            return;
        }
        self->transcriptionFinished(text);
    });
}

void DictationManager::transcriptionFinished(const std::optional<QString>& text)
{
    ++session_;
    setState(RecordingState::idle);
    if (text) {
        qCInfo(lcDictation) << "✅ Transcript received";
        emit dictationDidTranscribe(*text);
        sessionIsRetry_ = false; // the transcript is in: the kept file has served its purpose
        cleanupRecording();
        announceRetryAvailability();
        return;
    }
    const QString reason = transcription_.errorMessage().value_or(
        QStringLiteral("the transcription service gave no transcript"));
    qCWarning(lcDictation).noquote() << "❌ Transcription failed: " + reason;
    keepRecording();
    emit dictationDidFail(
        QStringLiteral("Transcription failed: %1. The recording is kept: choose \"Retry Last "
                       "Dictation\" in the Quillfen menu to send it again.")
            .arg(reason));
}

bool DictationManager::cancelTranscription()
{
    if (state_ != RecordingState::transcribing)
        return false;
    qCInfo(lcDictation) << "🛑 Transcription cancelled; the recording is kept";
    ++session_; // whatever still comes back is dropped
    transcription_.cancelRequests();
    setState(RecordingState::idle);
    keepRecording();
    emit dictationDidCancel();
    return true;
}

void DictationManager::cancelRecording()
{
    if (state_ == RecordingState::idle)
        return;
    qCInfo(lcDictation) << "🛑 Dictation cancelled";
    if (state_ == RecordingState::recording) {
        setState(RecordingState::processing); // later samples are not written
        audio_.stop();
        writer_.discard();
    }
    ++session_;
    setState(RecordingState::idle);
    cleanupRecording();
    announceRetryAvailability();
    emit dictationDidCancel();
}

void DictationManager::shutDown()
{
    if (state_ == RecordingState::idle)
        return;
    if (state_ == RecordingState::recording) {
        finishing_ = true;
        audio_.stop();
        finishing_ = false;
        writer_.finish(nullptr);
    }
    qCInfo(lcDictation) << "💾 Keeping the unfinished dictation, to be sent again later";
    ++session_;
    state_ = RecordingState::idle;
    keepRecording();
}

void DictationManager::cleanupRecording()
{
    if (!recordingPath_.isEmpty() && !sessionIsRetry_)
        store_.remove(recordingPath_);
    recordingPath_.clear();
    recordingStartTime_.reset();
    sessionIsRetry_ = false;
}

void DictationManager::keepRecording()
{
    if (!recordingPath_.isEmpty()) {
        qCInfo(lcDictation).noquote()
            << "💾 Keeping the recording " + QFileInfo(recordingPath_).fileName();
        recordingPath_.clear();
        store_.prune();
    }
    recordingStartTime_.reset();
    sessionIsRetry_ = false;
    announceRetryAvailability();
}

QStringList DictationManager::keptRecordings() const
{
    QStringList kept = store_.recordings();
    if (state_ != RecordingState::idle && !sessionIsRetry_)
        kept.removeAll(recordingPath_);
    return kept;
}

bool DictationManager::canRetryLastDictation() const
{
    return retryAvailable_;
}

void DictationManager::announceRetryAvailability()
{
    const bool available = !keptRecordings().isEmpty();
    if (available == retryAvailable_)
        return;
    retryAvailable_ = available;
    emit retryAvailabilityChanged(available);
}

void DictationManager::retryLastDictation()
{
    if (state_ != RecordingState::idle) {
        qCWarning(lcDictation).noquote()
            << "⚠️ Cannot retry the last dictation - current state: " + toString(state_);
        return;
    }
    const QStringList kept = keptRecordings();
    if (kept.isEmpty()) {
        qCInfo(lcDictation) << "ℹ️ No kept recording to send again";
        return;
    }
    const QString path = kept.first();
    QString error;
    if (!WavFileWriter::repairHeader(path, &error))
        qCWarning(lcDictation).noquote() << "⚠️ The kept recording looks damaged: " + error;
    qCInfo(lcDictation).noquote() << "🔄 Sending the recording " + QFileInfo(path).fileName() +
                                         " again";
    ++session_;
    recordingPath_ = path;
    sessionIsRetry_ = true;
    setState(RecordingState::processing);
    transcribeRecording();
}
