// Command-line handling of a `quillfen` invocation.
#include "app/AppCommand.h"

#include <gtest/gtest.h>

namespace {

using Action = AppCommand::Action;

TEST(AppCommandTest, ParsesEachOptionAndRejectsTheRest)
{
    struct Case {
        QStringList arguments;
        std::optional<Action> expected;
        const char* messageContains;
    };
    const Case cases[] = {
        {{}, Action::settings, ""},
        {{QStringLiteral("--palette")}, Action::palette, ""},
        {{QStringLiteral("--dictate-toggle")}, Action::dictateToggle, ""},
        {{QStringLiteral("--check")}, Action::check, ""},
        {{QStringLiteral("--quit"), QStringLiteral("--quit")}, Action::quit, ""},
        {{QStringLiteral("--cancel")}, Action::cancel, ""},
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

TEST(AppCommandTest, NamesTravelBothWays)
{
    for (const AppCommand::Option& option : AppCommand::options())
        EXPECT_EQ(AppCommand::fromName(AppCommand::name(option.action)), option.action);
    EXPECT_FALSE(AppCommand::fromName(QStringLiteral("rm -rf")));
}

TEST(AppCommandTest, OnlyExplicitActionsRunInAFreshInstance)
{
    // A plain start shows no settings window; `quillfen --settings` as the first process does.
    EXPECT_FALSE(AppCommand::runsAtStart(Action::settings, false));
    EXPECT_TRUE(AppCommand::runsAtStart(Action::settings, true));
    EXPECT_TRUE(AppCommand::runsAtStart(Action::palette, true));
    // Checking, quitting or cancelling starts nothing: each is for the running instance.
    for (const Action action : {Action::check, Action::quit, Action::cancel}) {
        EXPECT_FALSE(AppCommand::runsAtStart(action, true))
            << AppCommand::name(action).toStdString();
        EXPECT_TRUE(AppCommand::needsRunningInstance(action));
    }
}

} // namespace
