#pragma once

#include "hotkeys/DesktopBindingGuide.h"
#include "onboarding/DemoStepFrame.h"

class BindingLinesView;

// The step that takes the rehearsals' place on a desktop that binds keys in its own
// configuration: there the desktop takes the shortcut keys before any window sees them, so the
// user is shown the lines that bind them to Quillfen, a Copy button, where to paste them and how
// the desktop reads them again. Next works at once: the user may paste them later.
class DesktopBindingsStep final : public DemoStepFrame {
    Q_OBJECT

public:
    DesktopBindingsStep(DesktopBindingGuide guide, Scheduler scheduler, QWidget* parent = nullptr);

    BindingLinesView* linesView() const { return lines_; }

    // The lines are read again each time the step shows: the shortcuts may have changed.
    void stepShown() override;

protected:
    void themeChanged() override;

private:
    DesktopBindingGuide guide_;
    BindingLinesView* lines_;
};
