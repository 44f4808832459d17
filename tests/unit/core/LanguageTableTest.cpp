#include "core/LanguageTable.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

TEST(LanguageTableTest, NamesMapToTheirCodesExactly)
{
    const std::pair<const char*, const char*> cases[] = {
        {"English", "en"},
        {"Scottish Gaelic", "gd"},
        {"Montenegrin", "cnr"},
        {"Moldovan", "mo"},
        {"Nahuatl", "nah"},
        {"Filipino", "tl"},
        {"Hebrew", "he"},
        {"Sanskrit", "sa"}, // the last one
        {"english", "en"},
        {"Scottish  Gaelic", "en"},
        {" German", "en"},
        {"Klingon", "en"},
        {"", "en"},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(LanguageTable::languageCode(QString::fromUtf8(name)), QString::fromLatin1(code))
            << name;
}

TEST(LanguageTableTest, NinetyFiveDistinctLanguages)
{
    const auto& entries = LanguageTable::entries();
    EXPECT_EQ(entries.size(), 95);
    QSet<QString> names;
    for (const auto& entry : entries)
        names.insert(entry.first);
    EXPECT_EQ(names.size(), 95);
    EXPECT_EQ(entries.first(), std::pair(QStringLiteral("English"), QStringLiteral("en")));
}

} // namespace
