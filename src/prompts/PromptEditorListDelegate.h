#pragma once

#include "ui/GlyphPixmapCache.h"
#include "ui/Theme.h"

#include <QPixmap>
#include <QStyledItemDelegate>

#include <memory>

// Draws one sidebar row of the prompt editor: the icon on a tile, the title in bold and a
// one-line preview of the instruction; the selected row on the accent colour.
class PromptEditorListDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int iconTile = 38;
    static constexpr qreal iconPointSize = 20;
    static constexpr qreal rowInset = 10;

    explicit PromptEditorListDelegate(QObject* parent = nullptr);
    ~PromptEditorListDelegate() override;

    void setTheme(const Theme& theme);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QPixmap iconPixmap(const QString& icon, qreal ratio) const;

    Theme theme_;
    // Colour emoji are scaled down from large bitmaps at every draw; drawn once, they cost a copy.
    mutable GlyphPixmapCache iconCache_;
};
