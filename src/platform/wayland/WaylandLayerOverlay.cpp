#include "platform/wayland/WaylandLayerOverlay.h"

#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandLog.h"

#include <QGuiApplication>
#include <QScreen>

#include <wayland-client.h>
// The generated header names a parameter `namespace`, which C++ reserves.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {
// The frame's device pixel ratio as a whole buffer scale, which its size must be a multiple of.
int bufferScale(const QImage& frame)
{
    int scale = std::max(1, qRound(frame.devicePixelRatio()));
    while (scale > 1 && (frame.width() % scale || frame.height() % scale))
        --scale;
    return scale;
}
} // namespace

WaylandLayerOverlay::WaylandLayerOverlay(WaylandConnection& connection, wl_compositor* compositor,
                                         wl_shm* shm, zwlr_layer_shell_v1* layerShell,
                                         OutputNamed outputNamed)
    : m_connection(connection), m_compositor(compositor), m_shm(shm), m_layerShell(layerShell),
      m_outputNamed(std::move(outputNamed))
{
    for (Buffer& buffer : m_buffers)
        buffer.owner = this;
}

WaylandLayerOverlay::~WaylandLayerOverlay()
{
    destroySurface();
    m_connection.flush();
}

void WaylandLayerOverlay::showFrame(const QImage& frame, QPoint position)
{
    if (frame.isNull())
        return;
    m_pending = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_position = position;
    m_shown = true;
    const QScreen* under = screen();
    const QString screenName = under ? under->name() : QString();
    if (m_surface && screenName != m_screenName)
        destroySurface(); // a layer surface stays on its output: a new one for the new screen
    if (!m_surface)
        createSurface(); // the frame goes once the compositor has configured the surface
    else
        present();
}

void WaylandLayerOverlay::move(QPoint position)
{
    if (position == m_position)
        return;
    const QImage current = m_pending.isNull() ? m_current : m_pending;
    m_position = position;
    const QScreen* under = screen();
    if (m_shown && !current.isNull() && (under ? under->name() : QString()) != m_screenName) {
        showFrame(current, position); // onto the other screen's output
        return;
    }
    if (!m_surface || !m_configured)
        return;
    applyPlacement();
    wl_surface_commit(m_surface);
    m_connection.flush();
}

void WaylandLayerOverlay::hide()
{
    m_shown = false;
    m_pending = QImage();
    m_current = QImage();
    destroySurface();
    m_connection.flush();
}

void WaylandLayerOverlay::createSurface()
{
    static const zwlr_layer_surface_v1_listener listener = {
        [](void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t, uint32_t) {
            auto* self = static_cast<WaylandLayerOverlay*>(data);
            zwlr_layer_surface_v1_ack_configure(surface, serial);
            self->m_configured = true;
            self->present();
        },
        [](void* data, zwlr_layer_surface_v1*) {
            // The compositor took the surface away (its output went): a new one comes with the
            // next frame.
            auto* self = static_cast<WaylandLayerOverlay*>(data);
            self->destroySurface();
        },
    };
    m_surface = wl_compositor_create_surface(m_compositor);
    // Clicks and the pointer go to whatever lies beneath.
    wl_region* nothing = wl_compositor_create_region(m_compositor);
    wl_surface_set_input_region(m_surface, nothing);
    wl_region_destroy(nothing);
    const QScreen* under = screen();
    m_screenName = under ? under->name() : QString();
    wl_output* output = m_outputNamed ? m_outputNamed(m_screenName) : nullptr;
    m_layerSurface = zwlr_layer_shell_v1_get_layer_surface(
        m_layerShell, m_surface, output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "quillfen-overlay");
    zwlr_layer_surface_v1_add_listener(m_layerSurface, &listener, this);
    zwlr_layer_surface_v1_set_anchor(m_layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_keyboard_interactivity(m_layerSurface, 0);
    // Placed from the output's edge, whatever panels reserve, and reserving nothing itself.
    zwlr_layer_surface_v1_set_exclusive_zone(m_layerSurface, -1);
    m_size = QSize();
    applyPlacement();
    m_configured = false;
    wl_surface_commit(m_surface); // no buffer before the first configure
    m_connection.flush();
}

void WaylandLayerOverlay::destroySurface()
{
    if (m_layerSurface)
        zwlr_layer_surface_v1_destroy(m_layerSurface);
    if (m_surface)
        wl_surface_destroy(m_surface);
    m_layerSurface = nullptr;
    m_surface = nullptr;
    m_configured = false;
    // Buffers of a surface that is gone are not ours to wait for: the compositor need not give
    // them back.
    for (Buffer& buffer : m_buffers)
        freeBufferStorage(buffer);
}

void WaylandLayerOverlay::applyPlacement()
{
    // Margins count from the corner of the surface's output.
    const QScreen* under = screen();
    const QPoint origin = under ? under->geometry().topLeft() : QPoint();
    const QPoint margin = m_position - origin;
    zwlr_layer_surface_v1_set_margin(m_layerSurface, std::max(0, margin.y()), 0, 0,
                                     std::max(0, margin.x()));
    if (!m_pending.isNull()) {
        const int scale = bufferScale(m_pending);
        const QSize size(m_pending.width() / scale, m_pending.height() / scale);
        if (size != m_size) {
            zwlr_layer_surface_v1_set_size(m_layerSurface, uint32_t(size.width()),
                                           uint32_t(size.height()));
            m_size = size;
        }
    }
}

const QScreen* WaylandLayerOverlay::screen() const
{
    if (const QScreen* under = QGuiApplication::screenAt(m_position))
        return under;
    return QGuiApplication::primaryScreen();
}

void WaylandLayerOverlay::present()
{
    if (!m_surface || !m_configured || m_pending.isNull())
        return;
    Buffer* buffer = freeBuffer(m_pending.size());
    if (!buffer)
        return; // the frame waits for a buffer to come back
    const int stride = m_pending.width() * 4;
    for (int y = 0; y < m_pending.height(); ++y)
        std::memcpy(buffer->data + size_t(y) * size_t(stride), m_pending.constScanLine(y),
                    size_t(stride));
    applyPlacement();
    wl_surface_set_buffer_scale(m_surface, bufferScale(m_pending));
    wl_surface_attach(m_surface, buffer->buffer, 0, 0);
    wl_surface_damage(m_surface, 0, 0, m_size.width(), m_size.height());
    wl_surface_commit(m_surface);
    buffer->busy = true;
    m_current = std::exchange(m_pending, QImage());
    m_connection.flush();
}

WaylandLayerOverlay::Buffer* WaylandLayerOverlay::freeBuffer(QSize pixels)
{
    for (Buffer& buffer : m_buffers) {
        if (!buffer.busy && buffer.buffer && buffer.pixels == pixels)
            return &buffer;
    }
    for (Buffer& buffer : m_buffers) {
        if (buffer.busy)
            continue;
        freeBufferStorage(buffer);
        const int stride = pixels.width() * 4;
        const size_t bytes = size_t(stride) * size_t(pixels.height());
        const int fd = memfd_create("quillfen-overlay", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0 || ftruncate(fd, off_t(bytes)) < 0) {
            qCWarning(lcWayland).noquote() << "⚠️ No memory for an overlay frame:"
                                           << QString::fromLocal8Bit(std::strerror(errno));
            if (fd >= 0)
                close(fd);
            return nullptr;
        }
        void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        wl_shm_pool* pool = wl_shm_create_pool(m_shm, fd, int32_t(bytes));
        buffer.buffer = wl_shm_pool_create_buffer(pool, 0, pixels.width(), pixels.height(), stride,
                                                  WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        static const wl_buffer_listener listener = {
            [](void* data, wl_buffer*) {
                auto* released = static_cast<Buffer*>(data);
                released->owner->release(*released);
            },
        };
        wl_buffer_add_listener(buffer.buffer, &listener, &buffer);
        buffer.data = static_cast<uchar*>(data);
        buffer.bytes = bytes;
        buffer.pixels = pixels;
        return &buffer;
    }
    return nullptr;
}

void WaylandLayerOverlay::release(Buffer& buffer)
{
    buffer.busy = false;
    present(); // a frame that waited for it
}

void WaylandLayerOverlay::freeBufferStorage(Buffer& buffer)
{
    if (buffer.buffer)
        wl_buffer_destroy(buffer.buffer);
    if (buffer.data)
        munmap(buffer.data, buffer.bytes);
    buffer.buffer = nullptr;
    buffer.data = nullptr;
    buffer.bytes = 0;
    buffer.pixels = QSize();
    buffer.busy = false;
}
