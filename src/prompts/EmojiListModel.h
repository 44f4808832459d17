#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

// The symbols an emoji grid shows, one row each, and which of them is the current icon.
class EmojiListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IsCurrentRole = Qt::UserRole + 1, // bool: the row's symbol is the current icon
    };

    explicit EmojiListModel(QObject* parent = nullptr);

    const QStringList& symbols() const { return symbols_; }
    void setSymbols(const QStringList& symbols);

    QString currentIcon() const { return currentIcon_; }
    // The icon to highlight. An icon of several scalars (a flag, a skin tone) is never a row.
    void setCurrentIcon(const QString& icon);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QStringList symbols_;
    QString currentIcon_;
};
