#include "prompts/CommandPaletteState.h"
#include "prompts/PromptManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

QStringList titles(const QList<CommandOption>& options)
{
    QStringList result;
    for (const CommandOption& option : options)
        result << option.title;
    return result;
}

// The palette over the seven built-in prompts.
CommandPaletteState builtInPalette()
{
    QList<CommandOption> rows;
    for (const Prompt& prompt : PromptManager::defaultPrompts())
        rows.append({prompt.icon, prompt.title, prompt.action, prompt.description});
    CommandPaletteState state;
    state.setCommandOptions(CommandPaletteState::paletteRows(rows));
    return state;
}

TEST(CommandPaletteStateTest, ListsThePromptsThenEditPromptsAndSettings)
{
    const CommandPaletteState state = builtInPalette();
    EXPECT_THAT(titles(state.filteredOptions()),
                ElementsAre("Fix Grammar", "Improve Writing", "Convert to Bullet Points",
                            "Summarize", "Explain this", "Make Shorter", "Translate to English",
                            "Edit Prompts", "Settings"));
    EXPECT_EQ(state.selectedIndex(), 0);
    EXPECT_EQ(state.filteredOptions().at(7),
              (CommandOption{"\U0001F4DD", "Edit Prompts", "edit_prompts", ""}));
    EXPECT_EQ(state.filteredOptions().at(8),
              (CommandOption{"\u2699\uFE0F", "Settings", "settings", ""}));
    EXPECT_FALSE(state.isPromptMode());
}

TEST(CommandPaletteStateTest, FiltersByTitleThenActionWithoutRanking)
{
    const struct {
        const char* query;
        std::vector<const char*> expected;
        bool promptMode;
    } cases[] = {
        {"sum", {"Summarize"}, false},
        {"bullet", {"Convert to Bullet Points"}, false},  // title and action
        {"convert", {"Convert to Bullet Points"}, false}, // title only
        {"fix_", {"Fix Grammar"}, false},                 // action only
        {"SETTINGS", {"Settings"}, false},                // case ignored
        {"e",
         {"Improve Writing", "Convert to Bullet Points", "Summarize", "Explain this",
          "Make Shorter", "Translate to English", "Edit Prompts", "Settings"},
         false}, // list order kept
        {"prompts", {"Edit Prompts"}, false},
        {" ",
         {"Fix Grammar", "Improve Writing", "Convert to Bullet Points", "Explain this",
          "Make Shorter", "Translate to English", "Edit Prompts"},
         false},                          // not trimmed
        {"   ", {}, false},               // nothing matches, yet nothing to send either
        {"leave it unchanged", {}, true}, // the instruction text is not searched
        {"⚡", {}, true},                  // nor is the icon
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.query);
        CommandPaletteState state = builtInPalette();
        state.moveSelection(+1);
        state.setQuery(QString::fromUtf8(testCase.query));
        QStringList expected;
        for (const char* title : testCase.expected)
            expected << QString::fromUtf8(title);
        EXPECT_EQ(titles(state.filteredOptions()), expected);
        EXPECT_EQ(state.selectedIndex(), 0) << "every filtering selects the first row";
        EXPECT_EQ(state.isPromptMode(), testCase.promptMode);
    }
}

TEST(CommandPaletteStateTest, SelectionWrapsAroundAtBothEnds)
{
    const struct {
        const char* query;
        std::vector<int> steps;
        int expected;
    } cases[] = {
        {"", {-1}, 8},     // up on the first row: the last
        {"", {-1, +1}, 0}, // and back
        {"", {+1, +1, +1}, 3},
        {"ma", {+1, +1, +1}, 0}, // three rows: down on the last selects the first
        {"sum", {+1}, 0},        // a single row keeps the selection
        {"sum", {-1}, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.query);
        CommandPaletteState state = builtInPalette();
        state.setQuery(QString::fromUtf8(testCase.query));
        for (const int step : testCase.steps)
            EXPECT_TRUE(state.moveSelection(step));
        EXPECT_EQ(state.selectedIndex(), testCase.expected);
    }

    CommandPaletteState nothing = builtInPalette();
    nothing.setQuery("zzz");
    EXPECT_FALSE(nothing.moveSelection(+1));
    EXPECT_FALSE(nothing.selectedOption());
    EXPECT_FALSE(nothing.select(0));
}

TEST(CommandPaletteStateTest, ListModeTexts)
{
    CommandPaletteState state = builtInPalette();
    for (const char* query : {"", "sum", "   "}) {
        SCOPED_TRACE(query);
        state.setQuery(QString::fromUtf8(query));
        EXPECT_EQ(state.hintText(), "↑↓ to navigate, ↩ to select, ⇥ for prompt");
        EXPECT_EQ(state.placeholderText(), "Search commands or type custom prompt...");
        EXPECT_EQ(state.capsuleText(), "Writing a Prompt");
    }
    state.setQuery("   ");
    EXPECT_FALSE(state.commandToExecute()) << "white space alone sends nothing";
    state.setQuery("sum");
    EXPECT_EQ(state.commandToExecute()->action, "summarize");
}

TEST(CommandPaletteStateTest, PromptModeTextsAndTheFreeFormRow)
{
    CommandPaletteState state = builtInPalette();
    state.setQuery("  Translate this into French  ");
    ASSERT_TRUE(state.isPromptMode());
    EXPECT_EQ(state.hintText(), "↩ to send prompt, Esc to cancel");
    EXPECT_EQ(state.placeholderText(), "Type a prompt for the AI assistant...");
    EXPECT_EQ(state.capsuleText(), "Your prompt: Translate this into French");
    EXPECT_EQ(state.commandToExecute(),
              (CommandOption{"\U0001F916", "Translate this into French", "custom_prompt",
                             "Translate this into French"}));

    const QString longText = QStringLiteral("Rewrite this as a limerick about a cat, please");
    ASSERT_EQ(longText.size(), 46);
    state.setQuery(longText);
    EXPECT_EQ(state.capsuleText(), "Your prompt: " + longText.left(40) + "...");

    // A cut never splits a character in two.
    const QString emojiAt40 = QString(39, QChar(u'x')) + QStringLiteral("\U0001F600 and more");
    state.setQuery(emojiAt40);
    EXPECT_EQ(state.capsuleText(), "Your prompt: " + QString(39, QChar(u'x')) + "...");
}

TEST(CommandPaletteStateTest, NewRowsKeepTheQueryAndSelectTheFirst)
{
    CommandPaletteState state = builtInPalette();
    state.setQuery("s");
    state.moveSelection(+1);
    state.moveSelection(+1);

    state.setCommandOptions(CommandPaletteState::paletteRows(
        {{"📣", "Shout", "shout", "Loud."}, {"🤫", "Whisper", "whisper", "Quiet."}}));
    EXPECT_THAT(titles(state.filteredOptions()),
                ElementsAre("Shout", "Whisper", "Edit Prompts", "Settings"));
    EXPECT_EQ(state.selectedIndex(), 0);

    state.setCommandOptions(CommandPaletteState::paletteRows({}));
    EXPECT_THAT(titles(state.commandOptions()), ElementsAre("Edit Prompts", "Settings"));
}

} // namespace
