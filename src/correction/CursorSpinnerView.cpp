#include "correction/CursorSpinnerView.h"

#include "settings/Theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr int frameIntervalMs = 16;
constexpr double degreesPerFrame = 6;
constexpr double arcDegrees = 270;
constexpr double lineWidth = 4;
} // namespace

CursorSpinnerView::CursorSpinnerView(std::function<bool()> isDark, QWidget* parent)
    : QWidget(parent), isDark_(std::move(isDark))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    frameTimer_.setInterval(frameIntervalMs);
    connect(&frameTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

QColor CursorSpinnerView::strokeColor() const
{
    const bool dark = isDark_ ? isDark_() : Theme::isDarkAppearance();
    return Theme::forAppearance(dark)->accent();
}

void CursorSpinnerView::paintEvent(QPaintEvent*)
{
    spinnerAngle_ = std::fmod(spinnerAngle_ + degreesPerFrame, 360.0);

    const QRectF bounds = rect();
    const double radius = std::min(bounds.width(), bounds.height()) * 0.5 * 0.7;
    const QRectF arcRect(bounds.center().x() - radius, bounds.center().y() - radius, 2 * radius,
                         2 * radius);

    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(strokeColor(), lineWidth);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt counts angles in sixteenths of a degree, counter-clockwise as seen on screen.
    painter.drawArc(arcRect, qRound(spinnerAngle_ * 16), qRound(arcDegrees * 16));
}

void CursorSpinnerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    frameTimer_.start();
}

void CursorSpinnerView::hideEvent(QHideEvent* event)
{
    frameTimer_.stop();
    QWidget::hideEvent(event);
}
