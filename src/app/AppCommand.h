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
        dictateStart,  // the press of the dictation shortcut, from the desktop's own bindings
        dictateStop,   // its release
        prompt,        // runs the prompt named by the value (its title or id)
        printBindings, // prints the desktop's binding lines (value: sway or hyprland)
        installGnomeShortcuts, // writes GNOME's custom shortcuts for the current shortcuts
        promptEditor,
        onboarding,
        check,
        quit,
        cancel,
        undo,      // puts back what the last correction or prompt replaced
        history,   // the History window
        pasteLast, // pastes the newest result of the history
        checkForUpdates,
        resetHotkeys,
        checkHotkeys,
        checkPermissions,
        checkMicrophone,
        resetOnboarding,
    };

    struct Option {
        Action action;
        const char* name;                // the command-line option, without "--"
        const char* description;         // for --help
        const char* valueName = nullptr; // the option takes a value: its name in --help
    };

    // An action and the value of its option (empty for an option without one).
    struct Invocation {
        Action action = Action::settings;
        QString value;
        bool operator==(const Invocation&) const = default;
    };
    static const QList<Option>& options();

    // The options answered by the invoking process from what it knows alone (--version,
    // --help): no display, no running instance.
    struct InformationOption {
        const char* name;
        const char* description;
    };
    static const QList<InformationOption>& informationOptions();

    // The action of the arguments after the program name. None of them: settings. Absent, with
    // the reason in *message, when they are not understood; absent as well for --help and
    // --version, with *answered set and the text to print (on standard output, exit status 0) in
    // *message.
    // An option that takes a value has it in the next argument or after '=' (--prompt=Title).
    static std::optional<Invocation> parse(const QStringList& arguments, QString* message,
                                           bool* answered = nullptr);
    // Whether `--option` (with its dashes, without a value) takes a value.
    static bool takesValue(const QString& argument);
    // The option's name (without "--").
    static QString name(Action action);
    static std::optional<Action> fromName(const QString& name);
    // What an invocation travels as between processes ("prompt\nFix Grammar"), and back.
    static QString wireName(const Invocation& invocation);
    static std::optional<Invocation> fromWire(const QString& wire);
    static QString helpText();
    // "quillfen <version>", the answer to --version.
    static QString versionText();

    // Whether the action makes sense only with a running instance (nothing is started for it).
    static bool needsRunningInstance(Action action);
    // Whether the invoking process answers it by itself: neither a display nor Quillfen needed.
    static bool runsLocally(Action action);
    // Whether the first process was started only for this action (no argument: settings are
    // opened only when Quillfen already runs).
    static bool runsAtStart(Action action, bool explicitArgument);
};
