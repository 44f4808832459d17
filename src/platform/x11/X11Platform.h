#pragma once

#include "platform/freedesktop/FreedesktopPlatform.h"

#include <functional>
#include <memory>

class AtspiAccessibilityBridge;
class AtspiAccessibilityStatus;
class OverlaySurfacesUnavailable;
class QSystemTrayIcon;
class X11CursorControl;
class X11HotkeyBackend;
class X11KeySynthesizer;
class X11Pasteboard;
class X11Workspace;

// An X11 session: XCB and XTest for shortcuts, keys, the clipboard and the cursor; AT-SPI for
// the selection; D-Bus for notifications, the keyring and the desktop's appearance; Qt
// Multimedia for the microphone; XDG autostart for the login item.
class X11Platform final : public FreedesktopPlatform {
public:
    // Window classes the user treats as terminals besides the built-in list (comma separated).
    using TerminalClasses = std::function<QString()>;

    // Notifications fall back to balloons of trayIcon (which must outlive the platform) when the
    // session has no notification service.
    X11Platform(QSystemTrayIcon& trayIcon, TerminalClasses terminalClasses);
    ~X11Platform() override;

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
    // In the order they are made; destroyed in reverse.
    std::unique_ptr<AtspiAccessibilityBridge> accessibility_;
    std::unique_ptr<X11KeySynthesizer> keySynthesizer_;
    std::unique_ptr<X11Pasteboard> pasteboard_;
    std::unique_ptr<X11Workspace> workspace_;
    std::unique_ptr<X11HotkeyBackend> hotkeys_;
    std::unique_ptr<X11CursorControl> cursor_;
    std::unique_ptr<AtspiAccessibilityStatus> accessibilityStatus_;
    // X11 windows stay out of the focus by themselves.
    std::unique_ptr<OverlaySurfacesUnavailable> overlays_;
};
