#include "onboarding/ProgressBar.h"

#include <QPainter>

ProgressBar::ProgressBar(int totalSteps, QWidget* parent) : QWidget(parent), totalSteps_(totalSteps)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCurrentStep(0);
}

void ProgressBar::setCurrentStep(int step)
{
    currentStep_ = step;
    setAccessibleName(QStringLiteral("Step %1 of %2").arg(step + 1).arg(totalSteps_));
    update();
}

void ProgressBar::setTotalSteps(int count)
{
    totalSteps_ = count;
    setCurrentStep(currentStep_);
    updateGeometry();
}

void ProgressBar::setColors(const QColor& reached, const QColor& ahead, qreal spacing)
{
    reached_ = reached;
    ahead_ = ahead;
    spacing_ = spacing;
    updateGeometry();
    update();
}

QSize ProgressBar::sizeHint() const
{
    const qreal width = totalSteps_ * dotSize + (totalSteps_ - 1) * spacing_;
    return {static_cast<int>(width) + 2, dotSize + 2};
}

void ProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < totalSteps_; ++i) {
        painter.setBrush(isReached(i) ? reached_ : ahead_);
        painter.drawEllipse(QRectF(1 + i * (dotSize + spacing_), 1, dotSize, dotSize));
    }
}
