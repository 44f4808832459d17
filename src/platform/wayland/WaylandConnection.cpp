#include "platform/wayland/WaylandConnection.h"

#include "platform/wayland/WaylandLog.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <poll.h>

WaylandConnection::WaylandConnection(const QString& socketName, QObject* parent) : QObject(parent)
{
    const QByteArray name =
        socketName.isEmpty() ? qgetenv("WAYLAND_DISPLAY") : socketName.toLocal8Bit();
    if (name.isEmpty())
        return;
    m_display = wl_display_connect(name.constData());
    if (!m_display) {
        qCInfo(lcWayland).noquote()
            << "ℹ️ No Wayland compositor at" << QString::fromLocal8Bit(name) << ":"
            << QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    const int fd = wl_display_get_fd(m_display);
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &WaylandConnection::readEvents);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &WaylandConnection::flush);
}

WaylandConnection::~WaylandConnection()
{
    for (PendingSync& pending : m_syncs)
        wl_callback_destroy(pending.callback);
    m_syncs.clear();
    delete m_readNotifier;
    delete m_writeNotifier;
    if (m_display)
        wl_display_disconnect(m_display);
}

bool WaylandConnection::checkError()
{
    if (m_failed)
        return false;
    if (wl_display_get_error(m_display) == 0)
        return true;
    fail();
    return false;
}

void WaylandConnection::fail()
{
    if (m_failed)
        return;
    m_failed = true;
    const int error = wl_display_get_error(m_display);
    qCWarning(lcWayland).noquote() << "⚠️ The connection to the Wayland compositor failed:"
                                   << QString::fromLocal8Bit(std::strerror(error));
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    emit lost();
}

void WaylandConnection::flush()
{
    if (!isConnected())
        return;
    if (wl_display_flush(m_display) >= 0) {
        m_writeNotifier->setEnabled(false);
        return;
    }
    if (errno == EAGAIN) {
        m_writeNotifier->setEnabled(true); // the rest goes when the socket takes it
        return;
    }
    if (checkError())
        fail(); // a write error the display did not record
}

void WaylandConnection::readEvents()
{
    if (!isConnected())
        return;
    // Events already queued are dispatched before the socket is read again.
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0) {
            fail();
            return;
        }
    }
    // The socket is read without waiting: the notifier said there is something to read.
    if (wl_display_read_events(m_display) < 0 && !checkError())
        return;
    if (wl_display_dispatch_pending(m_display) < 0) {
        fail();
        return;
    }
    flush(); // the handlers may have made requests
}

void WaylandConnection::syncDone(void* data, wl_callback* callback, uint32_t)
{
    auto* pending = static_cast<PendingSync*>(data);
    WaylandConnection* self = pending->connection;
    std::function<void()> done = std::move(pending->done);
    wl_callback_destroy(callback);
    self->m_syncs.remove_if([pending](const PendingSync& p) { return &p == pending; });
    if (done)
        done();
}

void WaylandConnection::sync(std::function<void()> done)
{
    if (!isConnected())
        return;
    static const wl_callback_listener listener = {&WaylandConnection::syncDone};
    wl_callback* callback = wl_display_sync(m_display);
    PendingSync& pending = m_syncs.emplace_back(PendingSync{this, callback, std::move(done)});
    wl_callback_add_listener(callback, &listener, &pending);
    flush();
}

bool WaylandConnection::roundtrip(int timeoutMs)
{
    if (!isConnected())
        return false;
    bool done = false;
    sync([&done] { done = true; });
    wl_callback* const callback = m_syncs.back().callback;
    const QDeadlineTimer deadline(timeoutMs);
    const int fd = wl_display_get_fd(m_display);
    while (!done && isConnected()) {
        while (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0) {
                fail();
                return false;
            }
        }
        if (done) {
            wl_display_cancel_read(m_display);
            break;
        }
        if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(m_display);
            fail();
            return false;
        }
        pollfd poller{fd, POLLIN, 0};
        const int remaining = int(deadline.remainingTime());
        if (remaining <= 0 || ::poll(&poller, 1, remaining) <= 0) {
            wl_display_cancel_read(m_display);
            break;
        }
        if (wl_display_read_events(m_display) < 0 && !checkError())
            return false;
        if (wl_display_dispatch_pending(m_display) < 0) {
            fail();
            return false;
        }
    }
    if (!done) {
        // The callback must not call into this frame once it has returned.
        for (PendingSync& pending : m_syncs) {
            if (pending.callback == callback)
                pending.done = nullptr;
        }
        if (isConnected())
            qCWarning(lcWayland).noquote()
                << "⚠️ The Wayland compositor did not answer within" << timeoutMs << "ms";
    }
    return done;
}
