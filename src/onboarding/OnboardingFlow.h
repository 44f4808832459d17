#pragma once

#include "ui/Theme.h"

#include "core/Scheduler.h"
#include "hotkeys/DesktopBindingGuide.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class AIConnectionStep;
class APIKeyProvider;
class AccessibilityStatus;
class AudioInput;
class CommandPaletteDemo;
class CompletionStep;
class CredentialStore;
class DesktopBindingsStep;
class MicrophonePermissionManager;
class OnboardingStep;
class Preferences;
class ProgressBar;
class QScrollArea;
class QVBoxLayout;
class TextCorrectionDemo;
class VoiceDictationDemo;
class WelcomeStep;

// The tour: permissions, connecting to the AI service (only while no API key is usable), three
// shortcut rehearsals, a summary. On a desktop that binds keys in its own configuration one step
// with the lines to paste takes the rehearsals' place (the desktop takes the keys before this
// window could see them). Progress dots on top, one step at a time below. While the flow's
// window is shown the current step hears the window's key presses and releases first (the
// rehearsals catch their shortcuts there; the global shortcuts are off while the tour is open).
// Finishing remembers that the tour is done unless the user unticked that, then calls onCompleted.
class OnboardingFlow final : public QWidget {
    Q_OBJECT

public:
    // What the tour works with. An empty scheduler means Qt timers.
    struct Services {
        Preferences* preferences = nullptr;
        AccessibilityStatus* accessibility = nullptr;
        MicrophonePermissionManager* microphone = nullptr;
        AudioInput* audio = nullptr;
        // Null: the tour does not offer to connect to the AI service.
        APIKeyProvider* keys = nullptr;
        // Null: no keyring (the AI step says so).
        CredentialStore* credentials = nullptr;
        // The device id of the microphone chosen in the settings (empty: the default one).
        std::function<QString()> chosenMicrophone;
        // Active: the desktop binds the shortcut keys itself.
        DesktopBindingGuide bindings;
        // What the desktop asks of the user before the shortcuts work (shown with the first
        // rehearsal); empty where it asks nothing.
        QString shortcutsNote;
        Scheduler scheduler;
    };

    explicit OnboardingFlow(Services services, QWidget* parent = nullptr);
    ~OnboardingFlow() override;

    // How many steps the tour has: five, six with the AI step; three or four on a desktop that
    // binds keys itself.
    int stepCount() const { return int(steps_.size()); }
    int currentStep() const { return currentStep_; }
    void setCurrentStep(int step);
    void next();
    void back();
    void finish();

    std::function<void()> onCompleted;

    ProgressBar* progressBar() const { return progress_; }
    OnboardingStep* step(int index) const { return steps_.value(index); }
    OnboardingStep* currentStepView() const { return step(currentStep_); }
    WelcomeStep* welcomeStep() const { return welcome_; }
    // The AI step, once the key check found no usable key; null otherwise.
    AIConnectionStep* aiConnectionStep() const { return aiConnection_; }
    // The rehearsals; null on a desktop that binds keys itself, which has the bindings step.
    TextCorrectionDemo* textCorrectionDemo() const { return correction_; }
    CommandPaletteDemo* commandPaletteDemo() const { return palette_; }
    VoiceDictationDemo* voiceDictationDemo() const { return dictation_; }
    DesktopBindingsStep* desktopBindingsStep() const { return bindings_; }
    CompletionStep* completionStep() const { return completion_; }

signals:
    void currentStepChanged(int step);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyTheme();
    // Asks whether a key is usable and adds the AI step after the welcome when none is.
    void checkAPIKey();
    void addAIConnectionStep();

    Services services_;
    Theme theme_;
    int currentStep_ = 0;
    bool listening_ = false;
    bool applyingTheme_ = false;
    ProgressBar* progress_;
    QScrollArea* scroll_;
    QWidget* stack_;
    QVBoxLayout* stackLayout_;
    QList<OnboardingStep*> steps_;
    WelcomeStep* welcome_;
    AIConnectionStep* aiConnection_ = nullptr;
    TextCorrectionDemo* correction_ = nullptr;
    CommandPaletteDemo* palette_ = nullptr;
    VoiceDictationDemo* dictation_ = nullptr;
    DesktopBindingsStep* bindings_ = nullptr;
    CompletionStep* completion_;
};
