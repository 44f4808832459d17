#include "prompts/EmojiListModel.h"

EmojiListModel::EmojiListModel(QObject* parent) : QAbstractListModel(parent) {}

void EmojiListModel::setSymbols(const QStringList& symbols)
{
    if (symbols == symbols_)
        return;
    beginResetModel();
    symbols_ = symbols;
    endResetModel();
}

void EmojiListModel::setCurrentIcon(const QString& icon)
{
    if (icon == currentIcon_)
        return;
    const qsizetype before = symbols_.indexOf(currentIcon_);
    const qsizetype after = symbols_.indexOf(icon);
    currentIcon_ = icon;
    for (const qsizetype row : {before, after}) {
        if (row >= 0) {
            const QModelIndex changed = index(static_cast<int>(row));
            emit dataChanged(changed, changed, {IsCurrentRole});
        }
    }
}

int EmojiListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(symbols_.size());
}

QVariant EmojiListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= symbols_.size())
        return {};
    const QString& symbol = symbols_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return symbol;
    case IsCurrentRole:
        return !currentIcon_.isEmpty() && symbol == currentIcon_;
    default:
        return {};
    }
}
