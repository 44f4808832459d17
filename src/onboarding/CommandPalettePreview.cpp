#include "onboarding/CommandPalettePreview.h"

#include "ui/Theme.h"

#include <QPainter>

CommandPalettePreview::CommandPalettePreview(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Command Palette preview"));
    setMinimumHeight(170);
    setMaximumWidth(480);
}

void CommandPalettePreview::setColors(const QColor& panel, const QColor& text,
                                      const QColor& secondary, const QColor& accent,
                                      const QColor& accentText)
{
    panel_ = panel;
    text_ = text;
    secondary_ = secondary;
    accent_ = accent;
    accentText_ = accentText;
    update();
}

void CommandPalettePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(secondary_, 0.6));
    painter.setBrush(panel_);
    painter.drawRoundedRect(frame, 12, 12);

    const qreal margin = 12;
    QRectF search(frame.left() + margin, frame.top() + margin, frame.width() - 2 * margin, 30);
    QColor field = secondary_;
    field.setAlphaF(0.12f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(field);
    painter.drawRoundedRect(search, 8, 8);
    painter.setPen(secondary_);
    painter.setFont(themeSystemFont(11, QFont::Normal));
    painter.drawText(search.adjusted(10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("🔍 Type a command or a custom prompt..."));

    const QStringList rows{
        QStringLiteral("✏️  Fix Grammar"), QStringLiteral("✨  Improve Writing"),
        QStringLiteral("📋  Convert to Bullet Points"), QStringLiteral("📝  Summarize")};
    qreal y = search.bottom() + 8;
    const qreal rowHeight = (frame.bottom() - margin - y) / rows.size();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QRectF row(search.left(), y, search.width(), rowHeight - 2);
        if (i == 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent_);
            painter.drawRoundedRect(row, 6, 6);
        }
        painter.setPen(i == 0 ? accentText_ : text_);
        painter.setFont(themeSystemFont(12, i == 0 ? QFont::DemiBold : QFont::Normal));
        painter.drawText(row.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, rows.at(i));
        if (i == 0)
            painter.drawText(row.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignRight,
                             QStringLiteral("↵"));
        y += rowHeight;
    }
}
