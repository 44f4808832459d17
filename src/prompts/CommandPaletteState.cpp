#include "prompts/CommandPaletteState.h"

QList<CommandOption> CommandPaletteState::paletteRows(const QList<CommandOption>& promptRows)
{
    QList<CommandOption> rows = promptRows;
    rows.append(CommandOption::editPromptsRow());
    rows.append(CommandOption::settingsRow());
    return rows;
}

void CommandPaletteState::setCommandOptions(QList<CommandOption> options)
{
    commandOptions_ = std::move(options);
    rows_.clear();
    rows_.reserve(commandOptions_.size());
    for (const CommandOption& option : commandOptions_)
        rows_.append({option.title.toLower(), option.action.toLower()});
    filter();
}

void CommandPaletteState::setQuery(const QString& query)
{
    query_ = query;
    filter();
}

void CommandPaletteState::filter()
{
    selectedIndex_ = 0;
    if (query_.isEmpty()) {
        filteredOptions_ = commandOptions_;
        return;
    }
    const QString needle = query_.toLower();
    filteredOptions_.clear();
    for (qsizetype i = 0; i < commandOptions_.size(); ++i) {
        const Row& row = rows_.at(i);
        if (row.lowerTitle.contains(needle) || row.lowerAction.contains(needle))
            filteredOptions_.append(commandOptions_.at(i));
    }
}

std::optional<CommandOption> CommandPaletteState::selectedOption() const
{
    if (selectedIndex_ < 0 || selectedIndex_ >= filteredOptions_.size())
        return std::nullopt;
    return filteredOptions_.at(selectedIndex_);
}

bool CommandPaletteState::moveSelection(int step)
{
    const int count = static_cast<int>(filteredOptions_.size());
    if (count == 0)
        return false;
    int next = selectedIndex_ + step;
    if (next < 0)
        next = count - 1;
    else if (next >= count)
        next = 0;
    selectedIndex_ = next;
    return true;
}

bool CommandPaletteState::select(int index)
{
    if (index < 0 || index >= filteredOptions_.size())
        return false;
    selectedIndex_ = index;
    return true;
}

std::optional<CommandOption> CommandPaletteState::commandToExecute() const
{
    if (!filteredOptions_.isEmpty())
        return selectedOption();
    const QString text = trimmedQuery();
    if (text.isEmpty())
        return std::nullopt;
    return CommandOption::customPromptRow(text);
}

bool CommandPaletteState::isPromptMode() const
{
    return filteredOptions_.isEmpty() && !trimmedQuery().isEmpty();
}

QString CommandPaletteState::hintText() const
{
    return isPromptMode()
               ? QStringLiteral("\u21a9 to send prompt, Esc to cancel")
               : QStringLiteral("\u2191\u2193 to navigate, \u21a9 to select, \u21e5 for prompt");
}

QString CommandPaletteState::capsuleText() const
{
    if (!isPromptMode())
        return QStringLiteral("Writing a Prompt");
    const QString text = trimmedQuery();
    if (text.isEmpty())
        return QStringLiteral("You're typing a prompt\u2026");
    if (text.size() <= promptPreviewLength)
        return QStringLiteral("Your prompt: ") + text;
    // Never cut a character that takes two UTF-16 units in half.
    qsizetype cut = promptPreviewLength;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return QStringLiteral("Your prompt: ") + text.left(cut) + QStringLiteral("...");
}

QString CommandPaletteState::placeholderText() const
{
    return isPromptMode() ? QStringLiteral("Type a prompt for the AI assistant...")
                          : QStringLiteral("Search commands or type custom prompt...");
}
