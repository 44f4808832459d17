#include "onboarding/ConfettiView.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QVariantAnimation>

#include <algorithm>

namespace {
const QColor colors[] = {QColor(0xFF, 0xCC, 0x00), QColor(0xFF, 0x95, 0x00),
                         QColor(0xFF, 0x2D, 0x55), QColor(0x00, 0x7A, 0xFF),
                         QColor(0x34, 0xC7, 0x59), QColor(0xAF, 0x52, 0xDE),
                         QColor(0xFF, 0x3B, 0x30)};
} // namespace

ConfettiView::ConfettiView(Scheduler scheduler, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler ? std::move(scheduler) : qtScheduler(this)),
      animation_(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(QStringLiteral("Confetti"));
    animation_->setStartValue(0.0);
    animation_->setEndValue(static_cast<double>(playMs));
    animation_->setDuration(playMs);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        elapsedMs_ = value.toDouble();
        update();
    });
    hide();
}

void ConfettiView::play()
{
    pieces_.clear();
    QRandomGenerator* random = QRandomGenerator::global();
    for (int i = 0; i < pieceCount; ++i)
        pieces_.append({random->bounded(1.0), random->bounded(0.2)});
    elapsedMs_ = 0;
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    raise();
    show();
    animation_->stop();
    animation_->start();
    playing_ = true;
    const quint64 generation = ++generation_;
    scheduler_(playMs, [self = QPointer<ConfettiView>(this), generation] {
        if (self && self->generation_ == generation)
            self->stop();
    });
}

void ConfettiView::stop()
{
    ++generation_;
    playing_ = false;
    animation_->stop();
    hide();
}

bool ConfettiView::isPlaying() const
{
    return playing_;
}

void ConfettiView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QEasingCurve easing(QEasingCurve::InOutQuad);
    for (int i = 0; i < pieces_.size(); ++i) {
        const qreal t = std::clamp((elapsedMs_ - i * delayStepMs) / fallMs, 0.0, 1.0);
        const qreal progress = easing.valueForProgress(t);
        const qreal diameter = 10 + 4 * (i % 3);
        const qreal startY = pieces_[i].startY * height();
        const qreal y = startY + (height() - diameter - startY) * progress;
        QColor color = colors[i % 7];
        color.setAlphaF(static_cast<float>(1.0 - progress));
        painter.setBrush(color);
        painter.drawEllipse(QRectF(pieces_[i].x * (width() - diameter), y, diameter, diameter));
    }
}
