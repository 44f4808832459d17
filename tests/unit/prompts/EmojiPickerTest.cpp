#include "prompts/EmojiPicker.h"
#include "prompts/EmojiListModel.h"
#include "prompts/EmojiSearchIndex.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString emoji(char32_t codePoint)
{
    return QString::fromUcs4(&codePoint, 1);
}

// A picker over the real index, opened under a button of a small window.
class EmojiPickerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { index = new EmojiSearchIndex(EmojiSearchIndex::buildItems()); }
    static void TearDownTestSuite()
    {
        delete index;
        index = nullptr;
    }

    EmojiPickerTest() : picker(*index)
    {
        button = new QPushButton(QStringLiteral("icon"), &window);
        button->setGeometry(20, 20, 50, 50);
        window.resize(300, 200);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void open(const QString& icon)
    {
        picker.popup(button, icon);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    }

    QStringList shown() const { return picker.model()->symbols(); }

    static EmojiSearchIndex* index;
    QWidget window;
    QPushButton* button = nullptr;
    EmojiPicker picker;
};

EmojiSearchIndex* EmojiPickerTest::index = nullptr;

TEST_F(EmojiPickerTest, OpensUnderTheButtonAsASevenColumnGrid)
{
    open({});
    EXPECT_EQ(picker.size(), QSize(340, 380));
    const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_GT(picker.geometry().top(), anchor.bottom());
    EXPECT_TRUE(picker.searchField()->hasFocus());
    EXPECT_EQ(picker.searchField()->placeholderText(), "Search emojis");
    EXPECT_EQ(shown(), index->symbols());

    // Row 7 starts the second line of the grid, under row 0.
    const QRect first = picker.grid()->visualRect(picker.model()->index(0));
    const QRect seventh = picker.grid()->visualRect(picker.model()->index(6));
    const QRect eighth = picker.grid()->visualRect(picker.model()->index(7));
    EXPECT_EQ(seventh.top(), first.top());
    EXPECT_EQ(eighth.left(), first.left());
    EXPECT_GT(eighth.top(), first.top());
    EXPECT_GE(first.width(), 36);
}

TEST_F(EmojiPickerTest, SearchNarrowsTheGridAndAnUnmatchedSearchShowsEverything)
{
    open({});
    QTest::keyClicks(picker.searchField(), "grinning");
    EXPECT_EQ(shown(), index->filteredEmojis("grinning"));
    EXPECT_EQ(shown().first(), emoji(0x1F600));
    EXPECT_LT(shown().size(), 20);

    QTest::keyClicks(picker.searchField(), "qqq");
    EXPECT_EQ(shown(), index->symbols());

    // Each opening starts with an empty search.
    picker.close();
    open({});
    EXPECT_TRUE(picker.searchField()->text().isEmpty());
    EXPECT_EQ(shown(), index->symbols());
}

TEST_F(EmojiPickerTest, HighlightsOnlyTheCurrentSingleScalarIcon)
{
    const auto highlighted = [this] {
        QStringList rows;
        for (int row = 0; row < picker.model()->rowCount(); ++row) {
            const QModelIndex at = picker.model()->index(row);
            if (at.data(EmojiListModel::IsCurrentRole).toBool())
                rows << at.data().toString();
        }
        return rows;
    };
    open(emoji(0x2728)); // sparkles
    EXPECT_EQ(highlighted(), QStringList{emoji(0x2728)});
    picker.close();
    open(QString::fromUtf8("\U0001F1EB\U0001F1F7")); // a flag: two scalars
    EXPECT_TRUE(highlighted().isEmpty());
}

TEST_F(EmojiPickerTest, ChoosingEmitsTheEmojiAndCloses)
{
    QSignalSpy chosen(&picker, &EmojiPicker::emojiChosen);
    open(emoji(0x2728));
    QTest::keyClicks(picker.searchField(), "grinning");
    const QModelIndex second = picker.model()->index(1);
    QTest::mouseClick(picker.grid()->viewport(), Qt::LeftButton, {},
                      picker.grid()->visualRect(second).center());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.first().first().toString(), second.data().toString());
    EXPECT_FALSE(picker.isVisible());

    // From the keyboard: Return in the search field takes the first match.
    open(emoji(0x2728));
    QTest::keyClicks(picker.searchField(), " Heart ");
    QTest::keyClick(picker.searchField(), Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.last().first().toString(), index->filteredEmojis("heart").first());
    EXPECT_FALSE(picker.isVisible());
}

TEST_F(EmojiPickerTest, EscapeOrAnUnmatchedReturnChoosesNothing)
{
    QSignalSpy chosen(&picker, &EmojiPicker::emojiChosen);
    open(emoji(0x2728));
    QTest::keyClicks(picker.searchField(), "qqqzzz");
    QTest::keyClick(picker.searchField(), Qt::Key_Return);
    EXPECT_TRUE(picker.isVisible());
    QTest::keyClick(picker.searchField(), Qt::Key_Escape);
    EXPECT_FALSE(picker.isVisible());
    EXPECT_TRUE(chosen.isEmpty());
}

TEST_F(EmojiPickerTest, FollowsTheAppearance)
{
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor("#1A1A1A"));
    dark.setColor(QPalette::WindowText, Qt::white);

    open({});
    EXPECT_EQ(picker.palette().color(QPalette::Window), Theme::light().cardBackground());
    picker.close();
    QApplication::setPalette(dark);
    open({});
    EXPECT_EQ(picker.palette().color(QPalette::Window), Theme::dark().cardBackground());
    EXPECT_EQ(picker.searchField()->palette().color(QPalette::PlaceholderText),
              Theme::dark().secondaryText());
    picker.close();
    QApplication::setPalette(light);
}

TEST(EmojiPickerIndexReadiness, FillsTheGridWhenTheIndexIsReady)
{
    EmojiSearchIndex building;
    EmojiPicker picker(building);
    if (!building.isReady()) {
        EXPECT_EQ(picker.model()->rowCount(), 0);
        QSignalSpy ready(&building, &EmojiSearchIndex::ready);
        ASSERT_TRUE(ready.wait(10000));
    }
    EXPECT_EQ(picker.model()->symbols(), building.symbols());
}

} // namespace
