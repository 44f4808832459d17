#include "platform/freedesktop/FreedesktopPlatform.h"

#include "platform/freedesktop/DBusNotifier.h"
#include "platform/freedesktop/KeychainCredentialStore.h"
#include "platform/freedesktop/PortalDesktopAppearance.h"
#include "platform/freedesktop/QtMultimediaAudioInput.h"
#include "platform/freedesktop/TrayMessageNotifier.h"
#include "platform/freedesktop/XdgAutostartLoginItems.h"

#include <QDBusConnection>

FreedesktopPlatform::FreedesktopPlatform(QSystemTrayIcon& trayIcon)
    : credentials_(std::make_unique<KeychainCredentialStore>()),
      audioInput_(std::make_unique<QtMultimediaAudioInput>()),
      desktopAppearance_(std::make_unique<PortalDesktopAppearance>()),
      loginItems_(std::make_unique<XdgAutostartLoginItems>()),
      trayNotifier_(std::make_unique<TrayMessageNotifier>(trayIcon)),
      notifier_(std::make_unique<DBusNotifier>(QDBusConnection::sessionBus(), trayNotifier_.get()))
{
}

FreedesktopPlatform::~FreedesktopPlatform() = default;

Notifier& FreedesktopPlatform::notifier()
{
    return *notifier_;
}

CredentialStore& FreedesktopPlatform::credentials()
{
    return *credentials_;
}

AudioInput& FreedesktopPlatform::audioInput()
{
    return *audioInput_;
}

DesktopAppearance& FreedesktopPlatform::desktopAppearance()
{
    return *desktopAppearance_;
}

LoginItems& FreedesktopPlatform::loginItems()
{
    return *loginItems_;
}
