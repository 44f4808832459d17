#include "platform/wayland/WaylandPlatform.h"

#include "platform/Notifier.h"
#include "platform/freedesktop/AtspiAccessibilityBridge.h"
#include "platform/freedesktop/AtspiAccessibilityStatus.h"
#include "platform/freedesktop/AtspiWorkspace.h"
#include "platform/wayland/CompositorBindingsHotkeyBackend.h"
#include "platform/wayland/KwinFakeInputKeySynthesizer.h"
#include "platform/wayland/PlasmaWindowTracker.h"
#include "platform/wayland/PortalClipboardPasteboard.h"
#include "platform/wayland/PortalGlobalShortcutsBackend.h"
#include "platform/wayland/PortalRemoteDesktopKeySynthesizer.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandCursorControl.h"
#include "platform/wayland/WaylandLayerOverlays.h"
#include "platform/wayland/WaylandMechanisms.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "platform/wayland/WlrVirtualKeyboardKeySynthesizer.h"

namespace {
std::unique_ptr<HotkeyBackend> makeShortcuts(WaylandMechanisms::Shortcuts shortcuts)
{
    if (shortcuts == WaylandMechanisms::Shortcuts::compositorBindings)
        return std::make_unique<CompositorBindingsHotkeyBackend>();
    return std::make_unique<PortalGlobalShortcutsBackend>();
}
} // namespace

WaylandPlatform::WaylandPlatform(QSystemTrayIcon& trayIcon, TerminalClasses terminalClasses)
    : FreedesktopPlatform(trayIcon), accessibility_(std::make_unique<AtspiAccessibilityBridge>(
                                         [this] { return keysAvailable(); })),
      connection_(std::make_unique<WaylandConnection>()),
      mechanisms_(WaylandMechanisms::forSession(*connection_)),
      kwinKeys_(mechanisms_.keys == WaylandMechanisms::Keys::kwinFakeInput
                    ? std::make_unique<KwinFakeInputKeySynthesizer>(*connection_, terminalClasses)
                    : nullptr),
      wlrKeys_(
          mechanisms_.keys == WaylandMechanisms::Keys::virtualKeyboard
              ? std::make_unique<WlrVirtualKeyboardKeySynthesizer>(*connection_, terminalClasses)
              : nullptr),
      pasteboard_(std::make_unique<WaylandPasteboard>(*connection_)),
      workspace_(std::make_unique<AtspiWorkspace>(*accessibility_)),
      hotkeys_(makeShortcuts(mechanisms_.shortcuts)),
      portalKeys_(
          mechanisms_.keys == WaylandMechanisms::Keys::remoteDesktopPortal
              ? std::make_unique<PortalRemoteDesktopKeySynthesizer>(credentials(), terminalClasses)
              : nullptr),
      portalInsteadOfFakeInput_(portalKeys_ &&
                                qEnvironmentVariable("XDG_CURRENT_DESKTOP")
                                    .split(u':', Qt::SkipEmptyParts)
                                    .contains(QStringLiteral("KDE"), Qt::CaseInsensitive)),
      windows_(std::make_unique<PlasmaWindowTracker>(*connection_)),
      cursor_(std::make_unique<WaylandCursorControl>(windows_.get(), workspace_.get(),
                                                     accessibility_.get())),
      accessibilityStatus_(std::make_unique<AtspiAccessibilityStatus>(keysAvailable())),
      overlays_(std::make_unique<WaylandLayerOverlays>(*connection_))
{
    // The terminal check needs the focused application, which only the accessibility bus knows
    // here; on KWin and through the RemoteDesktop portal typing waits for the portal's shortcut
    // to be let go of, as the user's held modifiers would join the chord (a virtual keyboard's
    // modifiers are its own: the user's held keys do not reach what it types).
    if (kwinKeys_) {
        kwinKeys_->setAccessibility(accessibility_.get());
        kwinKeys_->setWorkspace(workspace_.get());
        kwinKeys_->setShortcuts(hotkeys_.get());
    } else if (wlrKeys_) {
        wlrKeys_->setAccessibility(accessibility_.get());
        wlrKeys_->setWorkspace(workspace_.get());
    } else {
        if (!pasteboard_->isAvailable())
            portalPasteboard_ = std::make_unique<PortalClipboardPasteboard>(*portalKeys_);
        portalKeys_->setAccessibility(accessibility_.get());
        portalKeys_->setWorkspace(workspace_.get());
        portalKeys_->setShortcuts(hotkeys_.get());
        // The desktop's dialog is the user's to answer: say what the run waits for, and why it
        // stopped when the answer was no.
        QObject::connect(portalKeys_.get(), &PortalRemoteDesktopKeySynthesizer::stateChanged,
                         portalKeys_.get(), [this](PortalRemoteDesktopKeySynthesizer::State state) {
                             using State = PortalRemoteDesktopKeySynthesizer::State;
                             if (state == State::waitingForApproval)
                                 notifier().notify(
                                     QStringLiteral("Quillfen is waiting for your answer"),
                                     QStringLiteral("Allow Quillfen to use the keyboard in the "
                                                    "desktop's dialog: it types the result "
                                                    "into your field once you do."));
                             else if (state == State::unavailable && waitedForApproval_)
                                 notifier().notify(QStringLiteral("Quillfen cannot type"),
                                                   portalKeys_->statusText());
                             waitedForApproval_ = state == State::waitingForApproval;
                         });
    }
}

bool WaylandPlatform::keysAvailable() const
{
    // The portal's: while it may still give keys (a refused dialog is asked again).
    if (portalKeys_)
        return portalKeys_->isAvailable();
    return kwinKeys_ ? kwinKeys_->isAvailable() : wlrKeys_ && wlrKeys_->isAvailable();
}

// The virtual keyboard, made after the connection it lives on, goes before it.
WaylandPlatform::~WaylandPlatform() = default;

QString WaylandPlatform::name() const
{
    return QStringLiteral("Wayland");
}

QList<Platform::Capability> WaylandPlatform::capabilities()
{
    const bool keys = keysAvailable();
    const bool clipboard = pasteboard().isAvailable();
    const bool overlays = overlays_->available();
    QString keysDetail;
    if (kwinKeys_)
        keysDetail = keys ? QStringLiteral("KWin's fake input")
                          : QStringLiteral("the compositor did not grant fake input: install "
                                           "Quillfen's com.quillfen.Quillfen.desktop (its "
                                           "X-KDE-Wayland-Interfaces line names the protocol) and "
                                           "log in again");
    else if (wlrKeys_)
        keysDetail = keys ? QStringLiteral("a virtual keyboard")
                          : QStringLiteral("the compositor offers no virtual keyboard "
                                           "(zwp_virtual_keyboard_manager_v1)");
    else
        keysDetail = portalKeysDetail();
    QList<Capability> capabilities{
        {QStringLiteral("Keys"), keys, keysDetail},
        // Without it, results are typed where the keys go through the portal, and text is read
        // only where the application offers it to the accessibility bus.
        {QStringLiteral("Clipboard"), clipboard,
         clipboard ? (portalPasteboard_ ? QStringLiteral("the desktop portal's clipboard, inside "
                                                         "the keyboard session")
                                        : QStringLiteral("the data-control protocol"))
         : portalKeys_
             ? QStringLiteral("the compositor offers no data-control protocol and the desktop "
                              "portal no clipboard (GNOME 45 or later has one): results are typed "
                              "instead of pasted, and text is read only from applications that "
                              "offer it to the accessibility bus (no copy)")
             : QStringLiteral("the compositor offers no data-control protocol, so the "
                              "clipboard cannot be used from the background"),
         !portalKeys_},
        {QStringLiteral("Spinner and dictation pill"), overlays,
         overlays ? QStringLiteral("the layer-shell protocol")
                  : QStringLiteral("the compositor offers no layer-shell protocol: they are not "
                                   "shown (a window would take the focus from your field)"),
         false},
    };
    if (mechanisms_.shortcuts == WaylandMechanisms::Shortcuts::compositorBindings)
        capabilities.append(
            {QStringLiteral("Shortcuts through the compositor"), true,
             QStringLiteral("this compositor gives applications no global shortcuts: bind the "
                            "keys in its config to quillfen's command line, e.g. for sway "
                            "\"bindsym --no-repeat Alt+s exec quillfen --correct\"")});
    return capabilities;
}

QString WaylandPlatform::portalKeysDetail() const
{
    using State = PortalRemoteDesktopKeySynthesizer::State;
    QString detail;
    if (!portalKeys_->isAvailable()) {
        detail = portalKeys_->state() == State::unavailable
                     ? portalKeys_->reason()
                     : QStringLiteral("the desktop has no remote desktop portal with a keyboard "
                                      "(install the desktop's portal backend)");
    } else {
        detail = portalKeys_->state() == State::unavailable
                     ? QStringLiteral("the RemoteDesktop portal (the last try: ") +
                           portalKeys_->reason() + u')'
                     : QStringLiteral("the RemoteDesktop portal, ") + portalKeys_->statusText();
        const std::optional<uint> version = portalKeys_->portalVersion();
        if (version && *version < 2)
            detail += QStringLiteral("; this portal cannot remember the approval, so the desktop "
                                     "asks at every start of Quillfen (portal 1.17 or later "
                                     "asks once)");
    }
    if (portalInsteadOfFakeInput_)
        detail += QStringLiteral("; KWin's fake input would need no approval: install "
                                 "Quillfen's com.quillfen.Quillfen.desktop (its "
                                 "X-KDE-Wayland-Interfaces line names the protocol) and log in "
                                 "again");
    return detail;
}

KeySynthesizer& WaylandPlatform::keySynthesizer()
{
    if (kwinKeys_)
        return *kwinKeys_;
    if (wlrKeys_)
        return *wlrKeys_;
    return *portalKeys_;
}

Pasteboard& WaylandPlatform::pasteboard()
{
    if (portalPasteboard_)
        return *portalPasteboard_;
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

CursorControl& WaylandPlatform::cursor()
{
    return *cursor_;
}

OverlaySurfaces& WaylandPlatform::overlays()
{
    return *overlays_;
}
