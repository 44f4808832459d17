#pragma once

#include "platform/OverlaySurface.h"

#include <QImage>
#include <QPoint>
#include <QSize>

#include <array>
#include <functional>

struct wl_buffer;
struct wl_compositor;
struct wl_output;
struct wl_shm;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
class QScreen;
class WaylandConnection;

// One picture on the overlay layer: a layer surface anchored to the top left corner of the output
// with margins for its position, no keyboard interactivity and an empty input region. Frames are
// copied into two shared-memory buffers in turn; a buffer the compositor still reads is never
// written (a frame that finds both in use waits for the first one back, newer frames replacing
// it). It goes on the output of the screen its position is on, and to another output with it.
// Made by WaylandLayerOverlays, whose connection it uses.
class WaylandLayerOverlay final : public OverlaySurface {
public:
    // The output of a screen by its name; null when unknown (the compositor picks one).
    using OutputNamed = std::function<wl_output*(const QString& screenName)>;

    WaylandLayerOverlay(WaylandConnection& connection, wl_compositor* compositor, wl_shm* shm,
                        zwlr_layer_shell_v1* layerShell, OutputNamed outputNamed);
    ~WaylandLayerOverlay() override;

    void showFrame(const QImage& frame, QPoint position) override;
    void move(QPoint position) override;
    void hide() override;
    bool isShown() const override { return m_shown; }

private:
    struct Buffer {
        WaylandLayerOverlay* owner = nullptr;
        wl_buffer* buffer = nullptr;
        uchar* data = nullptr;
        size_t bytes = 0;
        QSize pixels;
        bool busy = false;
    };

    void createSurface();
    void destroySurface();
    void applyPlacement();
    // The screen under the position: the origin of the margins and the output's name.
    const QScreen* screen() const;
    // Attaches the pending frame when the surface is configured and a buffer is free.
    void present();
    Buffer* freeBuffer(QSize pixels);
    void release(Buffer& buffer);
    static void freeBufferStorage(Buffer& buffer);

    WaylandConnection& m_connection;
    wl_compositor* m_compositor;
    wl_shm* m_shm;
    zwlr_layer_shell_v1* m_layerShell;
    OutputNamed m_outputNamed;
    QString m_screenName; // of the screen the surface was made for
    wl_surface* m_surface = nullptr;
    zwlr_layer_surface_v1* m_layerSurface = nullptr;
    bool m_configured = false;
    bool m_shown = false;
    QImage m_pending; // the newest frame not yet attached
    QImage m_current; // the frame attached last
    QPoint m_position;
    QSize m_size; // in logical pixels, as the layer surface was last told
    std::array<Buffer, 2> m_buffers;
};
