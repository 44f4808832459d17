#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <list>
#include <optional>

struct org_kde_plasma_window;
struct org_kde_plasma_window_management;
struct wl_registry;
class WaylandConnection;

// The windows KWin lists for its task managers (the org_kde_plasma_window_management protocol):
// which one is active, where it is and whose it is. KWin offers the protocol only to programs
// whose installed .desktop file names it in X-KDE-Wayland-Interfaces; other compositors have no
// such list. Kept up to date from the compositor's events on a wl_display connection of its own,
// so answers need no round trip. Main thread only.
class PlasmaWindowTracker final : public QObject {
    Q_OBJECT

public:
    struct ActiveWindow {
        QRect geometry;               // the frame on screen, KWin's title bar and borders included
        qint64 processIdentifier = 0; // 0: unknown
    };

    // Connects to the compositor named by `socketName`, or by WAYLAND_DISPLAY when it is empty.
    explicit PlasmaWindowTracker(const QString& socketName = {}, QObject* parent = nullptr);
    // On a connection the caller keeps (and keeps alive longer than this).
    explicit PlasmaWindowTracker(WaylandConnection& connection, QObject* parent = nullptr);
    ~PlasmaWindowTracker() override;

    // True when the compositor lists its windows to this process.
    bool available() const;
    // The window that has the keyboard focus, absent when none does or its place is not known
    // yet.
    std::optional<ActiveWindow> activeWindow() const;

    // The oldest version whose windows tell their place and arrive with a uuid.
    static constexpr uint32_t minimumVersion = 13;

private:
    struct Window {
        PlasmaWindowTracker* tracker = nullptr;
        org_kde_plasma_window* window = nullptr;
        QRect geometry;
        uint32_t state = 0;
        qint64 processIdentifier = 0;
    };

    void addWindow(const char* uuid);
    void removeWindow(org_kde_plasma_window* window);
    static Window* windowOf(void* data) { return static_cast<Window*>(data); }

    void setUp();

    WaylandConnection* m_connection = nullptr;
    bool m_ownsConnection = false;
    wl_registry* m_registry = nullptr;
    org_kde_plasma_window_management* m_management = nullptr;
    std::list<Window> m_windows; // stable addresses: each is its proxy's listener data
};
