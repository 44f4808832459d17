#include "updates/Appcast.h"

#include <gtest/gtest.h>

namespace {

const char* feed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="https://example.org/xml-namespaces/updates">
  <channel>
    <title>Quillfen</title>
    <link>https://example.org/channel</link>
    <item>
      <title>Version 1.2.0</title>
      <pubDate>Mon, 07 Dec 2026 10:00:00 +0000</pubDate>
      <sparkle:releaseNotesLink>https://example.org/notes/1.2.0</sparkle:releaseNotesLink>
      <enclosure url="https://example.org/quillfen-1.2.0.tar.gz" sparkle:version="120"
                 sparkle:shortVersionString="1.2.0" length="100" type="application/octet-stream"/>
    </item>
    <item>
      <title>Version 1.10.0 &amp; more</title>
      <link>https://example.org/releases/1.10.0</link>
      <sparkle:version>1.10.0</sparkle:version>
      <description><![CDATA[<p>notes <b>bold</b></p>]]></description>
    </item>
    <item>
      <title>No version: skipped</title>
      <link>https://example.org/none</link>
    </item>
  </channel>
</rss>
)";

TEST(AppcastTest, ReadsItemsFromAttributesAndElements)
{
    QString error;
    const auto appcast = Appcast::parse(QByteArray(feed), &error);
    ASSERT_TRUE(appcast) << error.toStdString();
    ASSERT_EQ(appcast->items.size(), 2);

    const AppcastItem& first = appcast->items[0];
    EXPECT_EQ(first.title, QStringLiteral("Version 1.2.0"));
    EXPECT_EQ(first.version, QStringLiteral("120"));
    EXPECT_EQ(first.shortVersionString, QStringLiteral("1.2.0"));
    EXPECT_EQ(first.displayVersion(), QStringLiteral("1.2.0"));
    EXPECT_EQ(first.releasePage(), QUrl(QStringLiteral("https://example.org/notes/1.2.0")));
    EXPECT_EQ(first.downloadURL, QUrl(QStringLiteral("https://example.org/quillfen-1.2.0.tar.gz")));
    EXPECT_EQ(first.pubDate, QStringLiteral("Mon, 07 Dec 2026 10:00:00 +0000"));

    const AppcastItem& second = appcast->items[1];
    EXPECT_EQ(second.title, QStringLiteral("Version 1.10.0 & more"));
    EXPECT_EQ(second.displayVersion(), QStringLiteral("1.10.0"));
    EXPECT_EQ(second.releasePage(), QUrl(QStringLiteral("https://example.org/releases/1.10.0")));

    // The newest by version, not by position.
    ASSERT_TRUE(appcast->newest());
    EXPECT_EQ(appcast->newest()->displayVersion(), QStringLiteral("1.10.0"));
}

TEST(AppcastTest, FeedWithoutReleasesHasNoNewest)
{
    const auto appcast =
        Appcast::parse("<rss version=\"2.0\"><channel><title>x</title></channel></rss>");
    ASSERT_TRUE(appcast);
    EXPECT_TRUE(appcast->items.isEmpty());
    EXPECT_FALSE(appcast->newest());
}

struct BadCase {
    const char* name;
    QByteArray document;
    const char* reason; // a fragment of the error
};

class AppcastRejectsTest : public testing::TestWithParam<BadCase> {};

TEST_P(AppcastRejectsTest, WithAReason)
{
    QString error;
    EXPECT_FALSE(Appcast::parse(GetParam().document, &error));
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().reason))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppcastRejectsTest,
    testing::Values(
        BadCase{"empty", "", "empty"},
        BadCase{"html", "<html><body>Not found</body></html>", "not an RSS feed"},
        BadCase{"truncated", "<rss><channel><item><title>1.0", "not well-formed"},
        BadCase{"json", "{\"version\": \"9.9\"}", "not well-formed"},
        // entity declarations (billion laughs, external entities) are refused outright
        BadCase{"internalEntities",
                "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]><rss><channel><item><title>&b;</title>"
                "</item></channel></rss>",
                "document type"},
        BadCase{"externalEntity",
                "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                "<rss><channel><item><title>&x;</title></item></channel></rss>",
                "document type"},
        BadCase{"tooLarge", "<rss>" + QByteArray(Appcast::maximumSize, ' ') + "</rss>",
                "larger than"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

} // namespace
