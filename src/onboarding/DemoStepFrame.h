#pragma once

#include "core/Scheduler.h"
#include "onboarding/OnboardingStep.h"
#include "ui/Theme.h"

#include <QList>

#include <optional>

class OnboardingButton;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class ShortcutDisplay;

// What the rehearsal steps and the AI step share: a title, numbered instructions with the
// shortcut as a key badge, the demo area, a success line that appears when the step worked, and
// Back and Next (Next only once it worked), with Skip beside Next where the step may be left
// undone.
class DemoStepFrame : public OnboardingStep {
    Q_OBJECT

public:
    bool showsSuccess() const { return showSuccess_; }
    OnboardingButton* backButton() const { return back_; }
    OnboardingButton* nextButton() const { return next_; }
    // Null unless the step may be skipped.
    OnboardingButton* skipButton() const { return skip_; }
    QLabel* successLabel() const { return success_; }

    void applyTheme(const Theme& theme) override;

signals:
    void next();
    void back();

protected:
    DemoStepFrame(const QString& title, const QString& successText, Scheduler scheduler,
                  QWidget* parent);

    void addSubtitle(const QString& text);
    // One instruction row: `before`, then the badge (when `shortcut` is not empty), then `after`.
    void addInstruction(const QString& before, const QString& shortcut = {},
                        const QString& after = {});
    void addNote(const QString& text);
    void setDemoArea(QWidget* area);
    void setShowSuccess(bool show);
    // Offers Skip beside Next: it goes on as Next would, worked or not.
    void addSkipButton();
    // Next works from the start: the step has nothing to be done before going on.
    void enableNextAlways();
    // Runs `task` `delayMs` later unless the step was reset since.
    void later(int delayMs, std::function<void()> task);
    // Forgets the tasks still scheduled.
    void cancelLater() { ++generation_; }

    const Theme* theme() const { return theme_ ? &*theme_ : nullptr; }
    virtual void themeChanged() {}

private:
    Scheduler scheduler_;
    quint64 generation_ = 0;
    bool showSuccess_ = false;
    bool nextAlways_ = false;
    std::optional<Theme> theme_;
    QLabel* title_;
    QVBoxLayout* body_;
    QList<QLabel*> texts_;
    QList<QLabel*> notes_;
    QList<ShortcutDisplay*> badges_;
    QLabel* success_;
    OnboardingButton* back_;
    OnboardingButton* next_;
    OnboardingButton* skip_ = nullptr;
    QHBoxLayout* buttons_;
};
