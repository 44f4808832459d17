#pragma once

#include "core/Scheduler.h"

#include <QWidget>

class WaveformView;

// The dictation pill: a small rounded dark window that floats above every other window, never
// takes the keyboard focus and lets the mouse through (its input shape is empty), with the
// waveform inside. Without a compositing manager the window is cut to its rounded outline.
class DictationOverlayWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr double cornerRadius = 20;
    static constexpr double borderWidth = 2;

    explicit DictationOverlayWindow(Scheduler scheduler = {}, QWidget* parent = nullptr);

    WaveformView* waveformView() const { return waveform_; }

    // Resizes the pill (and the waveform with it) and centres it in `area`.
    void place(QSize size, const QRect& area);
    // Cut the window to its outline (no compositing manager to blend its corners).
    void setShapedToOutline(bool shaped);
    bool isShapedToOutline() const { return shapedToOutline_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateShape();

    WaveformView* waveform_;
    bool shapedToOutline_ = false;
};
