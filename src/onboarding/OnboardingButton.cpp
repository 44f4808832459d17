#include "onboarding/OnboardingButton.h"

#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

OnboardingButton::OnboardingButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setFont(themeSystemFont(13, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    style_.background = QColor(0xFF, 0xD6, 0x0A);
    style_.foreground = Qt::black;
}

void OnboardingButton::setButtonStyle(const Style& style)
{
    style_ = style;
    updateGeometry();
    update();
}

QSize OnboardingButton::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return {qMax(80, textWidth + 2 * 18), style_.height + 6};
}

void OnboardingButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);

    const bool pressed = isDown();
    QRectF shape(0.5, 0.5, width() - 1.0, style_.height - 1.0);
    if (pressed) {
        const QPointF centre = shape.center();
        shape.setSize(shape.size() * 0.97);
        shape.moveCenter(centre);
    }

    // The shadow: the button's own colour, faint, a little below.
    QColor shadow = style_.background;
    shadow.setAlphaF(pressed ? 0.08f : 0.16f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawRoundedRect(shape.translated(0, pressed ? 1 : 3), style_.cornerRadius,
                            style_.cornerRadius);

    painter.setBrush(style_.background);
    if (style_.borderColor)
        painter.setPen(QPen(*style_.borderColor, 1.2));
    painter.drawRoundedRect(shape, style_.cornerRadius, style_.cornerRadius);

    if (hasFocus()) {
        QColor ring = style_.foreground;
        ring.setAlphaF(0.45f);
        painter.setPen(QPen(ring, 1.5, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(shape.adjusted(3, 3, -3, -3), style_.cornerRadius - 3,
                                style_.cornerRadius - 3);
    }

    painter.setPen(style_.foreground);
    painter.setFont(font());
    painter.drawText(shape, Qt::AlignCenter, text());
}
