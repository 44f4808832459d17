#include "onboarding/MicrophoneVisualizer.h"

#include "ui/Theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

MicrophoneVisualizer::MicrophoneVisualizer(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(44);
    setCaption(QStringLiteral("Microphone"));
}

void MicrophoneVisualizer::setLevel(double level)
{
    level = std::clamp(level, 0.0, 1.0);
    if (level == level_)
        return;
    level_ = level;
    setAccessibleDescription(QStringLiteral("Level %1 %").arg(std::lround(level * 100)));
    update();
}

void MicrophoneVisualizer::setCaption(const QString& caption)
{
    caption_ = caption;
    setAccessibleName(caption);
    update();
}

void MicrophoneVisualizer::setColors(const QColor& active, const QColor& idle, const QColor& text)
{
    active_ = active;
    idle_ = idle;
    text_ = text;
    update();
}

void MicrophoneVisualizer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(text_);
    painter.setFont(themeSystemFont(11, QFont::Medium));
    const QRectF captionRect(0, 0, width(), 16);
    painter.drawText(captionRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("🎤 ") + caption_);

    const qreal gap = 3;
    const qreal barWidth = (width() - gap * (barCount - 1)) / barCount;
    const qreal maxHeight = height() - 20;
    const int lit = static_cast<int>(std::ceil(level_ * barCount));
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < barCount; ++i) {
        // A gentle rise to the right, so the row reads as a meter.
        const qreal barHeight = maxHeight * (0.35 + 0.65 * (i + 1) / barCount);
        const QRectF bar(i * (barWidth + gap), height() - barHeight, barWidth, barHeight);
        painter.setBrush(i < lit ? active_ : idle_);
        painter.drawRoundedRect(bar, 2, 2);
    }
}
