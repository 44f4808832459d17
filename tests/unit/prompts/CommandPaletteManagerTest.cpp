#include "prompts/CommandPaletteManager.h"
#include "platform/fake/FakeNotifier.h"
#include "prompts/CommandPaletteView.h"
#include "prompts/PromptManager.h"
#include "support/ManualTime.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

class CommandPaletteManagerTest : public ::testing::Test {
protected:
    CommandPaletteManagerTest()
    {
        sourceWindow.setWindowTitle(QStringLiteral("the application the user came from"));
        sourceWindow.setGeometry(20, 20, 200, 100);
        sourceWindow.show();
        QObject::connect(&manager, &CommandPaletteManager::promptRunRequested,
                         [this](const QString& instruction, const QString& title) {
                             calls << QStringLiteral("run %1: %2").arg(title, instruction);
                             visibleWhenRun = manager.isPaletteVisible();
                         });
        QObject::connect(&manager, &CommandPaletteManager::sourceFocusRestoreRequested, [this] {
            calls << QStringLiteral("restore focus");
            sourceWindow.activateWindow();
        });
        QObject::connect(&manager, &CommandPaletteManager::cacheClearRequested,
                         [this] { calls << QStringLiteral("clear cache"); });
    }

    ~CommandPaletteManagerTest() override { manager.hidePalette(); }

    // Shows the palette and waits until it has the keyboard.
    CommandPaletteView* show()
    {
        manager.showCommandPalette();
        CommandPaletteView* view = manager.paletteView();
        EXPECT_NE(view, nullptr);
        if (!view)
            return nullptr;
        // (A tool window counts as active for QWidget::isActiveWindow() before it is.)
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == view; }, 2000));
        EXPECT_EQ(QApplication::focusWidget(), view->searchField());
        return view;
    }

    // Keys go where the user's keys go: to the widget with the keyboard focus.
    static void type(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    // Where the user's focus goes when the palette is not in the way.
    QWidget sourceWindow;
    QTemporaryDir directory;
    FakeNotifier notifier;
    PromptManager prompts{directory.filePath(QStringLiteral("prompts.json")), &notifier};
    ManualTime time;
    CommandPaletteManager manager{prompts, notifier, [] { return false; }, time.scheduler()};
    QStringList calls;
    bool visibleWhenRun = true;
};

TEST_F(CommandPaletteManagerTest, ChosenRowRunsAfterThePaletteHidesAndTheFocusGoesBack)
{
    EXPECT_EQ(manager.paletteView(), nullptr) << "nothing is created before the first show";
    CommandPaletteView* view = show();
    ASSERT_NE(view, nullptr);

    EXPECT_EQ(view->size(), QSize(347, 320));
    EXPECT_EQ(view->geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
    EXPECT_TRUE(view->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(view->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(view->state().filteredOptions().size(), 9);

    type("sum");
    EXPECT_EQ(view->state().filteredOptions().size(), 1);
    press(Qt::Key_Return);

    const QString summarize = prompts.prompts().at(3).description;
    EXPECT_THAT(calls, ElementsAre("restore focus", "run Summarize: " + summarize));
    EXPECT_FALSE(visibleWhenRun) << "the palette is gone before the run starts";
    EXPECT_FALSE(manager.isPaletteVisible());
    EXPECT_TRUE(view->isProcessing());
    EXPECT_FALSE(view->isSpinnerAnimating()) << "no frames while nobody can see them";

    // Shown again during the run: the same window, fresh, with the spinner turning.
    EXPECT_EQ(show(), view);
    EXPECT_TRUE(view->searchField()->text().isEmpty());
    EXPECT_EQ(view->state().filteredOptions().size(), 9);
    EXPECT_EQ(view->state().selectedIndex(), 0);
    EXPECT_EQ(view->state().hintText(), "↑↓ to navigate, ↩ to select, ⇥ for prompt");
    EXPECT_TRUE(view->isSpinnerAnimating());
    const double angle = view->spinnerAngle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->spinnerAngle() != angle; }, 2000));

    manager.runDidFinish();
    EXPECT_FALSE(view->isProcessing());
    EXPECT_FALSE(view->isSpinnerAnimating());
}

TEST_F(CommandPaletteManagerTest, KeysMoveTheSelectionAndEscapeDismisses)
{
    CommandPaletteView* view = show();
    ASSERT_NE(view, nullptr);

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    } steps[] = {
        {Qt::Key_Up, Qt::NoModifier, 8},   // wraps to the last row
        {Qt::Key_Down, Qt::NoModifier, 0}, // and back to the first
        {Qt::Key_Tab, Qt::NoModifier, 1},
        {Qt::Key_Down, Qt::ControlModifier, 2}, // modifiers do not matter
        {Qt::Key_Backtab, Qt::ShiftModifier, 1},
    };
    for (const auto& step : steps) {
        press(step.key, step.modifiers);
        EXPECT_FALSE(view->rowRect(step.expected).isEmpty())
            << "the selection is scrolled into view";
        EXPECT_EQ(view->state().selectedIndex(), step.expected) << step.key;
        EXPECT_EQ(QApplication::focusWidget(), view->searchField()) << "Tab stays in the field";
    }

    // Left, Right and typing stay with the field.
    type("abc");
    press(Qt::Key_Left);
    type("X");
    EXPECT_EQ(view->searchField()->text(), "abXc");

    press(Qt::Key_Escape);
    EXPECT_FALSE(manager.isPaletteVisible());
    EXPECT_THAT(calls, ElementsAre("restore focus"));
    EXPECT_FALSE(view->isProcessing());
}

TEST_F(CommandPaletteManagerTest, UnmatchedTextIsSentAsAFreeFormPrompt)
{
    CommandPaletteView* view = show();
    ASSERT_NE(view, nullptr);
    type("  Translate this into French ");
    EXPECT_TRUE(view->state().isPromptMode());
    EXPECT_EQ(view->searchField()->placeholderText(), "Type a prompt for the AI assistant...");
    press(Qt::Key_Return);
    EXPECT_THAT(calls, ElementsAre("restore focus",
                                   "run Translate this into French: Translate this into French"));
}

TEST_F(CommandPaletteManagerTest, AClickSelectsARowAndReturnRunsIt)
{
    CommandPaletteView* view = show();
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, view->rowRect(2).center());
    EXPECT_EQ(view->state().selectedIndex(), 2);
    EXPECT_TRUE(manager.isPaletteVisible()) << "a click only selects";
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), view->searchField());

    press(Qt::Key_Return);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls.last().startsWith("run Convert to Bullet Points: "));
}

TEST_F(CommandPaletteManagerTest, FocusLossAndAClickOutsideThePanelHideIt)
{
    CommandPaletteView* view = show();
    ASSERT_NE(view, nullptr);

    sourceWindow.activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.isPaletteVisible(); }, 2000));
    EXPECT_TRUE(calls.isEmpty()) << "the focus went where the user put it";

    show();
    // The top left corner lies outside the panel's rounded outline.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_FALSE(manager.isPaletteVisible());
}

// The toolkit can miss the focus arriving (it came while the shortcut's grab was ending); the
// window manager's active window still tells when the user went elsewhere.
TEST_F(CommandPaletteManagerTest, AnotherActiveWindowHidesItEvenWhenTheToolkitMissedTheFocus)
{
    std::function<void(quint64)> observer;
    manager.setActiveWindowWatch(
        [&observer](std::function<void(quint64)> next) { observer = std::move(next); });
    CommandPaletteView* view = show();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(observer);

    // As the workspace calls it: the palette stops watching from inside the call.
    const auto activate = [&observer](quint64 window) {
        const std::function<void(quint64)> current = observer;
        current(window);
    };
    // Another window before the palette was ever active: an activation still on its way.
    activate(4242);
    EXPECT_TRUE(manager.isPaletteVisible());
    activate(view->winId());
    activate(4242);
    EXPECT_FALSE(manager.isPaletteVisible());
    EXPECT_FALSE(observer) << "nothing is followed while the palette is hidden";
    manager.setActiveWindowWatch({}); // the observer's storage ends with this test
}

TEST_F(CommandPaletteManagerTest, FixedRowsOpenWindowsOrSayTheyAreNotAvailableYet)
{
    const struct {
        const char* filter;
        const char* title;
        const char* message;
    } rows[] = {
        {"settings", "Settings", "The settings window is not available yet."},
        {"edit prompts", "Edit Prompts", "The prompt editor is not available yet."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        notifier.notifications.clear();
        sourceWindow.activateWindow(); // the user went back to work in between
        CommandPaletteView* view = show();
        ASSERT_NE(view, nullptr);
        type(row.filter);
        press(Qt::Key_Return);
        EXPECT_FALSE(manager.isPaletteVisible());
        EXPECT_FALSE(view->isProcessing());
        ASSERT_EQ(notifier.notifications.size(), 1);
        EXPECT_EQ(notifier.notifications.first().title, row.title);
        EXPECT_EQ(notifier.notifications.first().message, row.message);
        EXPECT_TRUE(calls.isEmpty());
    }

    // With the windows wired, the rows open them.
    QObject::connect(&manager, &CommandPaletteManager::settingsRequested,
                     [this] { calls << "settings"; });
    QObject::connect(&manager, &CommandPaletteManager::promptEditorRequested,
                     [this] { calls << "editor"; });
    manager.executeCommand(CommandOption::settingsRow());
    manager.executeCommand(CommandOption::editPromptsRow());
    EXPECT_THAT(calls, ElementsAre("settings", "editor"));
}

TEST_F(CommandPaletteManagerTest, ClearCacheRowClearsAndSaysSo)
{
    prompts.addPrompt(Prompt::create("Forget", "🧹", "", "clear_cache"));
    manager.executeCommand(prompts.makeCommandOptions().last());
    EXPECT_THAT(calls, ElementsAre("clear cache", "restore focus"));
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_EQ(notifier.notifications.first().title, "Cache cleared");
    EXPECT_EQ(notifier.notifications.first().message, "All cached corrections removed");
    // It goes away by itself after its lifetime.
    time.advance(CommandPaletteManager::notificationLifetimeMs / 1000.0 - 0.001);
    EXPECT_EQ(notifier.open().size(), 1);
    time.advance(0.001);
    EXPECT_TRUE(notifier.open().isEmpty());
}

TEST_F(CommandPaletteManagerTest, PromptWithoutInstructionShowsInvalidCommand)
{
    prompts.addPrompt(Prompt::create("My Prompt", "🙂", "", "my_prompt"));
    CommandPaletteView* view = show();
    ASSERT_NE(view, nullptr);
    type("my prompt");
    press(Qt::Key_Return);

    QMessageBox* alert = manager.invalidCommandAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alert->text(), "Invalid Command");
    EXPECT_EQ(alert->informativeText(), "The command 'My Prompt' has no prompt defined.");
    EXPECT_TRUE(view->isProcessing());
    EXPECT_TRUE(calls.isEmpty()) << "nothing runs";

    // The palette shown again while the alert is open takes its place.
    manager.showCommandPalette();
    EXPECT_EQ(manager.invalidCommandAlert(), nullptr);
    EXPECT_FALSE(view->isProcessing());
    manager.hidePalette();

    manager.executeCommand(prompts.makeCommandOptions().last());
    alert = manager.invalidCommandAlert();
    ASSERT_NE(alert, nullptr);
    alert->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(view->isProcessing());
    EXPECT_THAT(calls, ElementsAre("restore focus"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager.invalidCommandAlert() == nullptr; }, 2000));
}

TEST_F(CommandPaletteManagerTest, PromptChangesRebuildTheRows)
{
    CommandPaletteView* view = show();
    ASSERT_NE(view, nullptr);
    type("sh");
    press(Qt::Key_Down);
    ASSERT_EQ(view->state().filteredOptions().size(), 2); // "Make Shorter", "Translate to English"

    prompts.addPrompt(Prompt::create("Shout", "📣", "Loud.", "shout"));
    EXPECT_EQ(view->state().filteredOptions().size(), 3) << "rebuilt before addPrompt returned";
    EXPECT_EQ(view->state().filteredOptions().last().title, "Shout");
    EXPECT_EQ(view->state().selectedIndex(), 0);
    EXPECT_TRUE(manager.isPaletteVisible());

    prompts.deletePrompt(prompts.prompts().first().id);
    EXPECT_EQ(view->state().commandOptions().size(), 9);
}

} // namespace
