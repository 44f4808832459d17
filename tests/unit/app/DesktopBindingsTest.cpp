// The key binding lines for desktops that bind keys in their own configuration.
#include "app/DesktopBindings.h"

#include "platform/ModifierFlags.h"

#include <QUuid>
#include <gtest/gtest.h>

namespace {

DesktopBindings::Shortcuts defaults()
{
    DesktopBindings::Shortcuts shortcuts;
    shortcuts.correction = KeyboardShortcutDescriptor::defaultCorrection();
    shortcuts.palette = KeyboardShortcutDescriptor::defaultCommandPalette();
    shortcuts.dictation = KeyboardShortcutDescriptor::defaultDictation();
    return shortcuts;
}

TEST(DesktopBindingsTest, EachDesktopGetsItsOwnNotationWithAPressAndReleaseForDictation)
{
    struct Case {
        const char* desktop;
        QStringList expected;
    };
    const Case cases[] = {
        {"sway",
         {"bindsym --no-repeat Alt+s exec /usr/bin/quillfen --correct",
          "bindsym --no-repeat Alt+j exec /usr/bin/quillfen --palette",
          "bindsym --no-repeat Ctrl+Alt+space exec /usr/bin/quillfen --dictate-start",
          "bindsym --release Ctrl+Alt+space exec /usr/bin/quillfen --dictate-stop"}},
        {"Hyprland",
         {"bind = ALT, s, exec, /usr/bin/quillfen --correct",
          "bind = ALT, j, exec, /usr/bin/quillfen --palette",
          "bind = CTRL ALT, space, exec, /usr/bin/quillfen --dictate-start",
          "bindr = CTRL ALT, space, exec, /usr/bin/quillfen --dictate-stop"}},
    };
    for (const Case& c : cases) {
        const std::optional<QString> text = DesktopBindings::lines(
            QString::fromLatin1(c.desktop), defaults(), QStringLiteral("/usr/bin/quillfen"));
        ASSERT_TRUE(text) << c.desktop;
        QStringList bindings;
        for (const QString& line : text->split(u'\n', Qt::SkipEmptyParts))
            if (!line.startsWith(u'#'))
                bindings << line;
        EXPECT_EQ(bindings, c.expected) << text->toStdString();
    }

    QString error;
    EXPECT_FALSE(DesktopBindings::lines(QStringLiteral("gnome"), defaults(),
                                        QStringLiteral("quillfen"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("sway or hyprland"))) << error.toStdString();
}

TEST(DesktopBindingsTest, WhatTheConfigurationOrTheShellWouldActOnNeverReachesThem)
{
    // A prompt is named by its id; its title only in a comment, on one line. A program path
    // with spaces is one word for the shell.
    DesktopBindings::Shortcuts shortcuts = defaults();
    const QUuid id = QUuid::createUuid();
    KeyboardShortcutDescriptor shortcut = KeyboardShortcutDescriptor::defaultCorrection();
    shortcut.modifiers = ModifierFlags::command | ModifierFlags::shift; // Ctrl+Shift
    shortcuts.prompts.append(
        {id.toString(), QStringLiteral("Fix $HOME\n`rm -rf ~` {x}"), shortcut});
    const std::optional<QString> text = DesktopBindings::lines(
        QStringLiteral("sway"), shortcuts, QStringLiteral("/opt/my apps/quillfen"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains(
        QStringLiteral("\n# Prompt: Fix $HOME `rm -rf ~` {x}\nbindsym --no-repeat Ctrl+Shift+s "
                       "exec '/opt/my apps/quillfen' --prompt ") +
        id.toString(QUuid::WithoutBraces) + u'\n'))
        << text->toStdString();
    EXPECT_EQ(DesktopBindings::shellQuoted(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
}

TEST(DesktopBindingsTest, GnomeBindingsToggleDictationAndNameEachShortcut)
{
    DesktopBindings::Shortcuts shortcuts = defaults();
    const QUuid id = QUuid::createUuid();
    KeyboardShortcutDescriptor shortcut = KeyboardShortcutDescriptor::defaultCorrection();
    shortcut.modifiers = ModifierFlags::control | ModifierFlags::shift; // Super+Shift
    shortcuts.prompts.append({id.toString(), QStringLiteral("Shout"), shortcut});
    const QString program = QStringLiteral("/usr/bin/quillfen");
    const QString uuid = id.toString(QUuid::WithoutBraces);
    const QList<KeybindingStore::Binding> expected = {
        {"correct", "Quillfen: correct the line", "<Alt>s", program + " --correct"},
        {"palette", "Quillfen: command palette", "<Alt>j", program + " --palette"},
        // GNOME reports only the press: one press starts, the next stops.
        {"dictate", "Quillfen: start or stop dictation", "<Primary><Alt>space",
         program + " --dictate-toggle"},
        {"prompt-" + uuid, "Quillfen: Shout", "<Shift><Super>s", program + " --prompt " + uuid},
    };
    const auto text = [](const QList<KeybindingStore::Binding>& bindings) {
        QStringList lines;
        for (const KeybindingStore::Binding& b : bindings)
            lines << QStringList{b.id, b.name, b.keys, b.command}.join(u'|');
        return lines.join(u'\n').toStdString();
    };
    EXPECT_EQ(text(DesktopBindings::gnomeBindings(shortcuts, program)), text(expected));
}

} // namespace
