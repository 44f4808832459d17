#include "prompts/PromptEditorView.h"
#include "hotkeys/ShortcutRecorder.h"
#include "prompts/EmojiPicker.h"
#include "prompts/EmojiSearchIndex.h"
#include "prompts/PromptEditorForm.h"
#include "prompts/PromptEditorListModel.h"
#include "prompts/PromptEditorWindowController.h"
#include "prompts/PromptManager.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

// Readable failures for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The editor window over a store in a temporary file (the seven built-in prompts), shown
// through its controller.
class PromptEditorViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        emojiIndex = new EmojiSearchIndex(QList<EmojiItem>{
            {QStringLiteral("😀"), QStringLiteral("grinning face")},
            {QStringLiteral("🔥"), QStringLiteral("fire")},
        });
    }
    static void TearDownTestSuite()
    {
        delete emojiIndex;
        emojiIndex = nullptr;
    }

    PromptEditorViewTest() { lightPalette = QApplication::palette(); }
    ~PromptEditorViewTest() override { QApplication::setPalette(lightPalette); }

    PromptEditorView& show()
    {
        controller.show();
        PromptEditorView* view = controller.window();
        EXPECT_NE(view, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
        return *view;
    }

    QString formTitle(PromptEditorView& view) const
    {
        return view.isFormShown() ? view.form()->titleField()->text()
                                  : QStringLiteral("<empty state>");
    }

    void clickRow(PromptEditorView& view, int row)
    {
        QListView* list = view.promptList();
        const QRect rect = list->visualRect(view.listModel()->index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // The open question's button with this text, after the question is shown.
    QAbstractButton* questionButton(PromptEditorView& view, const QString& text)
    {
        QMessageBox* box = view.openQuestion();
        if (!box)
            return nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text().remove(QLatin1Char('&')) == text)
                return button;
        }
        return nullptr;
    }

    static EmojiSearchIndex* emojiIndex;
    QPalette lightPalette;
    QTemporaryDir directory;
    PromptManager store{directory.filePath(QStringLiteral("prompts.json"))};
    PromptEditorWindowController controller{store,
                                            []() -> EmojiSearchIndex& { return *emojiIndex; }};
};

EmojiSearchIndex* PromptEditorViewTest::emojiIndex = nullptr;

TEST_F(PromptEditorViewTest, FirstShowIsACentredWindowWithTheFirstPromptSelected)
{
    PromptEditorView& view = show();
    EXPECT_EQ(view.windowTitle(), "Prompt Editor");
    EXPECT_TRUE(view.isWindow());
    EXPECT_FALSE(view.windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(view.size(), QSize(1100, 750));
    EXPECT_EQ(view.minimumSize(), QSize(900, 650));
    EXPECT_EQ(view.maximumSize(), QSize(1600, 1200));
    const QRect screen = view.screen()->availableGeometry();
    EXPECT_LE(std::abs(view.geometry().center().x() - screen.center().x()), 2);
    EXPECT_LE(std::abs(view.geometry().center().y() - screen.center().y()), 2);

    EXPECT_EQ(view.listModel()->rowCount(), 7);
    EXPECT_EQ(formTitle(view), "Fix Grammar");
    EXPECT_EQ(view.promptList()->currentIndex().row(), 0);
    EXPECT_EQ(view.form()->recorder()->shortcut().characters, "--");
    EXPECT_EQ(view.searchField()->placeholderText(), "Search prompts...");
    EXPECT_EQ(view.form()->titleField()->placeholderText(), "Prompt Title");
}

TEST_F(PromptEditorViewTest, LaterShowsReuseTheWindowAndReadTheFileAgain)
{
    PromptEditorView& view = show();
    QList<Prompt> edited = store.prompts();
    edited[1].title = QStringLiteral("Polish");
    {
        QFile file(store.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(PromptManager::encodePromptList(edited));
    }
    controller.show();
    EXPECT_EQ(controller.window(), &view);
    EXPECT_EQ(view.listModel()->data(view.listModel()->index(1)).toString(), "Polish");

    // Closed and shown again: fresh, with the search emptied and the first prompt selected.
    QTest::keyClicks(view.searchField(), "summ");
    ASSERT_EQ(formTitle(view), "Summarize");
    ASSERT_TRUE(view.close());
    EXPECT_FALSE(view.isVisible());
    controller.show();
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.searchField()->text(), "");
    EXPECT_EQ(formTitle(view), "Fix Grammar");
}

TEST_F(PromptEditorViewTest, SearchAndArrowKeysMoveTheForm)
{
    PromptEditorView& view = show();
    QTest::keyClicks(view.searchField(), "to ");
    ASSERT_GE(view.listModel()->rowCount(), 2);
    auto rowTitle = [&view](int row) {
        return view.listModel()->data(view.listModel()->index(row)).toString();
    };
    EXPECT_EQ(formTitle(view), "Convert to Bullet Points");
    QTest::keyClick(view.searchField(), Qt::Key_Down);
    EXPECT_EQ(formTitle(view), rowTitle(1));

    view.searchField()->clear();
    view.focusList();
    const int row = view.promptList()->currentIndex().row();
    ASSERT_GT(row, 0);
    QTest::keyClick(view.promptList(), Qt::Key_Up);
    EXPECT_EQ(formTitle(view), rowTitle(row - 1));

    QTest::keyClicks(view.searchField(), "nothing like this");
    EXPECT_EQ(view.listModel()->rowCount(), 0);
    EXPECT_FALSE(view.isFormShown());
    EXPECT_TRUE(view.emptyStateLabel()->isVisible());
    EXPECT_EQ(view.emptyStateLabel()->text(), "Select a prompt to edit or create a new one.");
}

TEST_F(PromptEditorViewTest, SwitchingAwayFromUnsavedEditsAsksFirst)
{
    PromptEditorView& view = show();
    QTest::keyClicks(view.form()->titleField(), " Now");
    clickRow(view, 3);
    ASSERT_NE(view.openQuestion(), nullptr);
    EXPECT_EQ(view.openQuestion()->text(), "Save changes to 'Fix Grammar'?");
    // The list keeps showing the prompt in the form until the answer.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.promptList()->currentIndex().row(), 0);
    const QModelIndexList selected = view.promptList()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 0);
    EXPECT_EQ(formTitle(view), "Fix Grammar Now");

    QAbstractButton* discard = questionButton(view, "Discard");
    ASSERT_NE(discard, nullptr);
    discard->click();
    EXPECT_EQ(formTitle(view), "Summarize");
    EXPECT_EQ(view.promptList()->currentIndex().row(), 3);
    EXPECT_EQ(store.prompts().at(0).title, "Fix Grammar");

    QTest::keyClick(view.form()->instructionEdit(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(view.form()->instructionEdit(), " Briefly.");
    clickRow(view, 0);
    QAbstractButton* save = questionButton(view, "Save");
    ASSERT_NE(save, nullptr);
    save->click();
    EXPECT_TRUE(store.prompts().at(3).description.endsWith(" Briefly."));
    EXPECT_EQ(formTitle(view), "Fix Grammar");
}

TEST_F(PromptEditorViewTest, ClosingWithUnsavedEditsAsksAndCancelKeepsTheWindow)
{
    PromptEditorView& view = show();
    QTest::keyClicks(view.form()->titleField(), "!");
    EXPECT_FALSE(view.close());
    ASSERT_NE(view.openQuestion(), nullptr);
    questionButton(view, "Cancel")->click();
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(formTitle(view), "Fix Grammar!");

    EXPECT_FALSE(view.close());
    questionButton(view, "Save")->click();
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(store.prompts().at(0).title, "Fix Grammar!");
}

// Stops the application's quit event after the windows have heard of it.
class QuitStopper final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return watched == qApp && event->type() == QEvent::Quit;
    }
};

TEST_F(PromptEditorViewTest, QuittingIsNotStoppedByUnsavedEdits)
{
    QuitStopper stopper;
    qApp->installEventFilter(&stopper); // before the window's own filter, so it runs after it
    PromptEditorView& view = show();
    QTest::keyClicks(view.form()->titleField(), "!");

    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_TRUE(view.close());
    EXPECT_EQ(view.openQuestion(), nullptr);
    EXPECT_EQ(store.prompts().at(0).title, "Fix Grammar");
    qApp->removeEventFilter(&stopper);

    // A quit that did not happen: the next close asks again.
    QCoreApplication::processEvents();
    controller.show();
    QTest::keyClicks(view.form()->titleField(), "?");
    EXPECT_FALSE(view.close());
    EXPECT_NE(view.openQuestion(), nullptr);
}

TEST_F(PromptEditorViewTest, SaveButtonStoresAndIconChoiceStoresAtOnce)
{
    PromptEditorView& view = show();
    QTest::keyClicks(view.form()->titleField(), " 2");
    view.form()->saveButton()->click();
    EXPECT_EQ(store.prompts().at(0).title, "Fix Grammar 2");
    EXPECT_EQ(view.listModel()->data(view.listModel()->index(0)).toString(), "Fix Grammar 2");

    QTest::keyClick(view.form()->instructionEdit(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(view.form()->instructionEdit(), " More.");
    view.form()->iconButton()->click();
    EmojiPicker* picker = view.form()->emojiPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    emit picker->emojiChosen(QStringLiteral("🔥"));
    EXPECT_EQ(store.prompts().at(0).icon, "🔥");
    EXPECT_TRUE(store.prompts().at(0).description.endsWith(" More."));
    EXPECT_EQ(view.form()->iconButton()->text(), "🔥");
}

TEST_F(PromptEditorViewTest, DeleteAsksForConfirmation)
{
    PromptEditorView& view = show();
    clickRow(view, 2);
    ASSERT_EQ(formTitle(view), "Convert to Bullet Points");

    view.form()->deleteButton()->click();
    ASSERT_NE(view.openQuestion(), nullptr);
    EXPECT_EQ(view.openQuestion()->windowTitle(), "Delete Prompt");
    EXPECT_EQ(view.openQuestion()->informativeText(),
              "Are you sure you want to delete this prompt? This action cannot be undone.");
    questionButton(view, "Cancel")->click();
    EXPECT_EQ(store.prompts().size(), 7);

    view.form()->deleteButton()->click();
    questionButton(view, "Delete")->click();
    EXPECT_EQ(store.prompts().size(), 6);
    EXPECT_EQ(view.listModel()->rowCount(), 6);
    EXPECT_EQ(formTitle(view), "Fix Grammar");
}

TEST_F(PromptEditorViewTest, NewPromptIsSelectedWithItsTitleReadyToType)
{
    PromptEditorView& view = show();
    view.newPromptButton()->click();
    ASSERT_EQ(store.prompts().size(), 8);
    EXPECT_EQ(view.promptList()->currentIndex().row(), 7);
    EXPECT_EQ(formTitle(view), "New Prompt");
    EXPECT_TRUE(view.form()->titleField()->hasFocus());
    QTest::keyClicks(view.form()->titleField(), "Shout");
    view.form()->saveButton()->click();
    EXPECT_EQ(store.prompts().at(7).title, "Shout");
    EXPECT_EQ(store.prompts().at(7).action, "new_prompt");
}

TEST_F(PromptEditorViewTest, RecordingIsAnnouncedAndConflictsAreShown)
{
    controller.setFixedShortcuts([] {
        return QList<PromptEditorModel::NamedShortcut>{
            {QStringLiteral("Correct Text"), KeyboardShortcutDescriptor::defaultCorrection()}};
    });
    PromptEditorView& view = show();
    QSignalSpy started(&controller, &PromptEditorWindowController::recordingStarted);
    QSignalSpy finished(&controller, &PromptEditorWindowController::recordingFinished);
    ShortcutRecorder* recorder = view.form()->recorder();
    recorder->startRecording();
    EXPECT_EQ(started.count(), 1);
    recorder->cancelRecording();
    EXPECT_EQ(finished.count(), 1);

    emit recorder->shortcutCommitted(KeyboardShortcutDescriptor::defaultCorrection());
    EXPECT_EQ(store.prompts().at(0).hotkey, KeyboardShortcutDescriptor::defaultCorrection());
    EXPECT_EQ(recorder->conflictText(), "Already used by 'Correct Text'");

    const KeyboardShortcutDescriptor altK{40, 0x80000, QStringLiteral("k")};
    emit recorder->shortcutCommitted(altK);
    EXPECT_EQ(recorder->conflictText(), "");
    controller.promptShortcutFailed(QStringLiteral("Fix Grammar"), QStringLiteral("taken"));
    EXPECT_EQ(recorder->conflictText(), "Taken by another application");
}

TEST_F(PromptEditorViewTest, EveryControlHasAnAccessibleName)
{
    PromptEditorView& view = show();
    const QList<QWidget*> widgets = view.findChildren<QWidget*>();
    int checked = 0;
    for (QWidget* widget : widgets) {
        // The line edits' own clear buttons are named by Qt's accessibility layer.
        if (qobject_cast<QLineEdit*>(widget->parentWidget()))
            continue;
        const bool control =
            qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
            qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QListView*>(widget) ||
            qobject_cast<ShortcutRecorder*>(widget);
        if (!control)
            continue;
        ++checked;
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->metaObject()->className();
    }
    EXPECT_GE(checked, 9);
}

// The window in both appearances, checked by its pixels; with QUILLFEN_SCREENSHOT_DIR set, the
// pictures are written there to be looked at.
TEST_F(PromptEditorViewTest, DrawsWithTheThemeOfTheAppearance)
{
    PromptEditorView& view = show();
    QPalette dark = lightPalette;
    dark.setColor(QPalette::Window, QColor("#1A1A1A"));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor("#2C2C2C"));
    dark.setColor(QPalette::Text, Qt::white);

    struct Case {
        const char* name;
        QPalette palette;
        QColor background;
        QColor card;
    };
    const QList<Case> cases = {
        {"light", lightPalette, Theme::light().background(), Theme::light().cardBackground()},
        {"dark", dark, Theme::dark().background(), Theme::dark().cardBackground()},
    };
    for (const Case& c : cases) {
        QApplication::setPalette(c.palette);
        QCoreApplication::processEvents();
        const QImage image = view.grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        auto pixel = [&](QWidget* widget, QPoint at) {
            const QPoint inWindow = widget->mapTo(&view, at);
            return image.pixelColor(inWindow * ratio);
        };
        EXPECT_EQ(pixel(view.form(), QPoint(view.form()->width() / 2, 4)), c.background) << c.name;
        EXPECT_EQ(pixel(view.form()->instructionEdit(), QPoint(20, 60)), c.card) << c.name;
        QPushButton* save = view.form()->saveButton();
        EXPECT_EQ(pixel(save, QPoint(8, save->height() / 2)), QColor("#FFD60A")) << c.name;
        QPushButton* remove = view.form()->deleteButton();
        EXPECT_EQ(pixel(remove, QPoint(8, remove->height() / 2)), QColor(0xFF, 0x3B, 0x30))
            << c.name;
        // The selected row is on the accent colour.
        const QRect row = view.promptList()->visualRect(view.listModel()->index(0));
        EXPECT_EQ(pixel(view.promptList()->viewport(), QPoint(row.right() - 6, row.center().y())),
                  QColor("#FFD60A"))
            << c.name;

        const QString directory = qEnvironmentVariable("QUILLFEN_SCREENSHOT_DIR");
        if (!directory.isEmpty()) {
            image.save(QDir(directory).filePath(
                QStringLiteral("prompt-editor-%1.png").arg(QLatin1String(c.name))));
        }
    }
}

} // namespace
