// What the onboarding and the settings window are told on a desktop that binds keys itself:
// which desktop's notation, where the lines go, and lines that follow the stored shortcuts.
#include "app/DesktopBindingGuideFactory.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "prompts/Prompt.h"
#include "prompts/PromptManager.h"

#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

using Notation = DesktopBindingGuideFactory::Notation;

QProcessEnvironment environment(std::initializer_list<std::pair<const char*, const char*>> values)
{
    QProcessEnvironment result;
    for (const auto& [name, value] : values)
        result.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return result;
}

TEST(DesktopBindingGuideFactoryTest, TheSessionChoosesTheNotationAndWhereTheLinesGo)
{
    struct Case {
        const char* name;
        QProcessEnvironment environment;
        Notation notation;
        const char* desktopName;
        const char* configFile;
    };
    const Case cases[] = {
        {"swaySocket", environment({{"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}}), Notation::sway,
         "sway", "~/.config/sway/config"},
        {"swayByName", environment({{"XDG_CURRENT_DESKTOP", "sway"}}), Notation::sway, "sway",
         "~/.config/sway/config"},
        {"hyprlandSignature", environment({{"HYPRLAND_INSTANCE_SIGNATURE", "abc_123"}}),
         Notation::hyprland, "Hyprland", "~/.config/hypr/hyprland.conf"},
        {"hyprlandByNameInAList", environment({{"XDG_CURRENT_DESKTOP", "wlroots:hyprland"}}),
         Notation::hyprland, "Hyprland", "~/.config/hypr/hyprland.conf"},
        // A sway started inside Hyprland: Quillfen runs in the sway.
        {"swayInsideHyprland",
         environment({{"SWAYSOCK", "/tmp/sway.sock"},
                      {"HYPRLAND_INSTANCE_SIGNATURE", "abc_123"},
                      {"XDG_CURRENT_DESKTOP", "Hyprland"}}),
         Notation::sway, "sway", "~/.config/sway/config"},
        // Another wlroots compositor reads sway's notation; its file is its own.
        {"river", environment({{"XDG_CURRENT_DESKTOP", "river"}}), Notation::sway, "river",
         "its configuration file"},
        {"nothingKnown", environment({}), Notation::sway, "this desktop", "its configuration file"},
    };
    QTemporaryDir directory;
    const Preferences preferences(directory.filePath(QStringLiteral("quillfen.conf")));
    const PromptManager prompts(directory.filePath(QStringLiteral("prompts.json")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopBindingGuideFactory::notationFor(c.environment), c.notation);
        const DesktopBindingGuide guide = DesktopBindingGuideFactory::guide(
            c.environment, preferences, prompts, QStringLiteral("/usr/bin/quillfen"));
        ASSERT_TRUE(guide.isActive());
        EXPECT_EQ(guide.desktopName, QString::fromUtf8(c.desktopName));
        EXPECT_EQ(guide.configFile, QString::fromUtf8(c.configFile));
        EXPECT_FALSE(guide.reloadHint.isEmpty());
        EXPECT_TRUE(guide.lines().startsWith(
            c.notation == Notation::sway ? QStringLiteral("# Quillfen: add to ~/.config/sway")
                                         : QStringLiteral("# Quillfen: add to ~/.config/hypr")));
    }
}

TEST(DesktopBindingGuideFactoryTest, OnGnomeTheGuideIsTheCommandThatWritesGnomesShortcuts)
{
    QTemporaryDir directory;
    const Preferences preferences(directory.filePath(QStringLiteral("quillfen.conf")));
    const PromptManager prompts(directory.filePath(QStringLiteral("prompts.json")));
    const DesktopBindingGuide guide = DesktopBindingGuideFactory::guide(
        environment({{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}), preferences, prompts,
        QStringLiteral("/opt/my apps/quillfen"));
    ASSERT_TRUE(guide.isActive());
    EXPECT_EQ(guide.desktopName, QStringLiteral("GNOME"));
    EXPECT_TRUE(guide.runInTerminal);
    // GNOME reports only the press: dictation toggles there.
    EXPECT_TRUE(guide.dictationToggles);
    EXPECT_EQ(guide.lines(), QStringLiteral("'/opt/my apps/quillfen' --install-gnome-shortcuts\n"));
}

// GNOME 48's portal asks the user to confirm the shortcuts in its own dialog: the tour says so
// there, and nowhere else.
TEST(DesktopBindingGuideFactoryTest, OnlyGnomeOnWaylandGetsTheConfirmationNote)
{
    struct Case {
        const char* desktop;
        bool wayland;
        bool note;
    };
    for (const Case& c : {Case{"ubuntu:GNOME", true, true}, Case{"GNOME", false, false},
                          Case{"KDE", true, false}, Case{"sway", true, false}}) {
        SCOPED_TRACE(c.desktop);
        const QString note = DesktopBindingGuideFactory::shortcutsNote(
            environment({{"XDG_CURRENT_DESKTOP", c.desktop}}), c.wayland);
        EXPECT_EQ(!note.isEmpty(), c.note) << note.toStdString();
        if (c.note) {
            EXPECT_TRUE(note.contains(QStringLiteral("dialog")));
        }
    }
}

TEST(DesktopBindingGuideFactoryTest, TheLinesFollowTheStoredShortcutsAndPrompts)
{
    QTemporaryDir directory;
    Preferences preferences(directory.filePath(QStringLiteral("quillfen.conf")));
    PromptManager prompts(directory.filePath(QStringLiteral("prompts.json")));
    const DesktopBindingGuide guide = DesktopBindingGuideFactory::guide(
        environment({{"SWAYSOCK", "/tmp/sway.sock"}}), preferences, prompts,
        QStringLiteral("/usr/bin/quillfen"));
    EXPECT_TRUE(guide.lines().contains(
        QStringLiteral("bindsym --no-repeat Alt+s exec /usr/bin/quillfen --correct")));

    // A shortcut changed in the settings and a prompt given one: asked again, the lines say so.
    KeyboardShortcutDescriptor correction = KeyboardShortcutDescriptor::defaultCommandPalette();
    preferences.setData(QString::fromLatin1(PreferenceKeys::shortcutCorrectText),
                        correction.toJsonData());
    const Prompt prompt = Prompt::create(QStringLiteral("Shorter"), QStringLiteral("✂️"),
                                         QStringLiteral("Make it shorter"), QString(),
                                         KeyboardShortcutDescriptor::defaultCorrection());
    prompts.addPrompt(prompt);
    const QString lines = guide.lines();
    EXPECT_TRUE(lines.contains(
        QStringLiteral("bindsym --no-repeat Alt+j exec /usr/bin/quillfen --correct")))
        << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("bindsym --no-repeat Alt+s exec /usr/bin/quillfen "
                                              "--prompt ") +
                               QUuid(prompt.idString()).toString(QUuid::WithoutBraces)))
        << lines.toStdString();
}

} // namespace
