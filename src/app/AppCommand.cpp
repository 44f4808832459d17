#include "app/AppCommand.h"

#include "BuildConfig.h"

const QList<AppCommand::Option>& AppCommand::options()
{
    static const QList<Option> all = {
        {Action::settings, "settings", "Open the settings (also: no option)"},
        {Action::palette, "palette", "Show the command palette for the selected text"},
        {Action::correct, "correct", "Correct the current line, as Alt+S does"},
        {Action::dictateToggle, "dictate-toggle", "Start dictation, or stop it when it runs"},
        {Action::dictateStart, "dictate-start",
         "Start dictation, as pressing the dictation shortcut does (for a desktop's own key "
         "bindings)"},
        {Action::dictateStop, "dictate-stop",
         "Stop dictation and paste the transcript, as releasing the shortcut does"},
        {Action::prompt, "prompt", "Run the prompt with this title (or id) on the selected text",
         "TITLE"},
        {Action::printBindings, "print-bindings",
         "Print key binding lines for the current shortcuts, for a desktop that binds keys in "
         "its own configuration: sway or hyprland",
         "DESKTOP"},
        {Action::installGnomeShortcuts, "install-gnome-shortcuts",
         "Add the current shortcuts to GNOME's own keyboard shortcuts (GNOME before 48, which "
         "gives applications no global shortcuts; dictation then starts and stops with a press "
         "each); run again after changing a shortcut"},
        {Action::promptEditor, "prompt-editor", "Open the prompt editor"},
        {Action::onboarding, "onboarding", "Show the onboarding"},
        {Action::check, "check",
         "Print the state of shortcuts, accessibility and microphone; exit non-zero when "
         "something does not work"},
        {Action::quit, "quit", "Quit the running Quillfen"},
        {Action::cancel, "cancel",
         "Stop the correction, prompt or dictation transcription in progress: nothing is "
         "replaced or pasted, and the clipboard is given back"},
        {Action::undo, "undo",
         "Put back the text the last correction or prompt replaced, if what it pasted is still "
         "there, just before the insertion point of the focused field"},
        {Action::history, "history", "Open the history of finished runs"},
        {Action::pasteLast, "paste-last",
         "Paste the newest result of the history into the focused field"},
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

const QList<AppCommand::InformationOption>& AppCommand::informationOptions()
{
    static const QList<InformationOption> all = {
        {"version", "Print the version and exit"},
        {"help", "Show this text and exit"},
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
    for (const Option& option : options()) {
        const QString synopsis =
            option.valueName ? QStringLiteral("%1 %2").arg(QString::fromLatin1(option.name),
                                                           QString::fromLatin1(option.valueName))
                             : QString::fromLatin1(option.name);
        text += QStringLiteral("  --%1\n      %2\n")
                    .arg(synopsis, QString::fromLatin1(option.description));
    }
    for (const InformationOption& option : informationOptions())
        text += QStringLiteral("  --%1\n      %2\n")
                    .arg(QString::fromLatin1(option.name), QString::fromLatin1(option.description));
    return text;
}

QString AppCommand::versionText()
{
    return QStringLiteral("quillfen %1\n").arg(QString::fromLatin1(BuildConfig::version));
}

bool AppCommand::takesValue(const QString& argument)
{
    if (!argument.startsWith(QLatin1String("--")))
        return false;
    const QString optionName = argument.mid(2);
    for (const Option& option : options())
        if (optionName == QLatin1String(option.name))
            return option.valueName != nullptr;
    return false;
}

std::optional<AppCommand::Invocation> AppCommand::parse(const QStringList& arguments,
                                                        QString* message, bool* answered)
{
    if (answered)
        *answered = false;
    const auto fail = [message](const QString& reason) -> std::optional<Invocation> {
        if (message)
            *message = reason;
        return std::nullopt;
    };
    std::optional<Invocation> found;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const bool help = argument == QLatin1String("--help") || argument == QLatin1String("-h");
        if (help || argument == QLatin1String("--version")) {
            if (answered)
                *answered = true;
            return fail(help ? helpText() : versionText());
        }
        // Qt's own options (-platform, -display ...) are consumed by QApplication; only ours
        // are looked at here.
        QString optionName = argument.startsWith(QLatin1String("--")) ? argument.mid(2) : QString();
        std::optional<QString> value;
        if (const qsizetype equals = optionName.indexOf(u'='); equals >= 0) {
            value = optionName.mid(equals + 1);
            optionName.truncate(equals);
        }
        const std::optional<Action> action =
            optionName.isEmpty() ? std::nullopt : fromName(optionName);
        if (!action)
            return fail(
                QStringLiteral("Unknown option '%1'. Try 'quillfen --help'.").arg(argument));
        Invocation invocation{*action, QString()};
        if (takesValue(QStringLiteral("--") + optionName)) {
            if (!value && i + 1 < arguments.size())
                value = arguments.at(++i);
            if (!value || value->trimmed().isEmpty())
                return fail(
                    QStringLiteral("'--%1' needs a value. Try 'quillfen --help'.").arg(optionName));
            invocation.value = *value;
        } else if (value) {
            return fail(QStringLiteral("'--%1' takes no value.").arg(optionName));
        }
        if (found && !(*found == invocation))
            return fail(QStringLiteral("Give one option at a time ('--%1' and '%2').")
                            .arg(name(found->action), argument));
        found = invocation;
    }
    return found.value_or(Invocation{});
}

QString AppCommand::wireName(const Invocation& invocation)
{
    return invocation.value.isEmpty() ? name(invocation.action)
                                      : name(invocation.action) + u'\n' + invocation.value;
}

std::optional<AppCommand::Invocation> AppCommand::fromWire(const QString& wire)
{
    const qsizetype newline = wire.indexOf(u'\n');
    const std::optional<Action> action = fromName(newline < 0 ? wire : wire.left(newline));
    if (!action)
        return std::nullopt;
    Invocation invocation{*action, newline < 0 ? QString() : wire.mid(newline + 1)};
    const bool needsValue = takesValue(QStringLiteral("--") + name(*action));
    if (needsValue == invocation.value.isEmpty())
        return std::nullopt;
    return invocation;
}

bool AppCommand::needsRunningInstance(Action action)
{
    return action == Action::check || action == Action::quit || action == Action::cancel ||
           action == Action::undo;
}

bool AppCommand::runsLocally(Action action)
{
    return action == Action::printBindings || action == Action::installGnomeShortcuts;
}

bool AppCommand::runsAtStart(Action action, bool explicitArgument)
{
    if (needsRunningInstance(action) || runsLocally(action))
        return false;
    return explicitArgument || action != Action::settings;
}
