#pragma once

#include "platform/OverlaySurfaces.h"

#include <QObject>
#include <QString>

#include <list>

struct wl_compositor;
struct wl_output;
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
    // On a connection the caller keeps (and keeps alive longer than this).
    explicit WaylandLayerOverlays(WaylandConnection& connection, QObject* parent = nullptr);
    ~WaylandLayerOverlays() override;

    bool available() override;
    std::unique_ptr<OverlaySurface> create() override;

private:
    struct Output {
        uint32_t global = 0;
        wl_output* output = nullptr;
        QString name; // as QScreen::name() gives it
    };

    void addOutput(wl_registry* registry, uint32_t global, uint32_t version);
    // The output of the screen named so, null when unknown (the compositor then picks one).
    wl_output* outputNamed(const QString& name) const;

    void setUp();

    WaylandConnection* m_connection = nullptr;
    bool m_ownsConnection = false;
    wl_registry* m_registry = nullptr;
    wl_compositor* m_compositor = nullptr;
    wl_shm* m_shm = nullptr;
    zwlr_layer_shell_v1* m_layerShell = nullptr;
    std::list<Output> m_outputs;
};
