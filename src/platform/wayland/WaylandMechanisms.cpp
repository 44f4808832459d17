#include "platform/wayland/WaylandMechanisms.h"

#include "platform/wayland/WaylandConnection.h"

#include <wayland-client.h>

namespace {
constexpr int firstAnswerTimeoutMs = 15000;
constexpr const char* fakeInput = "org_kde_kwin_fake_input";
constexpr const char* virtualKeyboardManager = "zwp_virtual_keyboard_manager_v1";

bool desktopIs(const QString& currentDesktop, const QString& name)
{
    // A colon-separated list ("KDE", "sway", "ubuntu:GNOME").
    return currentDesktop.split(u':', Qt::SkipEmptyParts).contains(name, Qt::CaseInsensitive);
}
} // namespace

WaylandMechanisms::Choice WaylandMechanisms::choose(const QStringList& globals,
                                                    const QString& currentDesktop, bool swaySocket)
{
    Choice choice;
    const bool sway = swaySocket || desktopIs(currentDesktop, QStringLiteral("sway"));
    if (globals.contains(QLatin1String(fakeInput)))
        return choice;
    // KWin hides fake input from programs it does not trust: the RemoteDesktop portal serves
    // then, with the user's approval (the check tells how to be trusted instead).
    if (desktopIs(currentDesktop, QStringLiteral("KDE")))
        choice.keys = Keys::remoteDesktopPortal;
    else if (globals.contains(QLatin1String(virtualKeyboardManager)) || sway ||
             desktopIs(currentDesktop, QStringLiteral("wlroots")))
        choice.keys = Keys::virtualKeyboard;
    // GNOME (Mutter offers neither protocol to applications) and any other compositor without
    // them: the portal is the one way left.
    else
        choice.keys = Keys::remoteDesktopPortal;
    // Hyprland has a GlobalShortcuts portal of its own; sway has none.
    if (sway)
        choice.shortcuts = Shortcuts::compositorBindings;
    return choice;
}

WaylandMechanisms::Choice WaylandMechanisms::forSession(WaylandConnection& connection)
{
    return choose(globals(connection), qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                  !qEnvironmentVariableIsEmpty("SWAYSOCK"));
}

QStringList WaylandMechanisms::globals(WaylandConnection& connection)
{
    QStringList names;
    if (!connection.isConnected())
        return names;
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            static_cast<QStringList*>(data)->append(QString::fromLatin1(interface));
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(connection.display());
    wl_registry_add_listener(registry, &listener, &names);
    // Usually the first answer on the connection: KWin looks a program it trusts up among every
    // installed application before it answers a new connection (about a second on a desktop
    // with many, several under load). A bound too short would choose without the globals.
    connection.roundtrip(firstAnswerTimeoutMs);
    wl_registry_destroy(registry);
    return names;
}
