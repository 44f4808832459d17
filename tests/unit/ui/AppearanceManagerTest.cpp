// The appearance choice: its stored texts, the mode in effect at start-up, and the application
// palette it puts in place (offscreen QApplication).
#include "ui/AppearanceManager.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/fake/FakeDesktopAppearance.h"
#include "ui/AppearancePalette.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using Mode = AppearanceManager::Mode;

struct ParseCase {
    const char* stored;
    Mode mode;
};

class AppearanceParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(AppearanceParseTest, MatchesExactly)
{
    EXPECT_EQ(AppearanceManager::parse(QString::fromUtf8(GetParam().stored)), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppearanceParseTest,
    testing::Values(ParseCase{"Auto", Mode::automatic}, ParseCase{"Light", Mode::light},
                    ParseCase{"Dark", Mode::dark},
                    // letter case or spacing that differs: automatic
                    ParseCase{"light", Mode::automatic}, ParseCase{"DARK", Mode::automatic},
                    ParseCase{" Dark", Mode::automatic}, ParseCase{"", Mode::automatic},
                    ParseCase{"Sepia", Mode::automatic}));

TEST(AppearanceTextTest, RoundTripsEveryMode)
{
    for (const Mode mode : {Mode::automatic, Mode::light, Mode::dark})
        EXPECT_EQ(AppearanceManager::parse(AppearanceManager::text(mode)), mode);
    EXPECT_EQ(AppearanceManager::text(Mode::automatic), QStringLiteral("Auto"));
    EXPECT_EQ(AppearanceManager::text(Mode::light), QStringLiteral("Light"));
    EXPECT_EQ(AppearanceManager::text(Mode::dark), QStringLiteral("Dark"));
}

// Open widgets take the new application palette from the event it posts them.
bool windowIsDark(const QWidget& window)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return Theme::isDarkAppearance(window.palette());
}

class AppearanceManagerTest : public testing::Test {
protected:
    const QString key = QString::fromLatin1(PreferenceKeys::appearanceOverride);
    QTemporaryDir directory;
    Preferences preferences{directory.filePath(QStringLiteral("prefs.conf"))};
    FakeDesktopAppearance desktop;
    AppearanceManager manager{preferences, &desktop};
};

TEST_F(AppearanceManagerTest, NothingStoredStartsDarkAndStoresNothing)
{
    manager.applySavedAppearance();
    EXPECT_EQ(manager.mode(), Mode::dark);
    EXPECT_TRUE(manager.isDark());
    EXPECT_TRUE(Theme::isDarkAppearance());
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_FALSE(preferences.contains(key));
}

struct StartCase {
    const char* stored;
    std::optional<bool> desktopDark;
    Mode mode;
    bool dark;
};

class AppearanceStartTest : public AppearanceManagerTest,
                            public testing::WithParamInterface<StartCase> {};

TEST_P(AppearanceStartTest, StoredChoiceAndDesktopGiveTheAppearance)
{
    const StartCase& c = GetParam();
    preferences.setString(key, QString::fromUtf8(c.stored));
    desktop.setPrefersDark(c.desktopDark);
    manager.applySavedAppearance();
    EXPECT_EQ(manager.mode(), c.mode);
    EXPECT_EQ(manager.isDark(), c.dark);
    EXPECT_EQ(Theme::isDarkAppearance(), c.dark);
    EXPECT_EQ(Theme::current().background(), Theme::forAppearance(c.dark).background());
    EXPECT_EQ(preferences.stringForKey(key), QString::fromUtf8(c.stored));
}

INSTANTIATE_TEST_SUITE_P(Table, AppearanceStartTest,
                         testing::Values(StartCase{"Light", true, Mode::light, false},
                                         StartCase{"Dark", false, Mode::dark, true},
                                         StartCase{"Auto", true, Mode::automatic, true},
                                         StartCase{"Auto", false, Mode::automatic, false},
                                         // no answer from the desktop (yet): light
                                         StartCase{"Auto", std::nullopt, Mode::automatic, false},
                                         StartCase{"light", true, Mode::automatic, true}));

TEST_F(AppearanceManagerTest, AutoFollowsTheDesktopAndRestylesOpenWindows)
{
    QWidget window;
    window.show();
    desktop.setPrefersDark(false);
    manager.setAppearance(Mode::automatic, true);
    EXPECT_EQ(preferences.stringForKey(key), QStringLiteral("Auto"));
    EXPECT_FALSE(windowIsDark(window));

    QSignalSpy changed(&manager, &AppearanceManager::appearanceChanged);
    desktop.setPrefersDark(true);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    EXPECT_TRUE(windowIsDark(window));
    EXPECT_EQ(window.palette().color(QPalette::Window),
              AppearancePalette::dark().color(QPalette::Window));

    // The same preference told again changes nothing.
    desktop.setPrefersDark(true);
    EXPECT_EQ(changed.size(), 1);

    // The desktop stops stating a preference: light.
    desktop.setPrefersDark(std::nullopt);
    ASSERT_EQ(changed.size(), 2);
    EXPECT_FALSE(changed.at(1).at(0).toBool());
    EXPECT_FALSE(windowIsDark(window));
}

TEST_F(AppearanceManagerTest, ForcedModesIgnoreTheDesktop)
{
    desktop.setPrefersDark(true);
    manager.setAppearance(Mode::light, true);
    EXPECT_FALSE(Theme::isDarkAppearance());
    QSignalSpy changed(&manager, &AppearanceManager::appearanceChanged);
    desktop.setPrefersDark(false);
    desktop.setPrefersDark(true);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_FALSE(Theme::isDarkAppearance());

    // Choosing Auto removes the forced appearance at once.
    manager.setAppearance(Mode::automatic, true);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_TRUE(Theme::isDarkAppearance());
    EXPECT_EQ(preferences.stringForKey(key), QStringLiteral("Auto"));
}

TEST_F(AppearanceManagerTest, SignalsOnlyWhenTheAppearanceInEffectChanges)
{
    desktop.setPrefersDark(true);
    manager.setAppearance(Mode::dark, false);
    QSignalSpy changed(&manager, &AppearanceManager::appearanceChanged);
    manager.setAppearance(Mode::automatic, false); // still dark: the desktop prefers dark
    EXPECT_EQ(changed.size(), 0);
    manager.setAppearance(Mode::light, false);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_FALSE(preferences.contains(key));
}

TEST(AppearanceManagerWithoutDesktopTest, AutoIsLight)
{
    QTemporaryDir directory;
    Preferences preferences(directory.filePath(QStringLiteral("prefs.conf")));
    AppearanceManager manager(preferences, nullptr);
    manager.setAppearance(Mode::automatic, false);
    EXPECT_FALSE(manager.isDark());
    EXPECT_FALSE(Theme::isDarkAppearance());
}

TEST(AppearancePaletteTest, MatchesTheThemes)
{
    const QPalette dark = AppearancePalette::dark();
    const QPalette light = AppearancePalette::light();
    EXPECT_TRUE(Theme::isDarkAppearance(dark));
    EXPECT_FALSE(Theme::isDarkAppearance(light));
    EXPECT_EQ(dark.color(QPalette::Window), Theme::forAppearance(true).background());
    EXPECT_EQ(dark.color(QPalette::Highlight), Theme::forAppearance(true).accent());
    EXPECT_EQ(light.color(QPalette::Base), Theme::forAppearance(false).background());
    // Disabled text stays readable but dimmer than normal text.
    for (const QPalette& palette : {dark, light}) {
        const QColor normal = palette.color(QPalette::Active, QPalette::Text);
        const QColor disabled = palette.color(QPalette::Disabled, QPalette::Text);
        const QColor window = palette.color(QPalette::Window);
        EXPECT_LT(std::abs(disabled.lightness() - window.lightness()),
                  std::abs(normal.lightness() - window.lightness()));
        EXPECT_GT(std::abs(disabled.lightness() - window.lightness()), 60);
    }
}

} // namespace
