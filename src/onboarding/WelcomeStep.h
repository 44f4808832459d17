#pragma once

#include "onboarding/OnboardingStep.h"

#include <functional>

class AccessibilityPermissionMonitor;
class AccessibilityStatus;
class InstructionsView;
class MicrophoneLevelProbe;
class MicrophonePermissionManager;
class MicrophoneVisualizer;
class OnboardingButton;
class PermissionCard;
class AudioInput;
class QLabel;

// The first step: what Quillfen is, and the two permissions it needs. The accessibility card
// follows the desktop's state live and its button switches the desktop's accessibility support
// on; the microphone card opens the chosen microphone and shows its level while the step is
// shown. Continue is enabled once both are granted.
class WelcomeStep final : public OnboardingStep {
    Q_OBJECT

public:
    struct Permissions {
        bool accessibility = false;
        bool microphone = false;
    };

    WelcomeStep(AccessibilityStatus& accessibility, MicrophonePermissionManager& microphone,
                AudioInput& audio, std::function<QString()> chosenMicrophone,
                QWidget* parent = nullptr);
    ~WelcomeStep() override;

    void stepShown() override;
    void stepHidden() override;
    void applyTheme(const Theme& theme) override;

    const Permissions& permissions() const { return permissions_; }
    bool isShowingAccessibilityInstructions() const { return showAccessibilityInstructions_; }
    bool isShowingMicrophoneInstructions() const { return showMicrophoneInstructions_; }
    bool isMeasuringMicrophone() const;

    PermissionCard* accessibilityCard() const { return accessibilityCard_; }
    PermissionCard* microphoneCard() const { return microphoneCard_; }
    MicrophoneVisualizer* microphoneLevel() const { return level_; }
    OnboardingButton* continueButton() const { return continueButton_; }

    // Reads both permissions again (the Manual Check button, the application becoming active).
    void refresh();

signals:
    void next();

private:
    void accessibilityTapped();
    void microphoneTapped();
    void checkMicrophone();
    void accessibilityChanged();
    void updateMicrophoneCard();
    void startLevel();

    AccessibilityPermissionMonitor* monitor_;
    MicrophonePermissionManager& microphone_;
    MicrophoneLevelProbe* probe_;
    std::function<QString()> chosenMicrophone_;
    Permissions permissions_;
    bool shown_ = false;
    bool showAccessibilityInstructions_ = false;
    bool showMicrophoneInstructions_ = false;
    QString requestError_;

    QLabel* icon_;
    QLabel* title_;
    QLabel* subtitle_;
    PermissionCard* accessibilityCard_;
    PermissionCard* microphoneCard_;
    InstructionsView* accessibilityInstructions_;
    InstructionsView* microphoneInstructions_;
    MicrophoneVisualizer* level_;
    OnboardingButton* manualCheck_;
    QLabel* autoDetecting_;
    OnboardingButton* continueButton_;
    QMetaObject::Connection activeConnection_;
    QMetaObject::Connection devicesConnection_;
};
