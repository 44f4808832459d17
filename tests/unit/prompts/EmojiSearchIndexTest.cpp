#include "prompts/EmojiSearchIndex.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unicode/uchar.h>

namespace {

using ::testing::ElementsAre;
using ::testing::Eq;

// One index from the Unicode data for the whole suite; building it is what the tests check.
class EmojiSearchIndexTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { index = new EmojiSearchIndex(EmojiSearchIndex::buildItems()); }
    static void TearDownTestSuite()
    {
        delete index;
        index = nullptr;
    }

    static QString symbol(char32_t codePoint) { return QString::fromUcs4(&codePoint, 1); }

    static EmojiSearchIndex* index;
};

EmojiSearchIndex* EmojiSearchIndexTest::index = nullptr;

TEST_F(EmojiSearchIndexTest, ListsTheEmojiOfTheUnicodeDataInCodePointOrder)
{
    const QList<EmojiItem>& items = index->items();
    ASSERT_GT(items.size(), 1000);

    // Keycap bases come first: "#", "*", then the digits, then the signs.
    const QStringList expectedStart = {"#", "*", "0", "1", "2", "3",          "4",
                                       "5", "6", "7", "8", "9", symbol(0xA9), symbol(0xAE)};
    EXPECT_EQ(index->symbols().mid(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(items.first(), (EmojiItem{"#", "number sign"}));
    EXPECT_EQ(items.at(1), (EmojiItem{"*", "asterisk"}));

    char32_t previous = 0;
    for (const EmojiItem& item : items) {
        const QList<uint> scalars = item.symbol.toUcs4();
        ASSERT_EQ(scalars.size(), 1) << item.symbol.toStdString();
        const char32_t codePoint = scalars.first();
        EXPECT_GT(codePoint, previous);
        EXPECT_LE(codePoint, 0x1FAFFu);
        EXPECT_TRUE(u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_EMOJI));
        // Format characters with the Emoji property (none today, but the rule stands) stay out.
        EXPECT_NE(u_charType(static_cast<UChar32>(codePoint)), U_FORMAT_CHAR);
        EXPECT_EQ(item.keywords, item.keywords.toLower());
        previous = codePoint;
    }
}

TEST_F(EmojiSearchIndexTest, KeywordsAreTheLowerCasedUnicodeName)
{
    const auto keywordsOf = [](char32_t codePoint) {
        for (const EmojiItem& item : index->items()) {
            if (item.symbol == symbol(codePoint))
                return item.keywords;
        }
        return QStringLiteral("<absent>");
    };
    EXPECT_EQ(keywordsOf(0x1F600), "grinning face");
    EXPECT_EQ(keywordsOf(0x2764), "heavy black heart");
    EXPECT_EQ(keywordsOf(0x1FAE0), "melting face"); // the newest block is scanned
    EXPECT_EQ(keywordsOf(0x200D), "<absent>");      // zero width joiner: not an emoji
    EXPECT_EQ(keywordsOf(0x41), "<absent>");        // "A"
}

TEST_F(EmojiSearchIndexTest, SearchMatchesNameSubstringsInIndexOrder)
{
    const QStringList grinning = index->filteredEmojis("grinning");
    ASSERT_FALSE(grinning.isEmpty());
    EXPECT_EQ(grinning.first(), symbol(0x1F600)); // GRINNING FACE
    for (const QString& found : grinning) {
        const auto item = std::find_if(index->items().begin(), index->items().end(),
                                       [&](const EmojiItem& i) { return i.symbol == found; });
        ASSERT_NE(item, index->items().end());
        EXPECT_TRUE(item->keywords.contains("grinning")) << item->keywords.toStdString();
    }
    // In index order: the positions in the full list only increase.
    qsizetype last = -1;
    for (const QString& found : grinning) {
        const qsizetype at = index->symbols().indexOf(found);
        EXPECT_GT(at, last);
        last = at;
    }
    EXPECT_THAT(index->filteredEmojis("grinning face with smiling eyes"),
                ElementsAre(symbol(0x1F601)));
    // Any substring counts, also inside a word.
    EXPECT_THAT(index->filteredEmojis("rinning"), Eq(grinning));
}

TEST_F(EmojiSearchIndexTest, SearchTextIsTrimmedAndCaseInsensitive)
{
    const QStringList heart = index->filteredEmojis("heart");
    ASSERT_GT(heart.size(), 5);
    ASSERT_LT(heart.size(), index->symbols().size());
    EXPECT_EQ(index->filteredEmojis("  Heart \t"), heart);
    EXPECT_EQ(index->filteredEmojis("\nHEART\n"), heart);
}

TEST_F(EmojiSearchIndexTest, BlankOrUnmatchedSearchShowsEverySymbol)
{
    const QStringList& all = index->symbols();
    for (const QString text : {"", "   ", "\n\t", "qqqzzz", "grinning heart"})
        EXPECT_EQ(index->filteredEmojis(text), all) << text.toStdString();
}

TEST(EmojiSearchIndexBuild, BuildsInTheBackgroundAndAnnouncesReadiness)
{
    EmojiSearchIndex index;
    QSignalSpy ready(&index, &EmojiSearchIndex::ready);
    // Not ready yet: nothing to show and nothing to find, but no failure either.
    if (!index.isReady()) {
        EXPECT_TRUE(index.items().isEmpty());
        EXPECT_TRUE(index.filteredEmojis("heart").isEmpty());
        ASSERT_TRUE(ready.wait(10000));
    }
    EXPECT_TRUE(index.isReady());
    EXPECT_EQ(index.items(), EmojiSearchIndex::buildItems());
    EXPECT_THAT(index.filteredEmojis("grinning").first(), Eq(QString::fromUcs4(U"\U0001F600", 1)));
}

// The application destroys its index at quit, maybe while the background build still runs: the
// build's end must find no receiver gone (ASan tells if it does).
TEST(EmojiSearchIndexBuild, AnIndexDestroyedWhileItBuildsLeavesNothingBehind)
{
    {
        EmojiSearchIndex index;
    }
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QCoreApplication::processEvents();
}

TEST(EmojiSearchIndexBuild, GivenItemsAreReadyAtOnce)
{
    const EmojiSearchIndex index({{"a", "first"}, {"b", "second item"}, {"c", ""}});
    EXPECT_TRUE(index.isReady());
    EXPECT_THAT(index.filteredEmojis("ITEM"), ElementsAre("b"));
    EXPECT_THAT(index.filteredEmojis("s"), ElementsAre("a", "b"));
    EXPECT_THAT(index.filteredEmojis("none"), ElementsAre("a", "b", "c"));
}

} // namespace
