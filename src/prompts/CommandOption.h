#pragma once

#include <QString>

// One row of the command palette. `prompt` is the instruction sent to the model; the fixed rows
// have none and are recognised by their action.
struct CommandOption {
    QString icon;
    QString title;
    QString action;
    QString prompt;

    bool operator==(const CommandOption&) const = default;

    static constexpr const char* editPromptsAction = "edit_prompts";
    static constexpr const char* settingsAction = "settings";
    static constexpr const char* clearCacheAction = "clear_cache";
    static constexpr const char* customPromptAction = "custom_prompt";

    // The two rows that follow the prompts.
    static CommandOption editPromptsRow();
    static CommandOption settingsRow();
    // The row Return sends when nothing matches: the typed text is the instruction.
    static CommandOption customPromptRow(const QString& text);
};
