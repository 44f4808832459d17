#include "platform/wayland/WaylandMechanisms.h"

#include "platform/wayland/WaylandConnection.h"

#include <wayland-client.h>

namespace {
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
    // KWin hides fake input from programs it does not trust: on KDE it stays the way, so that
    // the check can tell the user how to be trusted.
    if (globals.contains(QLatin1String(fakeInput)) ||
        desktopIs(currentDesktop, QStringLiteral("KDE")))
        return choice;
    if (globals.contains(QLatin1String(virtualKeyboardManager)) || sway ||
        desktopIs(currentDesktop, QStringLiteral("wlroots")))
        choice.keys = Keys::virtualKeyboard;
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
    connection.roundtrip(2000);
    wl_registry_destroy(registry);
    return names;
}
