#include "platform/x11/X11Platform.h"

#include "platform/OverlaySurfacesUnavailable.h"
#include "platform/freedesktop/AtspiAccessibilityBridge.h"
#include "platform/freedesktop/AtspiAccessibilityStatus.h"
#include "platform/x11/X11CursorControl.h"
#include "platform/x11/X11HotkeyBackend.h"
#include "platform/x11/X11KeySynthesizer.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Workspace.h"

X11Platform::X11Platform(QSystemTrayIcon& trayIcon, TerminalClasses terminalClasses)
    : FreedesktopPlatform(trayIcon), accessibility_(std::make_unique<AtspiAccessibilityBridge>(
                                         [] { return X11KeySynthesizer::isAvailable(); })),
      keySynthesizer_(std::make_unique<X11KeySynthesizer>(std::move(terminalClasses))),
      pasteboard_(std::make_unique<X11Pasteboard>()), workspace_(std::make_unique<X11Workspace>()),
      hotkeys_(std::make_unique<X11HotkeyBackend>()), cursor_(std::make_unique<X11CursorControl>()),
      accessibilityStatus_(
          std::make_unique<AtspiAccessibilityStatus>(X11KeySynthesizer::hasXTest())),
      overlays_(std::make_unique<OverlaySurfacesUnavailable>())
{
    // The terminal check asks the accessibility bus for the focused element's role.
    keySynthesizer_->setAccessibility(accessibility_.get());
}

X11Platform::~X11Platform() = default;

QString X11Platform::name() const
{
    return QStringLiteral("X11");
}

QList<Platform::Capability> X11Platform::capabilities()
{
    const bool xtest = X11KeySynthesizer::isAvailable();
    return {
        {QStringLiteral("Keys"), xtest,
         xtest ? QStringLiteral("XTEST")
               : QStringLiteral("the X server has no XTEST extension: enable it in its "
                                "configuration")},
        {QStringLiteral("Clipboard"), true, QStringLiteral("X11 selections")},
    };
}

KeySynthesizer& X11Platform::keySynthesizer()
{
    return *keySynthesizer_;
}

Pasteboard& X11Platform::pasteboard()
{
    return *pasteboard_;
}

Workspace& X11Platform::workspace()
{
    return *workspace_;
}

AccessibilityBridge& X11Platform::accessibility()
{
    return *accessibility_;
}

AccessibilityStatus& X11Platform::accessibilityStatus()
{
    return *accessibilityStatus_;
}

HotkeyBackend& X11Platform::hotkeys()
{
    return *hotkeys_;
}

CursorControl& X11Platform::cursor()
{
    return *cursor_;
}

OverlaySurfaces& X11Platform::overlays()
{
    return *overlays_;
}
