#include "prompts/EmojiPickerDelegate.h"

#include "prompts/EmojiListModel.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal cornerRadius = 8;
}

EmojiPickerDelegate::EmojiPickerDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void EmojiPickerDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF cell(option.rect.center().x() - cellSize / 2.0 + 0.5,
                      option.rect.center().y() - cellSize / 2.0 + 0.5, cellSize, cellSize);
    QPainterPath shape;
    shape.addRoundedRect(cell, cornerRadius, cornerRadius);

    if (index.data(EmojiListModel::IsCurrentRole).toBool()) {
        QColor tint = colors_.accent;
        tint.setAlphaF(0.25f);
        painter->fillPath(shape, tint);
    } else if (option.state & QStyle::State_MouseOver) {
        painter->fillPath(shape, colors_.hover);
    }
    if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Selected)) {
        painter->setPen(QPen(colors_.accent, 1.5));
        painter->drawPath(shape);
    }

    QFont font = option.font;
    font.setPixelSize(static_cast<int>(glyphPixelSize));
    painter->setFont(font);
    painter->setPen(colors_.text);
    painter->drawText(cell, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QSize EmojiPickerDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return {cellSize + cellSpacing, cellSize + cellSpacing};
}
