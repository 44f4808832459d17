#pragma once

#include "core/Scheduler.h"
#include "onboarding/OnboardingStep.h"
#include "ui/Theme.h"

#include <QList>

#include <optional>

class ConfettiView;
class OnboardingButton;
class QCheckBox;
class QLabel;

// The last step: what the user has learned, ticked off one after the other, the choice not to
// see the tour again, and Get Started.
class CompletionStep final : public OnboardingStep {
    Q_OBJECT

public:
    static constexpr int featureCount = 4;

    explicit CompletionStep(Scheduler scheduler, QWidget* parent = nullptr);

    void stepShown() override;
    void stepHidden() override;
    void applyTheme(const Theme& theme) override;

    bool isChecked(int feature) const { return checklistStates_.value(feature); }
    QCheckBox* dontShowAgain() const { return dontShowAgain_; }
    OnboardingButton* getStartedButton() const { return getStarted_; }
    ConfettiView* confetti() const { return confetti_; }

signals:
    void finish();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateRow(int feature);

    Scheduler scheduler_;
    quint64 generation_ = 0;
    std::optional<Theme> theme_;
    QList<bool> checklistStates_;
    QLabel* symbol_;
    QLabel* title_;
    QLabel* learned_;
    QList<QLabel*> checks_;
    QList<QLabel*> features_;
    QCheckBox* dontShowAgain_;
    OnboardingButton* getStarted_;
    ConfettiView* confetti_;
};
