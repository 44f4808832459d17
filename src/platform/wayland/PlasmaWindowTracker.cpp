#include "platform/wayland/PlasmaWindowTracker.h"

#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandLog.h"

#include "plasma-window-management-client-protocol.h"
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int setupTimeoutMs = 2000;
// Every event of a window up to this version has a handler below.
constexpr uint32_t highestVersion = 16;

template <typename... Args> void ignore(void*, org_kde_plasma_window*, Args...) {}

} // namespace

PlasmaWindowTracker::PlasmaWindowTracker(const QString& socketName, QObject* parent)
    : QObject(parent), m_connection(new WaylandConnection(socketName, this)), m_ownsConnection(true)
{
    setUp();
}

PlasmaWindowTracker::PlasmaWindowTracker(WaylandConnection& connection, QObject* parent)
    : QObject(parent), m_connection(&connection)
{
    setUp();
}

void PlasmaWindowTracker::setUp()
{
    if (!m_connection->isConnected())
        return;
    static const wl_registry_listener registryListener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface,
           uint32_t version) {
            auto* self = static_cast<PlasmaWindowTracker*>(data);
            if (std::strcmp(interface, org_kde_plasma_window_management_interface.name) != 0 ||
                self->m_management || version < minimumVersion)
                return;
            self->m_management = static_cast<org_kde_plasma_window_management*>(
                wl_registry_bind(registry, name, &org_kde_plasma_window_management_interface,
                                 std::min(version, highestVersion)));
            static const org_kde_plasma_window_management_listener managementListener = {
                .show_desktop_changed = [](void*, org_kde_plasma_window_management*, uint32_t) {},
                .window = [](void*, org_kde_plasma_window_management*, uint32_t) {},
                .stacking_order_changed = [](void*, org_kde_plasma_window_management*,
                                             wl_array*) {},
                .stacking_order_uuid_changed = [](void*, org_kde_plasma_window_management*,
                                                  const char*) {},
                .window_with_uuid =
                    [](void* data, org_kde_plasma_window_management*, uint32_t, const char* uuid) {
                        static_cast<PlasmaWindowTracker*>(data)->addWindow(uuid);
                    },
            };
            org_kde_plasma_window_management_add_listener(self->m_management, &managementListener,
                                                          self);
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    m_registry = wl_display_get_registry(m_connection->display());
    wl_registry_add_listener(m_registry, &registryListener, this);
    // The global, then the list of windows (their state follows as events, as do later
    // changes).
    if (m_connection->roundtrip(setupTimeoutMs) && m_management)
        m_connection->roundtrip(setupTimeoutMs);
    if (!m_management)
        qCInfo(lcWayland).noquote()
            << "ℹ️ The compositor does not list its windows to us: the spinner goes to the "
               "middle of the screen";
}

PlasmaWindowTracker::~PlasmaWindowTracker()
{
    for (const Window& window : m_windows)
        org_kde_plasma_window_destroy(window.window);
    if (m_management)
        org_kde_plasma_window_management_destroy(m_management);
    if (m_registry)
        wl_registry_destroy(m_registry);
    m_connection->flush();
    if (m_ownsConnection)
        delete m_connection; // after every proxy made on it
}

bool PlasmaWindowTracker::available() const
{
    return m_connection->isConnected() && m_management;
}

std::optional<PlasmaWindowTracker::ActiveWindow> PlasmaWindowTracker::activeWindow() const
{
    if (!available())
        return std::nullopt;
    const auto active = std::find_if(m_windows.begin(), m_windows.end(), [](const Window& window) {
        return (window.state & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0;
    });
    if (active == m_windows.end() || active->geometry.isEmpty())
        return std::nullopt;
    return ActiveWindow{active->geometry, active->processIdentifier};
}

void PlasmaWindowTracker::addWindow(const char* uuid)
{
    static const org_kde_plasma_window_listener windowListener = {
        .title_changed = ignore<const char*>,
        .app_id_changed = ignore<const char*>,
        .state_changed = [](void* data, org_kde_plasma_window*,
                            uint32_t flags) { windowOf(data)->state = flags; },
        .virtual_desktop_changed = ignore<int32_t>,
        .themed_icon_name_changed = ignore<const char*>,
        .unmapped =
            [](void* data, org_kde_plasma_window* window) {
                windowOf(data)->tracker->removeWindow(window);
            },
        .initial_state = ignore<>,
        .parent_window = ignore<org_kde_plasma_window*>,
        .geometry =
            [](void* data, org_kde_plasma_window*, int32_t x, int32_t y, uint32_t width,
               uint32_t height) {
                windowOf(data)->geometry = QRect(x, y, int(width), int(height));
            },
        .icon_changed = ignore<>,
        .pid_changed = [](void* data, org_kde_plasma_window*,
                          uint32_t pid) { windowOf(data)->processIdentifier = pid; },
        .virtual_desktop_entered = ignore<const char*>,
        .virtual_desktop_left = ignore<const char*>,
        .application_menu = ignore<const char*, const char*>,
        .activity_entered = ignore<const char*>,
        .activity_left = ignore<const char*>,
        .resource_name_changed = ignore<const char*>,
    };
    Window& added = m_windows.emplace_back();
    added.tracker = this;
    added.window = org_kde_plasma_window_management_get_window_by_uuid(m_management, uuid);
    org_kde_plasma_window_add_listener(added.window, &windowListener, &added);
    m_connection->flush();
}

void PlasmaWindowTracker::removeWindow(org_kde_plasma_window* window)
{
    m_windows.remove_if([window](const Window& known) {
        if (known.window != window)
            return false;
        org_kde_plasma_window_destroy(window);
        return true;
    });
}
