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
    : QObject(parent), m_connection(new WaylandConnection(socketName, this)), m_ownsConnection(true)
{
    setUp();
}

WaylandLayerOverlays::WaylandLayerOverlays(WaylandConnection& connection, QObject* parent)
    : QObject(parent), m_connection(&connection)
{
    setUp();
}

void WaylandLayerOverlays::setUp()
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
            else if (std::strcmp(interface, wl_output_interface.name) == 0)
                self->addOutput(registry, name, version);
            else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 &&
                     !self->m_layerShell)
                self->m_layerShell = static_cast<zwlr_layer_shell_v1*>(
                    wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
        },
        [](void* data, wl_registry*, uint32_t name) {
            auto* self = static_cast<WaylandLayerOverlays*>(data);
            self->m_outputs.remove_if([name](const Output& output) {
                if (output.global != name)
                    return false;
                wl_output_destroy(output.output);
                return true;
            });
        },
    };
    m_registry = wl_display_get_registry(m_connection->display());
    wl_registry_add_listener(m_registry, &listener, this);
    // The globals, then what the outputs tell about themselves once bound (their names).
    if (m_connection->roundtrip(setupTimeoutMs) && !m_outputs.empty())
        m_connection->roundtrip(setupTimeoutMs);
    if (!m_layerShell)
        qCInfo(lcWayland).noquote()
            << "ℹ️ The compositor offers no layer-shell protocol: no spinner and no dictation "
               "pill";
}

WaylandLayerOverlays::~WaylandLayerOverlays()
{
    for (const Output& output : m_outputs)
        wl_output_destroy(output.output);
    if (m_layerShell) {
        // The destroy request exists from version 3; sent to the version-1 object we bind, it is
        // a protocol error that ends the connection (shared with the keys and the clipboard,
        // which still have things to say at exit). Before it, only our side goes.
        if (zwlr_layer_shell_v1_get_version(m_layerShell) >= 3)
            zwlr_layer_shell_v1_destroy(m_layerShell);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_layerShell));
    }
    if (m_shm)
        wl_shm_destroy(m_shm);
    if (m_compositor)
        wl_compositor_destroy(m_compositor);
    if (m_registry)
        wl_registry_destroy(m_registry);
    m_connection->flush();
    if (m_ownsConnection)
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
    return std::make_unique<WaylandLayerOverlay>(
        *m_connection, m_compositor, m_shm, m_layerShell,
        [this](const QString& name) { return outputNamed(name); });
}

void WaylandLayerOverlays::addOutput(wl_registry* registry, uint32_t global, uint32_t version)
{
    // Only version 4 tells the output's name, which is how a screen is found again.
    if (version < 4)
        return;
    static const wl_output_listener listener = {
        [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
           int32_t) {},
        [](void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {},
        [](void*, wl_output*) {},
        [](void*, wl_output*, int32_t) {},
        [](void* data, wl_output*, const char* name) {
            static_cast<Output*>(data)->name = QString::fromUtf8(name);
        },
        [](void*, wl_output*, const char*) {},
    };
    Output& output = m_outputs.emplace_back();
    output.global = global;
    output.output =
        static_cast<wl_output*>(wl_registry_bind(registry, global, &wl_output_interface, 4));
    wl_output_add_listener(output.output, &listener, &output);
}

wl_output* WaylandLayerOverlays::outputNamed(const QString& name) const
{
    for (const Output& output : m_outputs) {
        if (!name.isEmpty() && output.name == name)
            return output.output;
    }
    return nullptr;
}
