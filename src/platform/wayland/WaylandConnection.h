#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <list>

struct wl_callback;
struct wl_display;
class QSocketNotifier;

// A wl_display connection of our own, separate from Qt's (a background client has no window and
// needs none), driven by Qt's event loop: a socket notifier reads and dispatches the compositor's
// events as they come, and requests are flushed without blocking (what the socket cannot take
// now goes when it becomes writable). Every call is made on the main thread.
class WaylandConnection final : public QObject {
    Q_OBJECT

public:
    // Connects to the compositor named by `socketName`, or by WAYLAND_DISPLAY when it is empty;
    // without either there is no connection (an X11 session).
    explicit WaylandConnection(const QString& socketName = {}, QObject* parent = nullptr);
    ~WaylandConnection() override;

    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    bool isConnected() const { return m_display && !m_failed; }
    wl_display* display() const { return m_display; }

    // Sends the queued requests.
    void flush();
    // Waits, dispatching, until the compositor has handled every request sent so far; at most
    // timeoutMs. Only for setting up (binding globals): it blocks on the compositor, never on
    // another client. False when the bound passed or the connection failed.
    bool roundtrip(int timeoutMs);
    // Calls done once the compositor has handled every request sent so far (and every event it
    // sent meanwhile has been dispatched). Not called when the connection fails or goes away.
    void sync(std::function<void()> done);

signals:
    // The connection failed (the compositor went away or reported a protocol error); nothing more
    // will be dispatched.
    void lost();

private:
    struct PendingSync {
        WaylandConnection* connection;
        wl_callback* callback;
        std::function<void()> done;
    };

    void readEvents();
    bool checkError();
    void fail();
    static void syncDone(void* data, wl_callback* callback, uint32_t);

    wl_display* m_display = nullptr;
    bool m_failed = false;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    std::list<PendingSync> m_syncs;
};
