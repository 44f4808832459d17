#include "updates/AppVersion.h"

#include <gtest/gtest.h>

namespace {

struct VersionCase {
    const char* a;
    const char* b;
    int order; // sign of compare(a, b)
};

class AppVersionTest : public testing::TestWithParam<VersionCase> {};

int sign(int value)
{
    return (value > 0) - (value < 0);
}

TEST_P(AppVersionTest, OrdersBothWays)
{
    const VersionCase& c = GetParam();
    const QString a = QString::fromUtf8(c.a);
    const QString b = QString::fromUtf8(c.b);
    EXPECT_EQ(sign(AppVersion::compare(a, b)), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(AppVersion::compare(b, a)), -c.order) << c.b << " vs " << c.a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppVersionTest,
    testing::Values(VersionCase{"1.2.0", "1.2.0", 0},
                    // missing components are 0
                    VersionCase{"1.2", "1.2.0", 0}, VersionCase{"1", "1.0.0.0", 0},
                    VersionCase{"1.2.1", "1.2", 1},
                    // numbers, not text
                    VersionCase{"1.10.0", "1.9.9", 1}, VersionCase{"2.0", "10.0", -1},
                    VersionCase{"0.1.0", "0.0.99", 1},
                    // a pre-release comes before its release, after the one before
                    VersionCase{"1.2.0-beta", "1.2.0", -1}, VersionCase{"1.2.0-beta", "1.1.9", 1},
                    VersionCase{"1.2.0-beta.2", "1.2.0-beta.10", -1},
                    VersionCase{"1.2.0-alpha", "1.2.0-beta", -1},
                    VersionCase{"1.2.0-rc1", "1.2.0-beta3", 1}, VersionCase{"2.0rc1", "2.0", -1},
                    VersionCase{"v1.3", "1.3.0", 0}, VersionCase{" 1.3 ", "1.3", 0},
                    // huge components do not wrap around
                    VersionCase{"99999999999999999999999.0", "1.0", 1},
                    // text that is no version is older than any version
                    VersionCase{"", "0.0.1", -1}, VersionCase{"beta", "0.1", -1},
                    VersionCase{"garbage", "", 0}));

TEST(AppVersionValidityTest, NeedsALeadingNumber)
{
    EXPECT_TRUE(AppVersion(QStringLiteral("1")).isValid());
    EXPECT_TRUE(AppVersion(QStringLiteral("v2.0")).isValid());
    EXPECT_FALSE(AppVersion(QStringLiteral("")).isValid());
    EXPECT_FALSE(AppVersion(QStringLiteral("latest")).isValid());
    EXPECT_FALSE(AppVersion(QStringLiteral(".1")).isValid());
}

} // namespace
