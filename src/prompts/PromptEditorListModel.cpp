#include "prompts/PromptEditorListModel.h"

void PromptEditorListModel::setPrompts(QList<Prompt> prompts)
{
    if (prompts == prompts_)
        return;
    beginResetModel();
    prompts_ = std::move(prompts);
    endResetModel();
}

int PromptEditorListModel::rowOf(const QUuid& id) const
{
    for (qsizetype row = 0; row < prompts_.size(); ++row) {
        if (prompts_.at(row).id == id)
            return int(row);
    }
    return -1;
}

std::optional<QUuid> PromptEditorListModel::idAt(int row) const
{
    if (row < 0 || row >= prompts_.size())
        return std::nullopt;
    return prompts_.at(row).id;
}

int PromptEditorListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(prompts_.size());
}

QVariant PromptEditorListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= prompts_.size())
        return {};
    const Prompt& prompt = prompts_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return prompt.title;
    case Qt::AccessibleTextRole:
        return prompt.title.isEmpty() ? QStringLiteral("Untitled prompt") : prompt.title;
    case Qt::AccessibleDescriptionRole:
    case DescriptionRole:
        return prompt.description;
    case Qt::ToolTipRole:
        return prompt.description.left(300);
    case IdRole:
        return prompt.id;
    case IconRole:
        return prompt.icon;
    default:
        return {};
    }
}
