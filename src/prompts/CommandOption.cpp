#include "prompts/CommandOption.h"

CommandOption CommandOption::editPromptsRow()
{
    return {QStringLiteral("\U0001F4DD"), QStringLiteral("Edit Prompts"),
            QLatin1String(editPromptsAction), QString()};
}

CommandOption CommandOption::settingsRow()
{
    return {QStringLiteral("\u2699\uFE0F"), QStringLiteral("Settings"),
            QLatin1String(settingsAction), QString()};
}

CommandOption CommandOption::customPromptRow(const QString& text)
{
    return {QStringLiteral("\U0001F916"), text, QLatin1String(customPromptAction), text};
}
