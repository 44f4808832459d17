#pragma once

#include <QColor>
#include <QStyledItemDelegate>

// Paints one cell of the emoji grid: the symbol centred in a 36 × 36 rounded square, tinted
// with the accent when it is the current icon, faintly when hovered, and outlined when it has
// the keyboard focus.
class EmojiPickerDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int cellSize = 36;
    static constexpr int cellSpacing = 8;
    static constexpr qreal glyphPixelSize = 28;

    struct Colors {
        QColor accent;
        QColor hover;
        QColor text;
    };

    explicit EmojiPickerDelegate(QObject* parent = nullptr);

    void setColors(const Colors& colors) { colors_ = colors; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Colors colors_;
};
