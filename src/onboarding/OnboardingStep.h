#pragma once

#include <QWidget>

class QKeyEvent;
class Theme;

// One page of the tour. The flow tells it when it is shown and hidden (it holds no resources
// while hidden), hands it the window's key presses and releases while it is shown, and
// repaints it in the current theme.
class OnboardingStep : public QWidget {
    Q_OBJECT

public:
    ~OnboardingStep() override = default;

    virtual void stepShown() {}
    virtual void stepHidden() {}
    // True when the key was a rehearsal key and is used up.
    virtual bool handleRehearsalKey(QKeyEvent* event)
    {
        Q_UNUSED(event);
        return false;
    }
    virtual void applyTheme(const Theme& theme) = 0;

protected:
    explicit OnboardingStep(QWidget* parent = nullptr) : QWidget(parent) {}
};
