#include "history/HistoryWindow.h"
#include "history/HistoryDiffStyle.h"
#include "history/HistoryStore.h"

#include "platform/fake/FakePasteboard.h"
#include "support/ManualTime.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

class HistoryWindowTest : public ::testing::Test {
protected:
    HistoryWindowTest()
        : store(directory.filePath("history.sqlite"), time.clock()),
          window(std::make_unique<HistoryWindow>(store, pasteboard))
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(store.isOpen());
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    HistoryEntry add(HistoryEntry::Kind kind, const QString& application, const QString& title,
                     const QString& original, const QString& result)
    {
        HistoryEntry entry;
        entry.kind = kind;
        entry.application = application;
        entry.promptTitle = title;
        entry.original = original;
        entry.result = result;
        EXPECT_TRUE(store.add(entry));
        time.advance(60);
        return entry;
    }

    QStringList column(int index) const
    {
        QStringList texts;
        for (int row = 0; row < window->list()->topLevelItemCount(); ++row)
            texts.append(window->list()->topLevelItem(row)->text(index));
        return texts;
    }

    // The character format at the first occurrence of `word` in a text view.
    static QTextCharFormat formatOf(QTextBrowser* view, const QString& word)
    {
        const QTextCursor found = view->document()->find(word);
        EXPECT_FALSE(found.isNull()) << word.toStdString();
        QTextCursor cursor(view->document());
        cursor.setPosition(found.selectionStart() + 1);
        return cursor.charFormat();
    }

    QTemporaryDir directory;
    ManualTime time;
    HistoryStore store;
    FakePasteboard pasteboard;
    std::unique_ptr<HistoryWindow> window;
};

TEST_F(HistoryWindowTest, ARecordedRunAppearsWithItsChangesMarked)
{
    EXPECT_EQ(window->windowTitle(), "History");
    EXPECT_EQ(window->list()->topLevelItemCount(), 0);
    EXPECT_FALSE(window->deleteButton()->isEnabled());
    EXPECT_FALSE(window->copyResultButton()->isEnabled());
    EXPECT_FALSE(window->clearButton()->isEnabled());

    add(HistoryEntry::Kind::correction, "Mousepad", "", "I has a cat", "I have a cat");
    add(HistoryEntry::Kind::prompt, "Firefox", "Make Friendly", "Send it now.",
        "Could you send it when you can?");

    // Newest first. The first run shown stays chosen when another one arrives.
    EXPECT_EQ(column(1), (QStringList{"Make Friendly", "Correction"}));
    EXPECT_EQ(column(2), (QStringList{"Firefox", "Mousepad"}));
    EXPECT_EQ(column(3), (QStringList{"Could you send it when you can?", "I have a cat"}));
    EXPECT_TRUE(window->deleteButton()->isEnabled());
    EXPECT_TRUE(window->clearButton()->isEnabled());
    QTest::keyClick(window->searchField(), Qt::Key_Up);
    ASSERT_TRUE(window->currentEntry());
    EXPECT_EQ(window->currentEntry()->promptTitle, "Make Friendly");
    // A window opened on a history shows its newest run.
    EXPECT_EQ(HistoryWindow(store, pasteboard).currentEntry()->promptTitle, "Make Friendly");

    // The other entry: the original and the result whole, the changed words marked in the
    // theme's colours, the same ones plain.
    QTest::keyClick(window->searchField(), Qt::Key_Down);
    ASSERT_TRUE(window->currentEntry());
    EXPECT_EQ(window->currentEntry()->application, "Mousepad");
    EXPECT_EQ(window->originalView()->toPlainText(), "I has a cat");
    EXPECT_EQ(window->resultView()->toPlainText(), "I have a cat");
    const Theme theme = Theme::forAppearance(Theme::isDarkAppearance(window->palette()));
    const QTextCharFormat removed = formatOf(window->originalView(), "has");
    EXPECT_TRUE(removed.fontStrikeOut());
    EXPECT_EQ(removed.foreground(), HistoryDiffStyle::removedFormat(theme).foreground());
    const QTextCharFormat added = formatOf(window->resultView(), "have");
    EXPECT_FALSE(added.fontStrikeOut());
    EXPECT_EQ(added.background(), HistoryDiffStyle::addedFormat(theme).background());
    EXPECT_FALSE(formatOf(window->resultView(), "cat").background().style() != Qt::NoBrush);

    // The dark appearance redraws the marks in its shades.
    QPalette dark = window->palette();
    dark.setColor(QPalette::Window, QColor("#1A1A1A"));
    dark.setColor(QPalette::WindowText, Qt::white);
    window->setPalette(dark);
    EXPECT_EQ(formatOf(window->resultView(), "have").background(),
              HistoryDiffStyle::addedFormat(Theme::dark()).background());
}

TEST_F(HistoryWindowTest, SearchFiltersAndTheKeyboardMovesThroughTheList)
{
    add(HistoryEntry::Kind::correction, "Mousepad", "", "teh report", "the report");
    add(HistoryEntry::Kind::prompt, "Firefox", "Summarize", "long text", "short");
    add(HistoryEntry::Kind::dictation, "Konsole", "", "", "meeting notes");
    add(HistoryEntry::Kind::correction, "Kate", "", "Reprot due", "Report due");

    QTest::keyClicks(window->searchField(), "REPORT");
    EXPECT_EQ(column(2), (QStringList{"Kate", "Mousepad"}));
    EXPECT_EQ(window->currentEntry()->application, "Mousepad");
    QTest::keyClick(window->searchField(), Qt::Key_Up);
    EXPECT_EQ(window->currentEntry()->application, "Kate");
    QTest::keyClick(window->searchField(), Qt::Key_Down);
    EXPECT_EQ(window->currentEntry()->application, "Mousepad");
    QTest::keyClick(window->searchField(), Qt::Key_Up);

    window->searchField()->clear();
    EXPECT_EQ(window->list()->topLevelItemCount(), 4);
    // The chosen entry stays chosen when the filter changes.
    EXPECT_EQ(window->currentEntry()->application, "Kate");

    // Ctrl+F from the list goes back to the search field, its text selected.
    QTest::keyClicks(window->searchField(), "nothing like it");
    EXPECT_EQ(window->list()->topLevelItemCount(), 0);
    EXPECT_FALSE(window->currentEntry());
    EXPECT_TRUE(window->originalView()->toPlainText().isEmpty());
    window->list()->setFocus();
    QTest::keyClick(window->list(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window->searchField()->hasFocus());
    EXPECT_EQ(window->searchField()->selectedText(), "nothing like it");

    // A dictation shows its transcript as it is and no original.
    QTest::keyClicks(window->searchField(), "meeting");
    ASSERT_TRUE(window->currentEntry());
    EXPECT_EQ(window->resultView()->toPlainText(), "meeting notes");
    EXPECT_EQ(formatOf(window->resultView(), "meeting").background().style(), Qt::NoBrush);
    EXPECT_FALSE(window->copyOriginalButton()->isEnabled());

    QTest::keyClick(window->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(HistoryWindowTest, CopyPutsEitherSideOnThePasteboard)
{
    add(HistoryEntry::Kind::correction, "Mousepad", "", "I has a cat", "I have a cat");
    QTest::mouseClick(window->copyOriginalButton(), Qt::LeftButton);
    QTest::mouseClick(window->copyResultButton(), Qt::LeftButton);
    EXPECT_EQ(pasteboard.writtenTexts, (QStringList{"I has a cat", "I have a cat"}));
    EXPECT_EQ(pasteboard.text(), "I have a cat");
}

TEST_F(HistoryWindowTest, DeleteRemovesTheChosenRunAndShowsTheNextOlder)
{
    const HistoryEntry oldest = add(HistoryEntry::Kind::correction, "A", "", "a", "b");
    const HistoryEntry middle = add(HistoryEntry::Kind::correction, "B", "", "c", "d");
    add(HistoryEntry::Kind::correction, "C", "", "e", "f");
    QTest::keyClick(window->searchField(), Qt::Key_Up);
    ASSERT_EQ(window->currentEntry()->id, middle.id);

    QTest::mouseClick(window->deleteButton(), Qt::LeftButton);
    EXPECT_FALSE(store.entry(middle.id));
    EXPECT_EQ(column(2), (QStringList{"C", "A"}));
    EXPECT_EQ(window->currentEntry()->id, oldest.id);

    // The Delete key in the list does the same.
    window->list()->setFocus();
    QTest::keyClick(window->list(), Qt::Key_Delete);
    EXPECT_EQ(column(2), QStringList{"C"});
    EXPECT_EQ(store.entries().size(), 1);

    // Entries that expire leave the window too.
    time.advance(8 * 24 * 60 * 60);
    store.purgeExpired();
    EXPECT_EQ(window->list()->topLevelItemCount(), 0);
    EXPECT_FALSE(window->deleteButton()->isEnabled());
}

TEST_F(HistoryWindowTest, ClearHistoryAsksFirstThenEmptiesTheFile)
{
    const QString marker = "a-marker-no-file-should-keep";
    for (int i = 0; i < 5; ++i)
        add(HistoryEntry::Kind::correction, "A", "", marker, marker + " fixed");

    // Cancelled: nothing happens.
    QTest::mouseClick(window->clearButton(), Qt::LeftButton);
    ASSERT_TRUE(window->clearConfirmation());
    EXPECT_TRUE(window->clearConfirmation()->isVisible());
    window->clearConfirmation()->button(QMessageBox::Cancel)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->clearConfirmation(); }));
    EXPECT_EQ(store.entries().size(), 5);

    QTest::mouseClick(window->clearButton(), Qt::LeftButton);
    QMessageBox* confirmation = window->clearConfirmation();
    ASSERT_TRUE(confirmation);
    QAbstractButton* confirm = nullptr;
    for (QAbstractButton* button : confirmation->buttons())
        if (confirmation->buttonRole(button) == QMessageBox::DestructiveRole)
            confirm = button;
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), "Clear History");
    confirm->click();
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_EQ(window->list()->topLevelItemCount(), 0);
    EXPECT_FALSE(window->clearButton()->isEnabled());
    for (const QString& path : {store.filePath(), store.filePath() + "-wal"}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains(marker.toUtf8())) << path.toStdString();
        }
    }
}

} // namespace
