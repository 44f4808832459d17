#pragma once

#include <QString>

// Where a dictation session stands.
enum class RecordingState {
    idle,         // nothing under way
    recording,    // the microphone is being recorded
    processing,   // the recording is being prepared, or has ended and its file is being finished
    transcribing, // the file is with the transcription service
};

inline QString toString(RecordingState state)
{
    switch (state) {
    case RecordingState::idle:
        return QStringLiteral("idle");
    case RecordingState::recording:
        return QStringLiteral("recording");
    case RecordingState::processing:
        return QStringLiteral("processing");
    case RecordingState::transcribing:
        return QStringLiteral("transcribing");
    }
    return QStringLiteral("unknown");
}
