#pragma once

#include "platform/Platform.h"

#include <memory>

class DBusNotifier;
class KeychainCredentialStore;
class PortalDesktopAppearance;
class QSystemTrayIcon;
class QtMultimediaAudioInput;
class TrayMessageNotifier;
class XdgAutostartLoginItems;

// What every free desktop offers the same way whatever draws its windows (X11 or a Wayland
// compositor): the Secret Service keyring, the sound server's microphones, the portal's colour
// scheme, XDG autostart, and notifications (the notification service, or balloons of the tray
// icon where there is none). The platform of each display server builds on it.
class FreedesktopPlatform : public Platform {
public:
    ~FreedesktopPlatform() override;

    Notifier& notifier() override;
    CredentialStore& credentials() override;
    AudioInput& audioInput() override;
    DesktopAppearance& desktopAppearance() override;
    LoginItems& loginItems() override;

protected:
    // trayIcon must outlive the platform.
    explicit FreedesktopPlatform(QSystemTrayIcon& trayIcon);

private:
    // In the order they are made; destroyed in reverse, after everything of the derived class.
    std::unique_ptr<KeychainCredentialStore> credentials_;
    std::unique_ptr<QtMultimediaAudioInput> audioInput_;
    std::unique_ptr<PortalDesktopAppearance> desktopAppearance_;
    std::unique_ptr<XdgAutostartLoginItems> loginItems_;
    std::unique_ptr<TrayMessageNotifier> trayNotifier_;
    std::unique_ptr<DBusNotifier> notifier_;
};
