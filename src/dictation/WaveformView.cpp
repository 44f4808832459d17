#include "dictation/WaveformView.h"

#include "ui/SpinningArc.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {
constexpr double arcLineWidth = 4;
constexpr double quietLevel = 0.05;
} // namespace

WaveformView::WaveformView(Scheduler scheduler, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler ? std::move(scheduler) : qtScheduler(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    frameTimer_.setInterval(SpinningArc::frameIntervalMs);
    connect(&frameTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void WaveformView::setState(ViewState state)
{
    currentState_ = state;
    if (state == ViewState::recording)
        audioLevelsHistory_.clear();
    // Only the spinner moves by itself; the bars move with the levels that arrive.
    if (state == ViewState::processing)
        frameTimer_.start();
    else
        frameTimer_.stop();
    update();
}

void WaveformView::updateAudioLevel(double level)
{
    audioLevel_ = level;
    audioLevelsHistory_.append(level);
    while (audioLevelsHistory_.size() > maxAudioSamples)
        audioLevelsHistory_.removeFirst();
    if (currentState_ == ViewState::recording)
        update();
}

void WaveformView::showFinished(std::function<void()> completion)
{
    setState(ViewState::finished);
    const quint64 token = ++finishedToken_;
    QPointer<WaveformView> self(this);
    scheduler_(finishedDisplayMs, [self, token, completion = std::move(completion)] {
        if (self && self->finishedToken_ == token && completion)
            completion();
    });
}

void WaveformView::resetView()
{
    ++finishedToken_;
    frameTimer_.stop();
    currentState_ = ViewState::idle;
    audioLevel_ = 0;
    audioLevelsHistory_.clear();
    spinnerAngle_ = 0;
    promptText_.reset();
    update();
}

void WaveformView::setPromptText(std::optional<QString> text)
{
    promptText_ = std::move(text);
    update();
}

void WaveformView::hideEvent(QHideEvent* event)
{
    frameTimer_.stop();
    QWidget::hideEvent(event);
}

void WaveformView::drawBars(QPainter& painter, const QList<double>& levels,
                            const QColor& color) const
{
    const double width = this->width();
    const double height = this->height();
    const double slot = width / maxAudioSamples;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const double barHeight = height * amplitudeScale * std::max(levels[i], quietLevel);
        const QRectF bar(slot * double(i), (height - barHeight) / 2, slot * 0.8, barHeight);
        painter.drawRoundedRect(bar, slot * 0.25, slot * 0.25);
    }
}

void WaveformView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Theme::current().accent();

    switch (currentState_) {
    case ViewState::idle: {
        QColor faint = accent;
        faint.setAlphaF(0.3f);
        drawBars(painter, QList<double>(maxAudioSamples, quietLevel), faint);
        break;
    }
    case ViewState::recording:
        drawBars(painter, audioLevelsHistory_, accent);
        break;
    case ViewState::processing: {
        spinnerAngle_ = SpinningArc::advanced(spinnerAngle_);
        // The pill's arc turns clockwise as it advances.
        SpinningArc::stroke(painter, rect(), accent, arcLineWidth, -spinnerAngle_,
                            -SpinningArc::sweepDegrees);
        break;
    }
    case ViewState::finished: {
        painter.setPen(accent);
        painter.setFont(themeSystemFont(30, QFont::Normal));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("✓"));
        break;
    }
    case ViewState::writing: {
        if (!promptText_)
            break;
        painter.setFont(themeSystemFont(20, QFont::Medium));
        const QSizeF text = painter.fontMetrics().size(Qt::TextSingleLine, *promptText_);
        const QSizeF box(text.width() + 40, text.height() + 20);
        const QRectF background(
            QPointF(rect().center()) - QPointF(box.width() / 2, box.height() / 2), box);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colorFromHex(QStringLiteral("#FFD60A")));
        painter.drawRoundedRect(background, 12, 12);
        painter.setPen(Qt::black);
        painter.drawText(background.adjusted(20, 10, -20, -10), Qt::AlignLeft | Qt::AlignTop,
                         *promptText_);
        break;
    }
    }
}
