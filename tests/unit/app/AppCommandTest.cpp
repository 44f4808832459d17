// Command-line handling of a `quillfen` invocation.
#include "app/AppCommand.h"

#include "BuildConfig.h"

#include <gtest/gtest.h>

namespace {

using Action = AppCommand::Action;
using Invocation = AppCommand::Invocation;

TEST(AppCommandTest, ParsesEachOptionAndRejectsTheRest)
{
    struct Case {
        QStringList arguments;
        std::optional<Invocation> expected;
        const char* messageContains;
    };
    const QString title = QStringLiteral("Fix Grammar");
    const Case cases[] = {
        {{}, Invocation{Action::settings, {}}, ""},
        {{QStringLiteral("--palette")}, Invocation{Action::palette, {}}, ""},
        {{QStringLiteral("--dictate-toggle")}, Invocation{Action::dictateToggle, {}}, ""},
        {{QStringLiteral("--dictate-start")}, Invocation{Action::dictateStart, {}}, ""},
        {{QStringLiteral("--dictate-stop")}, Invocation{Action::dictateStop, {}}, ""},
        {{QStringLiteral("--check")}, Invocation{Action::check, {}}, ""},
        {{QStringLiteral("--quit"), QStringLiteral("--quit")}, Invocation{Action::quit, {}}, ""},
        {{QStringLiteral("--cancel")}, Invocation{Action::cancel, {}}, ""},
        // Options with a value take the next argument, or what follows '='.
        {{QStringLiteral("--prompt"), title}, Invocation{Action::prompt, title}, ""},
        {{QStringLiteral("--prompt=") + title}, Invocation{Action::prompt, title}, ""},
        {{QStringLiteral("--prompt"), QStringLiteral("--check")},
         Invocation{Action::prompt, QStringLiteral("--check")},
         ""},
        {{QStringLiteral("--print-bindings"), QStringLiteral("sway")},
         Invocation{Action::printBindings, QStringLiteral("sway")},
         ""},
        {{QStringLiteral("--prompt")}, std::nullopt, "needs a value"},
        {{QStringLiteral("--prompt="), QStringLiteral("x")}, std::nullopt, "needs a value"},
        {{QStringLiteral("--palette=x")}, std::nullopt, "takes no value"},
        {{QStringLiteral("--prompt"), QStringLiteral("A"), QStringLiteral("--prompt"),
          QStringLiteral("B")},
         std::nullopt,
         "one option"},
        {{QStringLiteral("--cancel"), QStringLiteral("--quit")}, std::nullopt, "one option"},
        {{QStringLiteral("--palete")}, std::nullopt, "Unknown option '--palete'"},
        {{QStringLiteral("palette")}, std::nullopt, "Unknown option 'palette'"},
        {{QStringLiteral("--settings"), QStringLiteral("--quit")}, std::nullopt, "one option"},
    };
    for (const Case& c : cases) {
        QString message;
        EXPECT_EQ(AppCommand::parse(c.arguments, &message), c.expected)
            << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.messageContains))) << message.toStdString();
    }
}

TEST(AppCommandTest, HelpListsEveryOption)
{
    QString message;
    bool help = false;
    EXPECT_FALSE(AppCommand::parse({QStringLiteral("--help")}, &message, &help));
    EXPECT_TRUE(help);
    for (const AppCommand::Option& option : AppCommand::options())
        EXPECT_TRUE(message.contains(QStringLiteral("--") + QLatin1String(option.name)))
            << option.name;
}

TEST(AppCommandTest, VersionIsAnsweredWithTheBuildsVersion)
{
    QString message;
    bool answered = false;
    EXPECT_FALSE(AppCommand::parse({QStringLiteral("--version")}, &message, &answered));
    EXPECT_TRUE(answered);
    EXPECT_EQ(message, QStringLiteral("quillfen %1\n").arg(QLatin1String(BuildConfig::version)));
    EXPECT_FALSE(QLatin1String(BuildConfig::version).isEmpty());
    // Answered before any other option is looked at, as --help is.
    EXPECT_FALSE(AppCommand::parse({QStringLiteral("--quit"), QStringLiteral("--version")},
                                   &message, &answered));
    EXPECT_TRUE(answered);
    EXPECT_TRUE(message.startsWith(QLatin1String("quillfen ")));
}

TEST(AppCommandTest, InvocationsTravelBothWays)
{
    for (const AppCommand::Option& option : AppCommand::options()) {
        EXPECT_EQ(AppCommand::fromName(AppCommand::name(option.action)), option.action);
        const Invocation invocation{option.action,
                                    option.valueName ? QStringLiteral("Fix\nGrammar") : QString()};
        EXPECT_EQ(AppCommand::fromWire(AppCommand::wireName(invocation)), invocation)
            << option.name;
    }
    EXPECT_FALSE(AppCommand::fromName(QStringLiteral("rm -rf")));
    // A value where none belongs, or none where one does, is not an invocation.
    EXPECT_FALSE(AppCommand::fromWire(QStringLiteral("palette\nx")));
    EXPECT_FALSE(AppCommand::fromWire(QStringLiteral("prompt")));
}

TEST(AppCommandTest, OnlyExplicitActionsRunInAFreshInstance)
{
    // A plain start shows no settings window; `quillfen --settings` as the first process does.
    EXPECT_FALSE(AppCommand::runsAtStart(Action::settings, false));
    EXPECT_TRUE(AppCommand::runsAtStart(Action::settings, true));
    EXPECT_TRUE(AppCommand::runsAtStart(Action::palette, true));
    // Printing bindings starts nothing either: the invoking process answers it alone.
    EXPECT_FALSE(AppCommand::runsAtStart(Action::printBindings, true));
    EXPECT_TRUE(AppCommand::runsLocally(Action::printBindings));
    // Checking, quitting or cancelling starts nothing: each is for the running instance.
    for (const Action action : {Action::check, Action::quit, Action::cancel, Action::undo}) {
        EXPECT_FALSE(AppCommand::runsAtStart(action, true))
            << AppCommand::name(action).toStdString();
        EXPECT_TRUE(AppCommand::needsRunningInstance(action));
    }
}

} // namespace
