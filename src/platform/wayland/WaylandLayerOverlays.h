#pragma once

#include "platform/OverlaySurfaces.h"

#include <QObject>
#include <QString>

struct wl_compositor;
struct wl_registry;
struct wl_shm;
struct zwlr_layer_shell_v1;
class WaylandConnection;

// Overlay surfaces on the compositor's overlay layer (the layer-shell protocol, which KWin and
// the wlroots compositors offer), on a wl_display connection of their own: such a surface is no
// window, so the compositor neither focuses nor lists it. Unavailable without the protocol.
class WaylandLayerOverlays final : public QObject, public OverlaySurfaces {
    Q_OBJECT

public:
    // Connects to the compositor named by `socketName`, or by WAYLAND_DISPLAY when it is empty.
    explicit WaylandLayerOverlays(const QString& socketName = {}, QObject* parent = nullptr);
    ~WaylandLayerOverlays() override;

    bool available() override;
    std::unique_ptr<OverlaySurface> create() override;

private:
    WaylandConnection* m_connection = nullptr;
    wl_registry* m_registry = nullptr;
    wl_compositor* m_compositor = nullptr;
    wl_shm* m_shm = nullptr;
    zwlr_layer_shell_v1* m_layerShell = nullptr;
};
