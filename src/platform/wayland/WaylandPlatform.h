#pragma once

#include "platform/freedesktop/FreedesktopPlatform.h"
#include "platform/wayland/WaylandMechanisms.h"

#include <functional>
#include <memory>

class AtspiAccessibilityBridge;
class AtspiAccessibilityStatus;
class AtspiWorkspace;
class HotkeyBackend;
class KwinFakeInputKeySynthesizer;
class PlasmaWindowTracker;
class PortalClipboardPasteboard;
class PortalRemoteDesktopKeySynthesizer;
class QSystemTrayIcon;
class WaylandConnection;
class WaylandCursorControl;
class WaylandLayerOverlays;
class WaylandPasteboard;
class WlrVirtualKeyboardKeySynthesizer;

// A Wayland session: global shortcuts through the GlobalShortcuts portal, keys through KWin's
// fake input; on sway (and other wlroots compositors, see WaylandMechanisms) keys through a
// virtual keyboard and shortcuts as the compositor's bindings running quillfen's command line;
// on GNOME, and on KDE where KWin does not grant fake input, keys through the RemoteDesktop
// portal.
// The clipboard through the data-control protocol on connections of their own, the active window
// from the accessibility bus; what every session shares (AT-SPI, D-Bus, the keyring, the
// microphone, XDG autostart) as on X11.
class WaylandPlatform final : public FreedesktopPlatform {
public:
    // Window classes (app ids) the user treats as terminals besides the built-in list.
    using TerminalClasses = std::function<QString()>;

    // Notifications fall back to balloons of trayIcon (which must outlive the platform) when the
    // session has no notification service.
    WaylandPlatform(QSystemTrayIcon& trayIcon, TerminalClasses terminalClasses);
    ~WaylandPlatform() override;

    QString name() const override;
    QList<Capability> capabilities() override;
    KeySynthesizer& keySynthesizer() override;
    Pasteboard& pasteboard() override;
    Workspace& workspace() override;
    AccessibilityBridge& accessibility() override;
    AccessibilityStatus& accessibilityStatus() override;
    HotkeyBackend& hotkeys() override;
    CursorControl& cursor() override;
    OverlaySurfaces& overlays() override;

private:
    bool keysAvailable() const;
    QString portalKeysDetail() const;

    // In the order they are made; destroyed in reverse.
    std::unique_ptr<AtspiAccessibilityBridge> accessibility_;
    // Our one connection to the compositor besides Qt's: the mechanisms are chosen on it, and
    // the keys (fake input or the virtual keyboard), the clipboard, the window list and the
    // overlays live on it. KWin looks a trusted program up among every installed application at
    // each new connection (about a second on a desktop with many), so each connection fewer is
    // start-up time saved.
    std::unique_ptr<WaylandConnection> connection_;
    WaylandMechanisms::Choice mechanisms_;
    // One of the three, by the compositor (the portal's is made after the keyring it uses).
    std::unique_ptr<KwinFakeInputKeySynthesizer> kwinKeys_;
    std::unique_ptr<WlrVirtualKeyboardKeySynthesizer> wlrKeys_;
    std::unique_ptr<WaylandPasteboard> pasteboard_;
    std::unique_ptr<AtspiWorkspace> workspace_;
    std::unique_ptr<HotkeyBackend> hotkeys_;
    std::unique_ptr<PortalRemoteDesktopKeySynthesizer> portalKeys_;
    // GNOME's clipboard, inside the keys' session (made after it, gone before it); used where
    // the compositor has no data-control.
    std::unique_ptr<PortalClipboardPasteboard> portalPasteboard_;
    // KDE, where KWin would give fake input to a trusted Quillfen: the check says how.
    bool portalInsteadOfFakeInput_ = false;
    std::unique_ptr<PlasmaWindowTracker> windows_;
    std::unique_ptr<WaylandCursorControl> cursor_;
    std::unique_ptr<AtspiAccessibilityStatus> accessibilityStatus_;
    std::unique_ptr<WaylandLayerOverlays> overlays_;
    // The last state of the portal's keys was the desktop's dialog.
    bool waitedForApproval_ = false;
};
