#include "app/AppCommand.h"

const QList<AppCommand::Option>& AppCommand::options()
{
    static const QList<Option> all = {
        {Action::settings, "settings", "Open the settings (also: no option)"},
        {Action::palette, "palette", "Show the command palette for the selected text"},
        {Action::correct, "correct", "Correct the current line, as Alt+S does"},
        {Action::dictateToggle, "dictate-toggle", "Start dictation, or stop it when it runs"},
        {Action::promptEditor, "prompt-editor", "Open the prompt editor"},
        {Action::onboarding, "onboarding", "Show the onboarding"},
        {Action::check, "check",
         "Print the state of shortcuts, accessibility and microphone; exit non-zero when "
         "something does not work"},
        {Action::quit, "quit", "Quit the running Quillfen"},
        {Action::cancel, "cancel",
         "Stop the correction, prompt or dictation transcription in progress: nothing is "
         "replaced or pasted, and the clipboard is given back"},
        {Action::checkForUpdates, "check-for-updates", "Check for a newer version"},
        {Action::resetHotkeys, "reset-hotkeys", "Register the global shortcuts again"},
        {Action::checkHotkeys, "check-hotkeys", "Show whether the global shortcuts work"},
        {Action::checkPermissions, "check-permissions", "Show the accessibility status"},
        {Action::checkMicrophone, "check-microphone", "Show the microphone status"},
        {Action::resetOnboarding, "reset-onboarding",
         "Show the onboarding again at the next start"},
    };
    return all;
}

QString AppCommand::name(Action action)
{
    for (const Option& option : options())
        if (option.action == action)
            return QString::fromLatin1(option.name);
    return {};
}

std::optional<AppCommand::Action> AppCommand::fromName(const QString& name)
{
    for (const Option& option : options())
        if (name == QLatin1String(option.name))
            return option.action;
    return std::nullopt;
}

QString AppCommand::helpText()
{
    QString text = QStringLiteral(
        "Usage: quillfen [OPTION]\n"
        "Starts Quillfen, or hands the option to the Quillfen that already runs.\n\n");
    for (const Option& option : options())
        text += QStringLiteral("  --%1\n      %2\n")
                    .arg(QString::fromLatin1(option.name), QString::fromLatin1(option.description));
    text += QStringLiteral("  --help\n      Show this text\n");
    return text;
}

std::optional<AppCommand::Action> AppCommand::parse(const QStringList& arguments, QString* message,
                                                    bool* help)
{
    if (help)
        *help = false;
    std::optional<Action> found;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            if (help)
                *help = true;
            if (message)
                *message = helpText();
            return std::nullopt;
        }
        // Qt's own options (-platform, -display ...) are consumed by QApplication; only ours
        // are looked at here.
        const std::optional<Action> action =
            argument.startsWith(QLatin1String("--")) ? fromName(argument.mid(2)) : std::nullopt;
        if (!action) {
            if (message)
                *message =
                    QStringLiteral("Unknown option '%1'. Try 'quillfen --help'.").arg(argument);
            return std::nullopt;
        }
        if (found && *found != *action) {
            if (message)
                *message = QStringLiteral("Give one option at a time ('--%1' and '%2').")
                               .arg(name(*found), argument);
            return std::nullopt;
        }
        found = action;
    }
    return found.value_or(Action::settings);
}

bool AppCommand::needsRunningInstance(Action action)
{
    return action == Action::check || action == Action::quit || action == Action::cancel;
}

bool AppCommand::runsAtStart(Action action, bool explicitArgument)
{
    if (needsRunningInstance(action))
        return false;
    return explicitArgument || action != Action::settings;
}
