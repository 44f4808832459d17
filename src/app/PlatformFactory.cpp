#include "app/PlatformFactory.h"

#include "platform/x11/X11Platform.h"

PlatformFactory::Choice PlatformFactory::choose(const QProcessEnvironment& environment)
{
    const bool wayland =
        environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland") ||
        !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    Choice choice;
    choice.kind = Kind::x11;
    choice.qtPlatform = QByteArrayLiteral("xcb");
    if (!wayland) {
        choice.reason = QStringLiteral("X11 session: X11");
    } else if (!environment.value(QStringLiteral("DISPLAY")).isEmpty()) {
        // Global shortcuts, key synthesis and the clipboard protocol used here are X11's.
        choice.reason = QStringLiteral("Wayland session: X11 through XWayland");
    } else {
        choice.reason = QStringLiteral("Wayland session without XWayland: X11 (will not start)");
    }
    return choice;
}

std::unique_ptr<Platform> PlatformFactory::create(Kind kind, const Needs& needs)
{
    switch (kind) {
    case Kind::x11:
        break;
    }
    return std::make_unique<X11Platform>(*needs.trayIcon, needs.terminalClasses);
}
