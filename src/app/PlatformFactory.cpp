#include "app/PlatformFactory.h"

#include "platform/wayland/WaylandPlatform.h"
#include "platform/x11/X11Platform.h"

PlatformFactory::Choice PlatformFactory::choose(const QProcessEnvironment& environment)
{
    const auto x11 = [](const QString& reason) {
        return Choice{Kind::x11, QByteArrayLiteral("xcb"), reason};
    };
    const auto wayland = [](const QString& reason) {
        return Choice{Kind::wayland, QByteArrayLiteral("wayland"), reason};
    };

    const QString sessionType = environment.value(QStringLiteral("XDG_SESSION_TYPE"));
    const bool hasWayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    const bool hasX11 = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    const QString session = sessionType == QLatin1String("wayland") ||
                                    (hasWayland && sessionType != QLatin1String("x11"))
                                ? QStringLiteral("Wayland session")
                            : sessionType == QLatin1String("x11") || hasX11
                                ? QStringLiteral("X11 session")
                                : QStringLiteral("session of unknown type");

    const QString forced = environment.value(QStringLiteral("QUILLFEN_PLATFORM")).toLower();
    if (forced == QLatin1String("x11"))
        return x11(session + QStringLiteral(": X11 (QUILLFEN_PLATFORM)"));
    if (forced == QLatin1String("wayland"))
        return wayland(session + QStringLiteral(": Wayland (QUILLFEN_PLATFORM)"));
    const QString ignored =
        forced.isEmpty() ? QString()
                         : QStringLiteral(" (QUILLFEN_PLATFORM=%1 is neither x11 nor wayland)")
                               .arg(environment.value(QStringLiteral("QUILLFEN_PLATFORM")));

    if (hasWayland && sessionType != QLatin1String("x11"))
        return wayland(session + QStringLiteral(": Wayland") + ignored);
    if (hasX11) {
        return x11(session +
                   (session.startsWith(QLatin1String("Wayland"))
                        ? QStringLiteral(": X11 through XWayland")
                        : QStringLiteral(": X11")) +
                   ignored);
    }
    return x11(session + QStringLiteral(" without a display: X11 (will not start)") + ignored);
}

std::unique_ptr<Platform> PlatformFactory::create(Kind kind, const Needs& needs)
{
    switch (kind) {
    case Kind::wayland:
        return std::make_unique<WaylandPlatform>(*needs.trayIcon, needs.terminalClasses);
    case Kind::x11:
        break;
    }
    return std::make_unique<X11Platform>(*needs.trayIcon, needs.terminalClasses);
}
