#pragma once

#include "platform/Workspace.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>

#include <xcb/xcb.h>

class QTimer;

// The frontmost application as the window manager sees it (EWMH): the active window, its
// WM_CLASS as app id, its _NET_WM_PID; activation through a _NET_ACTIVE_WINDOW request, confirmed
// by the window manager's change of _NET_ACTIVE_WINDOW on the root window.
class X11Workspace final : public QObject, public Workspace, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11Workspace(QObject* parent = nullptr);
    ~X11Workspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    bool isOwnApplicationFrontmost() override;
    void activate(const RunningApplication& application,
                  std::function<void(bool active)> done) override;
    void activateOwnWindow(quint64 windowId, quint32 userTime) override;
    bool openURL(const QUrl& url) override;
    void watchActiveWindow(std::function<void(quint64)> observer) override;

    // How long activate() waits for the window manager (default 1000 ms).
    void setActivationTimeout(int milliseconds) { m_activationTimeoutMs = milliseconds; }

private:
    struct Pending {
        xcb_window_t window;
        QString name;
        std::function<void(bool)> done;
        QTimer* timeout;
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override;
    void settle(bool timedOut);
    // Sends the window manager a _NET_ACTIVE_WINDOW request for the window.
    void requestActivation(quint32 window, quint32 source, quint32 time);

    int m_activationTimeoutMs = 1000;
    xcb_atom_t m_activeWindowAtom = XCB_ATOM_NONE;
    QList<Pending> m_pending;
    std::function<void(quint64)> m_activeWindowObserver;
};
