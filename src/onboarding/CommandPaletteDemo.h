#pragma once

#include "onboarding/DemoStepFrame.h"

class CommandPalettePreview;
class QLabel;

// Rehearsal of the palette shortcut: Alt + J shows a picture of the palette.
class CommandPaletteDemo final : public DemoStepFrame {
    Q_OBJECT

public:
    explicit CommandPaletteDemo(Scheduler scheduler, QWidget* parent = nullptr);

    bool handleRehearsalKey(QKeyEvent* event) override;
    void stepHidden() override;
    bool showsDemoImage() const { return showDemoImage_; }

protected:
    void themeChanged() override;

private:
    QLabel* placeholder_;
    CommandPalettePreview* preview_;
    bool showDemoImage_ = false;
};
