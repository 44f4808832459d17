#include "correction/CursorSpinnerView.h"

#include "ui/Theme.h"

#include <QBitmap>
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
    connect(&frameTimer_, &QTimer::timeout, this, &CursorSpinnerView::nextFrame);
}

void CursorSpinnerView::setShapedToArc(bool shaped)
{
    shapedToArc_ = shaped;
    if (!shaped)
        clearMask();
}

QColor CursorSpinnerView::strokeColor() const
{
    const bool dark = isDark_ ? isDark_() : Theme::isDarkAppearance();
    return Theme::forAppearance(dark)->accent();
}

QPainterPath CursorSpinnerView::arcPath(double startAngle) const
{
    const QRectF bounds = rect();
    const double radius = std::min(bounds.width(), bounds.height()) * 0.5 * 0.7;
    const QRectF arcRect(bounds.center().x() - radius, bounds.center().y() - radius, 2 * radius,
                         2 * radius);
    // Qt counts angles counter-clockwise as seen on screen.
    QPainterPath path;
    path.arcMoveTo(arcRect, startAngle);
    path.arcTo(arcRect, startAngle, arcDegrees);
    return path;
}

void CursorSpinnerView::nextFrame()
{
    if (shapedToArc_) {
        // Exactly the pixels the coming redraw strokes, drawn the same way.
        QBitmap shape(size());
        shape.fill(Qt::color0);
        QPainter painter(&shape);
        strokeArc(painter, Qt::color1, std::fmod(spinnerAngle_ + degreesPerFrame, 360.0));
        painter.end();
        setMask(shape);
    }
    update();
}

void CursorSpinnerView::strokeArc(QPainter& painter, const QColor& color, double startAngle) const
{
    // Soft edges need blending; a window cut to shape has none, and they would show dark.
    painter.setRenderHint(QPainter::Antialiasing, !shapedToArc_);
    QPen pen(color, lineWidth);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arcPath(startAngle));
}

void CursorSpinnerView::paintEvent(QPaintEvent*)
{
    spinnerAngle_ = std::fmod(spinnerAngle_ + degreesPerFrame, 360.0);

    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    strokeArc(painter, strokeColor(), spinnerAngle_);
}

void CursorSpinnerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shapedToArc_)
        nextFrame();
    frameTimer_.start();
}

void CursorSpinnerView::hideEvent(QHideEvent* event)
{
    frameTimer_.stop();
    QWidget::hideEvent(event);
}
