#include "prompts/PromptEditorListDelegate.h"

#include "prompts/PromptEditorListModel.h"
#include "ui/Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

PromptEditorListDelegate::PromptEditorListDelegate(QObject* parent)
    : QStyledItemDelegate(parent), theme_(Theme::current())
{
}

PromptEditorListDelegate::~PromptEditorListDelegate() = default;

void PromptEditorListDelegate::setTheme(const Theme& theme)
{
    theme_ = theme;
    iconCache_.clear();
}

QSize PromptEditorListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    Q_UNUSED(index);
    const int spacing = int(theme_.spacing());
    return QSize(option.rect.width(), iconTile + 2 * spacing);
}

void PromptEditorListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    const Theme& theme = theme_;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const qreal spacing = theme.spacing();
    // Narrower than the theme's padding: the sidebar around the list pads already.
    const qreal padding = rowInset;
    const QRectF row = option.rect;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        QPainterPath shape;
        shape.addRoundedRect(row.adjusted(0, 1, 0, -1), 8, 8);
        painter->fillPath(shape, theme.accent());
    }
    // Icon tile.
    const QRectF tile(row.left() + padding, row.top() + (row.height() - iconTile) / 2, iconTile,
                      iconTile);
    QPainterPath tileShape;
    tileShape.addRoundedRect(tile, theme.cornerRadius(), theme.cornerRadius());
    painter->fillPath(tileShape, theme.cardBackground());
    const QString icon = index.data(PromptEditorListModel::IconRole).toString();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = iconPixmap(icon, ratio);
    const QSizeF pixmapSize = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    painter->drawPixmap(QPointF(tile.center().x() - pixmapSize.width() / 2,
                                tile.center().y() - pixmapSize.height() / 2),
                        pixmap);

    // Title and one line of the instruction.
    QFont titleFont = theme.body();
    titleFont.setBold(true);
    const QFont captionFont = theme.caption();
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF captionMetrics(captionFont);
    const qreal textLeft = tile.right() + spacing;
    const qreal textWidth = std::max<qreal>(0, row.right() - padding - textLeft);
    const qreal blockHeight = titleMetrics.height() + 4 + captionMetrics.height();
    const qreal top = row.top() + (row.height() - blockHeight) / 2;

    QColor titleColor = selected ? theme.accentText() : theme.primaryText();
    QColor captionColor = theme.secondaryText();
    if (selected) {
        captionColor = theme.accentText();
        captionColor.setAlphaF(0.8f);
    }
    const QString title = index.data(Qt::DisplayRole).toString();
    painter->setFont(titleFont);
    painter->setPen(titleColor);
    painter->drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(title, Qt::ElideRight, textWidth));

    QString preview = index.data(PromptEditorListModel::DescriptionRole).toString();
    preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter->setFont(captionFont);
    painter->setPen(captionColor);
    painter->drawText(
        QRectF(textLeft, top + titleMetrics.height() + 4, textWidth, captionMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        captionMetrics.elidedText(preview.simplified(), Qt::ElideRight, textWidth));
    painter->restore();
}

QPixmap PromptEditorListDelegate::iconPixmap(const QString& icon, qreal ratio) const
{
    QFont font = theme_.body();
    font.setPointSizeF(iconPointSize);
    return iconCache_.pixmap(icon, font, theme_.primaryText(), iconTile, ratio);
}
