#pragma once

#include <QString>

// Receives the events of a dictation session, on the main thread.
class DictationManagerDelegate {
public:
    virtual ~DictationManagerDelegate() = default;

    // The microphone is being recorded.
    virtual void dictationDidStartRecording() = 0;
    // The recording ended (released shortcut, time limit or lost microphone).
    virtual void dictationDidStopRecording() = 0;
    // The level of the last 50 ms of sound, from 0 to 1.
    virtual void dictationDidUpdateAudioLevel(double level) = 0;
    virtual void dictationDidTranscribe(const QString& text) = 0;
    // The session ended without a transcript; the message says why, in words for the user.
    virtual void dictationDidFail(const QString& message) = 0;
    // The session ended without a transcript and without a failure worth telling (too short,
    // cancelled).
    virtual void dictationDidCancel() = 0;
    // A new recording started while the previous one was still being transcribed: that
    // transcript will not be delivered, and its recording is kept for a retry. The message says
    // so, in words for the user.
    virtual void dictationDidSetAsidePrevious(const QString& message) = 0;
    // The recording was ended before the shortcut was released (time limit, microphone gone);
    // what was recorded is transcribed.
    virtual void dictationDidStopEarly(const QString& message) = 0;
};
