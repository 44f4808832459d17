#include "platform/wayland/WaylandLayerOverlays.h"

#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandLayerOverlay.h"
#include "platform/wayland/WaylandLog.h"

#include <wayland-client.h>
// The generated header names a parameter `namespace`, which C++ reserves.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

#include <algorithm>
#include <cstring>

namespace {
constexpr int setupTimeoutMs = 2000;
}

WaylandLayerOverlays::WaylandLayerOverlays(const QString& socketName, QObject* parent)
    : QObject(parent), m_connection(new WaylandConnection(socketName, this))
{
    if (!m_connection->isConnected())
        return;
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface,
           uint32_t version) {
            auto* self = static_cast<WaylandLayerOverlays*>(data);
            if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !self->m_compositor)
                self->m_compositor = static_cast<wl_compositor*>(wl_registry_bind(
                    registry, name, &wl_compositor_interface, std::min<uint32_t>(version, 4)));
            else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !self->m_shm)
                self->m_shm =
                    static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
            else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 &&
                     !self->m_layerShell)
                self->m_layerShell = static_cast<zwlr_layer_shell_v1*>(
                    wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    m_registry = wl_display_get_registry(m_connection->display());
    wl_registry_add_listener(m_registry, &listener, this);
    m_connection->roundtrip(setupTimeoutMs);
    if (!m_layerShell)
        qCInfo(lcWayland).noquote()
            << "ℹ️ The compositor offers no layer-shell protocol: no spinner and no dictation "
               "pill";
}

WaylandLayerOverlays::~WaylandLayerOverlays()
{
    if (m_layerShell)
        zwlr_layer_shell_v1_destroy(m_layerShell);
    if (m_shm)
        wl_shm_destroy(m_shm);
    if (m_compositor)
        wl_compositor_destroy(m_compositor);
    if (m_registry)
        wl_registry_destroy(m_registry);
    m_connection->flush();
    delete m_connection; // after every proxy made on it
}

bool WaylandLayerOverlays::available()
{
    return m_connection->isConnected() && m_compositor && m_shm && m_layerShell;
}

std::unique_ptr<OverlaySurface> WaylandLayerOverlays::create()
{
    if (!available())
        return nullptr;
    return std::make_unique<WaylandLayerOverlay>(*m_connection, m_compositor, m_shm, m_layerShell);
}
