#include "dictation/DictationOverlayWindow.h"

#include "dictation/WaveformView.h"
#include "ui/Theme.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>

DictationOverlayWindow::DictationOverlayWindow(Scheduler scheduler, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                          Qt::X11BypassWindowManagerHint),
      waveform_(new WaveformView(std::move(scheduler), this))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Quillfen Dictation"));
    resize(112, 56);
}

void DictationOverlayWindow::place(QSize size, const QRect& area)
{
    setFixedSize(size);
    move(area.x() + (area.width() - size.width()) / 2,
         area.y() + (area.height() - size.height()) / 2);
}

void DictationOverlayWindow::setShapedToOutline(bool shaped)
{
    shapedToOutline_ = shaped;
    updateShape();
}

void DictationOverlayWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    waveform_->setGeometry(rect());
    updateShape();
}

void DictationOverlayWindow::updateShape()
{
    if (!shapedToOutline_) {
        clearMask();
        return;
    }
    QBitmap shape(size());
    shape.fill(Qt::color0);
    QPainter painter(&shape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.end();
    setMask(shape);
}

void DictationOverlayWindow::paintEvent(QPaintEvent*)
{
    // The pill is dark whatever the appearance: it floats over any application.
    const Theme theme = Theme::dark();
    QColor background = theme.background();
    background.setAlphaF(0.95f);
    QColor border = theme.accent();
    border.setAlphaF(0.3f);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, !shapedToOutline_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const double inset = borderWidth / 2;
    const QRectF outline = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(background);
    painter.drawRoundedRect(outline, cornerRadius - inset, cornerRadius - inset);
}
