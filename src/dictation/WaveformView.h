#pragma once

#include "core/Scheduler.h"

#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

// The inside of the dictation pill: faint bars while waiting for sound, the level of the last
// 32 blocks of sound while recording, a turning arc while the transcript is on its way, and a
// check mark when it came. It redraws for every new level while recording and about 60 times a
// second while processing; in every other state it causes no wake-ups at all.
class WaveformView final : public QWidget {
    Q_OBJECT

public:
    enum class ViewState { idle, recording, processing, finished, writing };

    static constexpr int maxAudioSamples = 32;
    static constexpr double amplitudeScale = 0.6;
    static constexpr int finishedDisplayMs = 1000;

    explicit WaveformView(Scheduler scheduler = {}, QWidget* parent = nullptr);

    ViewState currentState() const { return currentState_; }
    // Recording empties the history; recording and processing start the redraws they need.
    void setState(ViewState state);
    void updateAudioLevel(double level);
    // The check mark; `completion` runs finishedDisplayMs later (unless the view is reset first).
    void showFinished(std::function<void()> completion);
    void resetView();
    // A short label for the writing state.
    void setPromptText(std::optional<QString> text);

    const QList<double>& audioLevelsHistory() const { return audioLevelsHistory_; }
    double audioLevel() const { return audioLevel_; }
    double spinnerAngle() const { return spinnerAngle_; }
    bool isAnimating() const { return frameTimer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void drawBars(QPainter& painter, const QList<double>& levels, const QColor& color) const;

    Scheduler scheduler_;
    QList<double> audioLevelsHistory_;
    double spinnerAngle_ = 0;
    ViewState currentState_ = ViewState::idle;
    double audioLevel_ = 0;
    std::optional<QString> promptText_;
    QTimer frameTimer_;
    quint64 finishedToken_ = 0;
};
