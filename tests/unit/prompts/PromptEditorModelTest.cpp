#include "prompts/PromptEditorModel.h"
#include "platform/ModifierFlags.h"
#include "prompts/PromptManager.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Readable failures for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Answer = PromptEditorModel::Answer;
using Request = PromptEditorModel::Request;

QStringList titles(const QList<Prompt>& prompts)
{
    QStringList result;
    for (const Prompt& prompt : prompts)
        result << prompt.title;
    return result;
}

KeyboardShortcutDescriptor altKey(quint16 keyCode, const QString& characters = {})
{
    return KeyboardShortcutDescriptor{keyCode, ModifierFlags::option, characters};
}

// A model over a store in a temporary file that starts with the seven built-in prompts.
class PromptEditorModelTest : public ::testing::Test {
protected:
    PromptEditorModelTest() { model.appear(); }

    const QList<Prompt>& stored() const { return store.prompts(); }
    const Prompt& storedAt(qsizetype index) const { return store.prompts().at(index); }
    QUuid idOf(const QString& title) const
    {
        for (const Prompt& prompt : stored()) {
            if (prompt.title == title)
                return prompt.id;
        }
        ADD_FAILURE() << "no prompt " << title.toStdString();
        return {};
    }
    QString formTitle() const
    {
        const std::optional<Prompt> copy = model.workingCopy();
        return copy ? copy->title : QStringLiteral("<empty state>");
    }

    QTemporaryDir directory;
    PromptManager store{directory.filePath(QStringLiteral("prompts.json"))};
    PromptEditorModel model{store};
};

TEST_F(PromptEditorModelTest, ShowingSelectsTheFirstPromptOfTheStore)
{
    EXPECT_EQ(model.filteredPrompts().size(), 7);
    EXPECT_EQ(model.selectedId(), storedAt(0).id);
    EXPECT_EQ(formTitle(), "Fix Grammar");
    EXPECT_FALSE(model.hasUnsavedEdits());

    // Shown again later: the selection stays.
    ASSERT_EQ(model.requestSelect(idOf("Summarize")), Request::Done);
    model.appear();
    EXPECT_EQ(formTitle(), "Summarize");
}

TEST_F(PromptEditorModelTest, SearchMatchesTitlesThenInstructionsIgnoringCase)
{
    struct Case {
        const char* search;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"bullet", {"Convert to Bullet Points"}},
        {"ENGLISH", {"Translate to English"}},
        {"return only",
         {"Convert to Bullet Points", "Summarize", "Explain this", "Make Shorter",
          "Translate to English"}},
        {"", titles(store.prompts())},
    };
    for (const Case& c : cases) {
        model.setSearchText(QString::fromUtf8(c.search));
        EXPECT_EQ(titles(model.filteredPrompts()), c.expected) << c.search;
    }
}

TEST_F(PromptEditorModelTest, SelectionMovesOnlyWhenTheSearchHidesIt)
{
    model.setSearchText(QStringLiteral("bullet"));
    EXPECT_EQ(formTitle(), "Convert to Bullet Points");
    model.setSearchText(QStringLiteral("english"));
    EXPECT_EQ(formTitle(), "Translate to English");
    // Still listed: it stays, though it is not the first.
    model.setSearchText(QStringLiteral("return only"));
    EXPECT_EQ(formTitle(), "Translate to English");
    model.setSearchText({});
    EXPECT_EQ(formTitle(), "Translate to English");
}

TEST_F(PromptEditorModelTest, UnmatchedSearchClearsTheSelectionUntilTheUserPicksAgain)
{
    model.setSearchText(QStringLiteral("no such prompt"));
    EXPECT_TRUE(model.filteredPrompts().isEmpty());
    EXPECT_FALSE(model.selectedId());
    EXPECT_FALSE(model.workingCopy());

    model.setSearchText({});
    EXPECT_EQ(model.filteredPrompts().size(), 7);
    EXPECT_FALSE(model.selectedId());
    model.appear(); // shown again: the first prompt is selected anew
    EXPECT_EQ(formTitle(), "Fix Grammar");
}

TEST_F(PromptEditorModelTest, EditsStayInTheWorkingCopyUntilSaved)
{
    const Prompt before = storedAt(0);
    model.setTitle(QStringLiteral("Grammar"));
    model.setDescription(QStringLiteral("Fix it."));
    EXPECT_TRUE(model.hasUnsavedEdits());
    EXPECT_EQ(storedAt(0), before);

    QFile file(store.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("\"Grammar\""));
    file.close();

    model.save();
    EXPECT_FALSE(model.hasUnsavedEdits());
    EXPECT_EQ(storedAt(0).title, "Grammar");
    EXPECT_EQ(storedAt(0).description, "Fix it.");
    EXPECT_EQ(storedAt(0).id, before.id);
    EXPECT_EQ(storedAt(0).action, before.action);

    // The file on disk too: a new store reads what was saved.
    PromptManager reread(store.filePath());
    EXPECT_EQ(reread.prompts().at(0).title, "Grammar");
}

TEST_F(PromptEditorModelTest, LeavingUnsavedEditsAsksAndEachAnswerDoesWhatItSays)
{
    struct Case {
        Answer answer;
        const char* storedTitle;
        const char* form;
    };
    const QList<Case> cases = {
        {Answer::Save, "Grammar", "Summarize"},
        {Answer::Discard, "Fix Grammar", "Summarize"},
        {Answer::Cancel, "Fix Grammar", "Grammar"},
    };
    for (const Case& c : cases) {
        model.reset();
        model.appear();
        // Back to the built-in title after the Save case.
        model.setTitle(QStringLiteral("Fix Grammar"));
        model.save();

        model.setTitle(QStringLiteral("Grammar"));
        ASSERT_EQ(model.requestSelect(idOf("Summarize")), Request::NeedsAnswer);
        EXPECT_EQ(model.pending(), PromptEditorModel::Pending::Select);
        EXPECT_EQ(model.pendingQuestion(), "Save changes to 'Fix Grammar'?");
        // Nothing happens before the answer.
        EXPECT_EQ(formTitle(), "Grammar");

        model.answer(c.answer);
        EXPECT_EQ(model.pending(), PromptEditorModel::Pending::None);
        EXPECT_EQ(storedAt(0).title, c.storedTitle) << int(c.answer);
        EXPECT_EQ(formTitle(), c.form) << int(c.answer);
    }
}

TEST_F(PromptEditorModelTest, SwitchingWithoutEditsAsksNothing)
{
    // A title typed and typed back is no edit.
    model.setTitle(QStringLiteral("x"));
    model.setTitle(QStringLiteral("Fix Grammar"));
    EXPECT_EQ(model.requestSelect(idOf("Make Shorter")), Request::Done);
    EXPECT_EQ(formTitle(), "Make Shorter");
    EXPECT_EQ(model.requestClose(), Request::Done);
}

TEST_F(PromptEditorModelTest, ClosingWithUnsavedEditsAsksAndOnlyGoesAheadOnSaveOrDiscard)
{
    QSignalSpy approved(&model, &PromptEditorModel::closeApproved);
    model.setDescription(QStringLiteral("Rewritten instruction"));

    ASSERT_EQ(model.requestClose(), Request::NeedsAnswer);
    model.answer(Answer::Cancel);
    EXPECT_EQ(approved.count(), 0);
    EXPECT_EQ(model.workingCopy()->description, "Rewritten instruction");

    ASSERT_EQ(model.requestClose(), Request::NeedsAnswer);
    model.answer(Answer::Save);
    EXPECT_EQ(approved.count(), 1);
    EXPECT_EQ(storedAt(0).description, "Rewritten instruction");

    model.setDescription(QStringLiteral("Thrown away"));
    ASSERT_EQ(model.requestClose(), Request::NeedsAnswer);
    model.answer(Answer::Discard);
    EXPECT_EQ(approved.count(), 2);
    EXPECT_EQ(storedAt(0).description, "Rewritten instruction");
}

TEST_F(PromptEditorModelTest, IconAndShortcutSaveTheWholeWorkingCopyAtOnce)
{
    QSignalSpy changes(&store, &PromptManager::promptsDidChange);
    model.setTitle(QStringLiteral("Grammar"));
    model.setIcon(QStringLiteral("🔥"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(storedAt(0).icon, "🔥");
    EXPECT_EQ(storedAt(0).title, "Grammar");
    EXPECT_FALSE(model.hasUnsavedEdits());

    model.setDescription(QStringLiteral("New words"));
    model.setHotkey(altKey(40, QStringLiteral("k")));
    EXPECT_EQ(storedAt(0).hotkey, altKey(40, QStringLiteral("k")));
    EXPECT_EQ(storedAt(0).description, "New words");

    // The placeholder clears the shortcut; a "--" with modifiers is a real shortcut.
    model.setHotkey(PromptEditorModel::placeholderShortcut());
    EXPECT_FALSE(storedAt(0).hotkey);
    model.setHotkey(altKey(0, QStringLiteral("--")));
    EXPECT_EQ(storedAt(0).hotkey, altKey(0, QStringLiteral("--")));
}

TEST_F(PromptEditorModelTest, NewPromptGoesToTheEndSelectedAndVisible)
{
    model.setSearchText(QStringLiteral("summ"));
    ASSERT_EQ(model.requestNewPrompt(), Request::Done);
    ASSERT_EQ(model.requestNewPrompt(), Request::Done);

    ASSERT_EQ(stored().size(), 9);
    const Prompt& first = storedAt(7);
    const Prompt& second = storedAt(8);
    for (const Prompt& added : {first, second}) {
        EXPECT_EQ(added.title, "New Prompt");
        EXPECT_EQ(added.icon, QString::fromUtf8("\xE2\x9C\xA8"));
        EXPECT_EQ(added.description, "");
        EXPECT_EQ(added.action, "new_prompt");
        EXPECT_FALSE(added.hotkey);
    }
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(model.selectedId(), second.id);
    // The search that would have hidden it is cleared.
    EXPECT_EQ(model.searchText(), "");
    EXPECT_EQ(model.filteredPrompts().size(), 9);
}

TEST_F(PromptEditorModelTest, NewPromptWithUnsavedEditsAsksFirst)
{
    model.setTitle(QStringLiteral("Grammar"));
    ASSERT_EQ(model.requestNewPrompt(), Request::NeedsAnswer);
    EXPECT_EQ(stored().size(), 7);
    model.answer(Answer::Save);
    EXPECT_EQ(storedAt(0).title, "Grammar");
    ASSERT_EQ(stored().size(), 8);
    EXPECT_EQ(formTitle(), "New Prompt");
}

TEST_F(PromptEditorModelTest, DeletingSelectsTheFirstPromptAndTheLastLeavesTheEmptyState)
{
    ASSERT_EQ(model.requestSelect(idOf("Summarize")), Request::Done);
    model.deleteSelected();
    EXPECT_EQ(stored().size(), 6);
    EXPECT_EQ(formTitle(), "Fix Grammar");

    while (!stored().isEmpty())
        model.deleteSelected();
    EXPECT_FALSE(model.selectedId());
    EXPECT_FALSE(model.workingCopy());
    EXPECT_TRUE(model.filteredPrompts().isEmpty());
    // Nothing to delete: nothing happens.
    model.deleteSelected();
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(PromptEditorModelTest, DeletingWhileSearchingSelectsTheFirstVisiblePrompt)
{
    model.setSearchText(QStringLiteral("short"));
    ASSERT_EQ(formTitle(), "Make Shorter");
    ASSERT_EQ(model.requestNewPrompt(), Request::Done); // clears the search
    model.setSearchText(QStringLiteral("to "));
    ASSERT_EQ(formTitle(), "Convert to Bullet Points");
    model.deleteSelected();
    // "Fix Grammar" is first in the store but hidden by the search.
    ASSERT_FALSE(model.filteredPrompts().isEmpty());
    EXPECT_NE(model.filteredPrompts().first().title, "Fix Grammar");
    EXPECT_EQ(formTitle(), model.filteredPrompts().first().title);
}

TEST_F(PromptEditorModelTest, ASearchThatHidesUnsavedEditsKeepsTheForm)
{
    model.setTitle(QStringLiteral("Grammar"));
    model.setSearchText(QStringLiteral("summ"));
    EXPECT_EQ(titles(model.filteredPrompts()), QStringList{"Summarize"});
    EXPECT_EQ(formTitle(), "Grammar");
    model.save();
    EXPECT_EQ(storedAt(0).title, "Grammar");
    // Saved, the form follows the filter again.
    EXPECT_EQ(formTitle(), "Summarize");
    EXPECT_EQ(storedAt(3).title, "Summarize");
}

TEST_F(PromptEditorModelTest, OutsideChangesReachTheFormWithoutLosingEdits)
{
    // A hand edit of the file, picked up when the window is shown again.
    QList<Prompt> edited = stored();
    edited[0].title = QStringLiteral("Edited by hand");
    {
        QFile file(store.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(PromptManager::encodePromptList(edited));
    }
    model.appear();
    EXPECT_EQ(formTitle(), "Edited by hand");

    // Unsaved words survive a change made elsewhere; the icon changed there shows.
    model.setDescription(QStringLiteral("Mine"));
    Prompt elsewhere = storedAt(0);
    elsewhere.icon = QStringLiteral("🌟");
    store.updatePrompt(elsewhere);
    EXPECT_EQ(model.workingCopy()->description, "Mine");
    EXPECT_EQ(model.workingCopy()->icon, "🌟");
    EXPECT_TRUE(model.hasUnsavedEdits());

    // Deleted elsewhere: the empty state, and no question about edits that have no home.
    store.deletePrompt(storedAt(0).id);
    EXPECT_FALSE(model.hasUnsavedEdits());
    EXPECT_EQ(model.requestClose(), Request::Done);
}

TEST_F(PromptEditorModelTest, ConflictTextNamesWhoHoldsTheShortcut)
{
    model.setFixedShortcuts([] {
        return QList<PromptEditorModel::NamedShortcut>{
            {QStringLiteral("Correct Text"), KeyboardShortcutDescriptor::defaultCorrection()}};
    });
    bool registrationFailed = false;
    model.setRegistrationFailed(
        [&registrationFailed](const Prompt&) { return registrationFailed; });

    Prompt summarize = stored().at(3);
    ASSERT_EQ(summarize.title, "Summarize");
    summarize.hotkey = altKey(40, QStringLiteral("k"));
    store.updatePrompt(summarize);

    EXPECT_EQ(model.conflictText(), "");
    // Same key and modifiers; the characters recorded do not matter.
    model.setHotkey(altKey(40));
    EXPECT_EQ(model.conflictText(), "Already used by 'Summarize'");
    model.setHotkey(altKey(1, QStringLiteral("s")));
    EXPECT_EQ(model.conflictText(), "Already used by 'Correct Text'");
    model.setHotkey(altKey(2));
    EXPECT_EQ(model.conflictText(), "");

    // A failed registration, reported by the prompt's title, or asked when the form opens.
    QSignalSpy conflictChanged(&model, &PromptEditorModel::conflictChanged);
    model.shortcutRegistrationFailed(QStringLiteral("Summarize"));
    EXPECT_EQ(model.conflictText(), "");
    model.shortcutRegistrationFailed(QStringLiteral("Fix Grammar"));
    EXPECT_EQ(model.conflictText(), "Taken by another application");
    EXPECT_GE(conflictChanged.count(), 1);
    model.setHotkey(altKey(3));
    EXPECT_EQ(model.conflictText(), "");
    registrationFailed = true;
    EXPECT_EQ(model.conflictText(), "Taken by another application");

    // No shortcut, no text.
    model.setHotkey(PromptEditorModel::placeholderShortcut());
    EXPECT_EQ(model.conflictText(), "");
}

} // namespace
