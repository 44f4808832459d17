#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace {

struct HexCase {
    const char* text;
    int red, green, blue, alpha;
};

class ColorFromHexTest : public testing::TestWithParam<HexCase> {};

TEST_P(ColorFromHexTest, GivesTheComponents)
{
    const HexCase& c = GetParam();
    const QColor color = colorFromHex(QString::fromUtf8(c.text));
    EXPECT_EQ(color.red(), c.red);
    EXPECT_EQ(color.green(), c.green);
    EXPECT_EQ(color.blue(), c.blue);
    EXPECT_EQ(color.alpha(), c.alpha);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ColorFromHexTest,
    testing::Values(HexCase{"#FFD60A", 255, 214, 10, 255}, HexCase{"FFD60A", 255, 214, 10, 255},
                    HexCase{"ffd60a", 255, 214, 10, 255},
                    // eight digits: the first pair is the alpha
                    HexCase{"#80FF0000", 255, 0, 0, 128}, HexCase{"#FD0", 255, 221, 0, 255},
                    // punctuation at either end is dropped before counting
                    HexCase{"  #FD0; ", 255, 221, 0, 255},
                    // wrong lengths give opaque black
                    HexCase{"#12345", 0, 0, 0, 255}, HexCase{"", 0, 0, 0, 255},
                    HexCase{"#", 0, 0, 0, 255}, HexCase{"#1234567", 0, 0, 0, 255},
                    // reading stops at the first non-hexadecimal digit
                    HexCase{"12G456", 0, 0, 0x12, 255}, HexCase{"GGGGGG", 0, 0, 0, 255}));

TEST(ThemeTest, DarkAndLightDifferOnlyInBaseColours)
{
    const Theme dark = Theme::dark();
    const Theme light = Theme::light();

    EXPECT_EQ(dark.background(), QColor(0x1A, 0x1A, 0x1A));
    EXPECT_EQ(dark.cardBackground(), QColor(0x2C, 0x2C, 0x2C));
    EXPECT_EQ(dark.primaryText(), QColor(Qt::white));
    EXPECT_EQ(light.background(), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(light.cardBackground(), QColor(0xF2, 0xF2, 0xF7));
    EXPECT_EQ(light.primaryText(), QColor(Qt::black));

    EXPECT_EQ(dark.secondaryText().rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(dark.secondaryText().alphaF(), 0.6, 0.005);
    EXPECT_EQ(light.secondaryText().rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(light.secondaryText().alphaF(), 0.6, 0.005);

    for (const Theme* theme :
         {static_cast<const Theme*>(&dark), static_cast<const Theme*>(&light)}) {
        EXPECT_EQ(theme->accent(), QColor(255, 214, 10));
        EXPECT_EQ(theme->accentText(), QColor(Qt::black));
        EXPECT_EQ(theme->title1().pointSizeF(), 20);
        EXPECT_EQ(theme->title1().weight(), QFont::Bold);
        EXPECT_EQ(theme->body().pointSizeF(), 14);
        EXPECT_EQ(theme->body().weight(), QFont::Normal);
        EXPECT_EQ(theme->caption().pointSizeF(), 12);
        EXPECT_EQ(theme->caption().weight(), QFont::Normal);
        EXPECT_EQ(theme->button().pointSizeF(), 14);
        EXPECT_EQ(theme->button().weight(), QFont::DemiBold);
        EXPECT_EQ(theme->padding(), 16);
        EXPECT_EQ(theme->cornerRadius(), 12);
        EXPECT_EQ(theme->spacing(), 8);
    }
    EXPECT_EQ(dark.body(), light.body());
    EXPECT_EQ(dark.title1(), light.title1());
}

TEST(ThemeTest, PaletteDecidesDarkOrLight)
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x1A, 0x1A, 0x1A));
    dark.setColor(QPalette::WindowText, Qt::white);
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    light.setColor(QPalette::WindowText, Qt::black);

    EXPECT_TRUE(Theme::isDarkAppearance(dark));
    EXPECT_FALSE(Theme::isDarkAppearance(light));
    EXPECT_TRUE(Theme::forAppearance(true).isDark());
    EXPECT_EQ(Theme::forAppearance(true).background(), Theme::dark().background());
    EXPECT_FALSE(Theme::forAppearance(false).isDark());
    EXPECT_EQ(Theme::forAppearance(false).background(), Theme::light().background());
}

} // namespace
