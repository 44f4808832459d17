#pragma once

#include "onboarding/DemoStepFrame.h"

class QLabel;
class QPlainTextEdit;

// Rehearsal of the correction shortcut: select the sample, press Alt + S, and the sample is
// corrected in a short scripted animation. Nothing is sent anywhere.
class TextCorrectionDemo final : public DemoStepFrame {
    Q_OBJECT

public:
    static constexpr const char* sampleText =
        "Teh quick brown fox jumps over teh lazy dog. This sentance has some erors in it.";
    static constexpr const char* correctedText =
        "The quick brown fox jumps over the lazy dog. This sentence has some errors in it.";

    // `desktopNote`: what the desktop asks of the user before the shortcut works (may be empty).
    explicit TextCorrectionDemo(Scheduler scheduler, const QString& desktopNote = {},
                                QWidget* parent = nullptr);

    bool handleRehearsalKey(QKeyEvent* event) override;
    void stepHidden() override;

    QPlainTextEdit* sample() const { return sample_; }
    bool isSelectionActive() const { return selectionActive_; }
    bool isCorrecting() const { return isCorrecting_; }
    bool showsResult() const { return showResult_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void themeChanged() override;

private:
    void setSampleText(const QString& text);
    void updateStatus();

    QPlainTextEdit* sample_;
    QLabel* hint_;
    QLabel* status_;
    QString shownText_;
    bool resetting_ = false;
    bool selectionActive_ = false;
    bool isCorrecting_ = false;
    bool showResult_ = false;
    bool animateCorrection_ = false;
};
