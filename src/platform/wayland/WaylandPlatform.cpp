#include "platform/wayland/WaylandPlatform.h"

#include "platform/freedesktop/AtspiAccessibilityBridge.h"
#include "platform/freedesktop/AtspiAccessibilityStatus.h"
#include "platform/freedesktop/AtspiWorkspace.h"
#include "platform/freedesktop/DBusNotifier.h"
#include "platform/freedesktop/KeychainCredentialStore.h"
#include "platform/freedesktop/PortalDesktopAppearance.h"
#include "platform/freedesktop/QtMultimediaAudioInput.h"
#include "platform/freedesktop/TrayMessageNotifier.h"
#include "platform/freedesktop/XdgAutostartLoginItems.h"
#include "platform/wayland/KwinFakeInputKeySynthesizer.h"
#include "platform/wayland/PlasmaWindowTracker.h"
#include "platform/wayland/PortalGlobalShortcutsBackend.h"
#include "platform/wayland/WaylandCursorControl.h"
#include "platform/wayland/WaylandLayerOverlays.h"
#include "platform/wayland/WaylandPasteboard.h"

#include <QDBusConnection>

WaylandPlatform::WaylandPlatform(QSystemTrayIcon& trayIcon, TerminalClasses terminalClasses)
    : accessibility_(std::make_unique<AtspiAccessibilityBridge>(
          [this] { return keySynthesizer_ && keySynthesizer_->isAvailable(); })),
      keySynthesizer_(std::make_unique<KwinFakeInputKeySynthesizer>(std::move(terminalClasses))),
      pasteboard_(std::make_unique<WaylandPasteboard>()),
      workspace_(std::make_unique<AtspiWorkspace>(*accessibility_)),
      hotkeys_(std::make_unique<PortalGlobalShortcutsBackend>()),
      credentials_(std::make_unique<KeychainCredentialStore>()),
      windows_(std::make_unique<PlasmaWindowTracker>()),
      cursor_(std::make_unique<WaylandCursorControl>(windows_.get(), workspace_.get(),
                                                     accessibility_.get())),
      audioInput_(std::make_unique<QtMultimediaAudioInput>()),
      desktopAppearance_(std::make_unique<PortalDesktopAppearance>()),
      loginItems_(std::make_unique<XdgAutostartLoginItems>()),
      accessibilityStatus_(
          std::make_unique<AtspiAccessibilityStatus>(keySynthesizer_->isAvailable())),
      trayNotifier_(std::make_unique<TrayMessageNotifier>(trayIcon)),
      notifier_(std::make_unique<DBusNotifier>(QDBusConnection::sessionBus(), trayNotifier_.get())),
      overlays_(std::make_unique<WaylandLayerOverlays>())
{
    // The terminal check needs the focused application, which only the accessibility bus knows
    // here; typing waits for the portal's shortcut to be let go of.
    keySynthesizer_->setAccessibility(accessibility_.get());
    keySynthesizer_->setWorkspace(workspace_.get());
    keySynthesizer_->setShortcuts(hotkeys_.get());
}

WaylandPlatform::~WaylandPlatform() = default;

QString WaylandPlatform::name() const
{
    return QStringLiteral("Wayland");
}

QList<Platform::Capability> WaylandPlatform::capabilities()
{
    const bool keys = keySynthesizer_->isAvailable();
    const bool clipboard = pasteboard_->isAvailable();
    const bool overlays = overlays_->available();
    return {
        {QStringLiteral("Keys"), keys,
         keys ? QStringLiteral("KWin's fake input")
              : QStringLiteral("the compositor did not grant fake input: install Quillfen's "
                               "com.quillfen.Quillfen.desktop (its X-KDE-Wayland-Interfaces line "
                               "names the protocol) and log in again")},
        {QStringLiteral("Clipboard"), clipboard,
         clipboard ? QStringLiteral("the data-control protocol")
                   : QStringLiteral("the compositor offers no data-control protocol, so the "
                                    "clipboard cannot be used from the background")},
        {QStringLiteral("Spinner and dictation pill"), overlays,
         overlays ? QStringLiteral("the layer-shell protocol")
                  : QStringLiteral("the compositor offers no layer-shell protocol: they are not "
                                   "shown (a window would take the focus from your field)"),
         false},
    };
}

KeySynthesizer& WaylandPlatform::keySynthesizer()
{
    return *keySynthesizer_;
}

Pasteboard& WaylandPlatform::pasteboard()
{
    return *pasteboard_;
}

Workspace& WaylandPlatform::workspace()
{
    return *workspace_;
}

AccessibilityBridge& WaylandPlatform::accessibility()
{
    return *accessibility_;
}

AccessibilityStatus& WaylandPlatform::accessibilityStatus()
{
    return *accessibilityStatus_;
}

HotkeyBackend& WaylandPlatform::hotkeys()
{
    return *hotkeys_;
}

Notifier& WaylandPlatform::notifier()
{
    return *notifier_;
}

CredentialStore& WaylandPlatform::credentials()
{
    return *credentials_;
}

CursorControl& WaylandPlatform::cursor()
{
    return *cursor_;
}

AudioInput& WaylandPlatform::audioInput()
{
    return *audioInput_;
}

DesktopAppearance& WaylandPlatform::desktopAppearance()
{
    return *desktopAppearance_;
}

LoginItems& WaylandPlatform::loginItems()
{
    return *loginItems_;
}

OverlaySurfaces& WaylandPlatform::overlays()
{
    return *overlays_;
}
