#pragma once

#include "onboarding/DemoStepFrame.h"

#include <functional>

class AudioInput;
class MicrophoneLevelProbe;
class MicrophoneVisualizer;
class OnboardingButton;
class QLabel;

// Rehearsal of hold-to-talk: hold Ctrl + Alt + Space (or the button), the meter shows the
// microphone's real level, and a scripted transcript appears word by word. Nothing is recorded or
// sent.
class VoiceDictationDemo final : public DemoStepFrame {
    Q_OBJECT

public:
    static constexpr const char* sampleSentence = "Hello, this is a test of voice dictation.";
    static constexpr int wordIntervalMs = 180;

    VoiceDictationDemo(AudioInput& audio, std::function<QString()> chosenMicrophone,
                       Scheduler scheduler, QWidget* parent = nullptr);

    bool handleRehearsalKey(QKeyEvent* event) override;
    void stepHidden() override;

    bool isRecording() const { return isRecording_; }
    QString transcript() const { return transcript_; }
    OnboardingButton* holdButton() const { return hold_; }
    MicrophoneVisualizer* level() const { return level_; }

    void startRecording();
    void stopRecording();

protected:
    void themeChanged() override;

private:
    void updateRecording();

    MicrophoneLevelProbe* probe_;
    std::function<QString()> chosenMicrophone_;
    MicrophoneVisualizer* level_;
    OnboardingButton* hold_;
    QLabel* transcriptTitle_;
    QLabel* transcriptLabel_;
    bool isRecording_ = false;
    QString transcript_;
    // Words of an earlier take stop arriving once a new take starts.
    quint64 take_ = 0;
};
