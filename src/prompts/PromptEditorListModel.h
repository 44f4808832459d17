#pragma once

#include "prompts/Prompt.h"

#include <QAbstractListModel>
#include <QList>
#include <QUuid>

#include <optional>

// The prompts of the editor's sidebar, one row each, in the order given.
class PromptEditorListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        IconRole,
        DescriptionRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setPrompts(QList<Prompt> prompts);
    const QList<Prompt>& prompts() const { return prompts_; }

    // The row of a prompt; -1 when it is not listed.
    int rowOf(const QUuid& id) const;
    std::optional<QUuid> idAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<Prompt> prompts_;
};
