#include "correction/CursorSpinnerView.h"

#include "ui/SpinningArc.h"
#include "ui/Theme.h"

#include <QBitmap>
#include <QPainter>

namespace {
constexpr double lineWidth = 4;
} // namespace

CursorSpinnerView::CursorSpinnerView(std::function<bool()> isDark, QWidget* parent)
    : QWidget(parent), isDark_(std::move(isDark))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    frameTimer_.setInterval(SpinningArc::frameIntervalMs);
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
    return Theme::forAppearance(dark).accent();
}

void CursorSpinnerView::nextFrame()
{
    if (shapedToArc_) {
        // Exactly the pixels the coming redraw strokes, drawn the same way.
        QBitmap shape(size());
        shape.fill(Qt::color0);
        QPainter painter(&shape);
        strokeArc(painter, Qt::color1, SpinningArc::advanced(spinnerAngle_));
        painter.end();
        setMask(shape);
    }
    update();
}

void CursorSpinnerView::strokeArc(QPainter& painter, const QColor& color, double startAngle) const
{
    // Soft edges need blending; a window cut to shape has none, and they would show dark.
    painter.setRenderHint(QPainter::Antialiasing, !shapedToArc_);
    SpinningArc::stroke(painter, rect(), color, lineWidth, startAngle, SpinningArc::sweepDegrees);
}

void CursorSpinnerView::paintEvent(QPaintEvent*)
{
    spinnerAngle_ = SpinningArc::advanced(spinnerAngle_);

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
