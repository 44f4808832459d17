#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>

class Platform;
class QSystemTrayIcon;

// Picks the platform implementations for the session this process runs in, before the
// application object exists (the choice decides Qt's platform plugin), and makes them once it
// does.
class PlatformFactory final {
public:
    enum class Kind { x11, wayland };

    struct Choice {
        Kind kind = Kind::x11;
        // Qt's platform plugin for that kind ("xcb", "wayland").
        QByteArray qtPlatform;
        // Why, for the log: the session seen and what was chosen for it.
        QString reason;
    };

    // From the session's environment: a Wayland compositor to talk to (WAYLAND_DISPLAY, unless
    // XDG_SESSION_TYPE says the session is X11 and the compositor a nested one) gives the
    // Wayland implementations, anything else X11's. QUILLFEN_PLATFORM=x11|wayland overrides.
    static Choice choose(const QProcessEnvironment& environment);

    // What the implementations need from the application: the tray icon for notification
    // balloons, the user's extra terminal classes.
    struct Needs {
        QSystemTrayIcon* trayIcon = nullptr;
        std::function<QString()> terminalClasses;
    };
    static std::unique_ptr<Platform> create(Kind kind, const Needs& needs);
};
