#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What a `quillfen` invocation asks for. The first process runs the application and then the
// action; a later one hands the action to the running instance.
class AppCommand final {
public:
    enum class Action {
        settings, // also: no argument
        palette,
        correct,
        dictateToggle,
        promptEditor,
        onboarding,
        check,
        quit,
        cancel,
        checkForUpdates,
        resetHotkeys,
        checkHotkeys,
        checkPermissions,
        checkMicrophone,
        resetOnboarding,
    };

    struct Option {
        Action action;
        const char* name;        // the command-line option, without "--"
        const char* description; // for --help
    };
    static const QList<Option>& options();

    // The action of the arguments after the program name. None of them: settings. Absent, with
    // the reason (or the help text for --help) in *message, when they are not understood.
    static std::optional<Action> parse(const QStringList& arguments, QString* message,
                                       bool* help = nullptr);
    // The name an action travels under between processes, and back.
    static QString name(Action action);
    static std::optional<Action> fromName(const QString& name);
    static QString helpText();

    // Whether the action makes sense only with a running instance (nothing is started for it).
    static bool needsRunningInstance(Action action);
    // Whether the first process was started only for this action (no argument: settings are
    // opened only when Quillfen already runs).
    static bool runsAtStart(Action action, bool explicitArgument);
};
