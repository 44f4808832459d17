// Which way keys and shortcuts go, by what the compositor offers and what the session says.
#include "platform/wayland/WaylandMechanisms.h"

#include <gtest/gtest.h>

namespace {

using Keys = WaylandMechanisms::Keys;
using Shortcuts = WaylandMechanisms::Shortcuts;

struct Row {
    const char* session;
    QStringList globals;
    const char* currentDesktop;
    bool swaySocket;
    Keys keys;
    Shortcuts shortcuts;
};

TEST(WaylandMechanismsTest, ChoosesByTheCompositorNotByThePortal)
{
    const QString seat = QStringLiteral("wl_seat");
    const QString fakeInput = QStringLiteral("org_kde_kwin_fake_input");
    const QString virtualKeyboard = QStringLiteral("zwp_virtual_keyboard_manager_v1");
    const Row rows[] = {
        {"KWin granting fake input",
         {seat, fakeInput},
         "KDE",
         false,
         Keys::kwinFakeInput,
         Shortcuts::portal},
        // KWin hides fake input from a program it does not trust: the portal serves then.
        {"KWin not granting it",
         {seat},
         "KDE",
         false,
         Keys::remoteDesktopPortal,
         Shortcuts::portal},
        {"KWin not granting it, offering a virtual keyboard",
         {seat, virtualKeyboard},
         "KDE",
         false,
         Keys::remoteDesktopPortal,
         Shortcuts::portal},
        {"sway",
         {seat, virtualKeyboard},
         "sway",
         true,
         Keys::virtualKeyboard,
         Shortcuts::compositorBindings},
        {"sway started without XDG_CURRENT_DESKTOP",
         {seat, virtualKeyboard},
         "",
         true,
         Keys::virtualKeyboard,
         Shortcuts::compositorBindings},
        {"sway named only by the desktop",
         {seat, virtualKeyboard},
         "sway",
         false,
         Keys::virtualKeyboard,
         Shortcuts::compositorBindings},
        // Keys cannot work there, and the check says so, rather than naming KWin's protocol.
        {"sway without the virtual keyboard",
         {seat},
         "sway",
         true,
         Keys::virtualKeyboard,
         Shortcuts::compositorBindings},
        {"Hyprland: a portal with shortcuts",
         {seat, virtualKeyboard},
         "Hyprland",
         false,
         Keys::virtualKeyboard,
         Shortcuts::portal},
        {"a desktop list",
         {seat, virtualKeyboard},
         "wlroots:sway",
         false,
         Keys::virtualKeyboard,
         Shortcuts::compositorBindings},
        {"GNOME: neither",
         {seat},
         "ubuntu:GNOME",
         false,
         Keys::remoteDesktopPortal,
         Shortcuts::portal},
        {"an unknown compositor offering neither",
         {seat},
         "",
         false,
         Keys::remoteDesktopPortal,
         Shortcuts::portal},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.session);
        const WaylandMechanisms::Choice choice = WaylandMechanisms::choose(
            row.globals, QString::fromLatin1(row.currentDesktop), row.swaySocket);
        EXPECT_EQ(choice.keys, row.keys);
        EXPECT_EQ(choice.shortcuts, row.shortcuts);
    }
}

} // namespace
