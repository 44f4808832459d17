#pragma once

#include <QString>
#include <QStringList>

class WaylandConnection;

// Which way keys and shortcuts go in a Wayland session, decided by the compositor: the globals it
// offers us and what the session says it is (XDG_CURRENT_DESKTOP, SWAYSOCK). Never by the
// desktop portal's interface list: Debian's portal under sway falls back to the KDE backend when
// it is installed, and advertises GlobalShortcuts and RemoteDesktop that cannot work there.
class WaylandMechanisms final {
public:
    enum class Keys {
        kwinFakeInput,       // KWin's org_kde_kwin_fake_input
        virtualKeyboard,     // zwp_virtual_keyboard_manager_v1 (sway and other wlroots compositors)
        remoteDesktopPortal, // the RemoteDesktop portal (GNOME; KDE without fake input)
    };
    enum class Shortcuts {
        portal,             // the GlobalShortcuts portal
        compositorBindings, // none for applications: the compositor's config runs quillfen
    };
    struct Choice {
        Keys keys = Keys::kwinFakeInput;
        Shortcuts shortcuts = Shortcuts::portal;
        bool operator==(const Choice&) const = default;
    };

    // `globals`: the interface names the compositor offers this client.
    static Choice choose(const QStringList& globals, const QString& currentDesktop,
                         bool swaySocket);
    // The session's choice: the globals of `connection` (asked with a round trip) and this
    // process's environment.
    static Choice forSession(WaylandConnection& connection);
    // The interface names the compositor offers on `connection`; empty without one.
    static QStringList globals(WaylandConnection& connection);
};
