#include "platform/x11/X11Workspace.h"

#include "platform/x11/X11Log.h"
#include "platform/x11/X11Properties.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace {
// EWMH source indication: a pager or taskbar, i.e. an explicit request the window manager
// honours instead of treating it as focus stealing.
constexpr quint32 sourceIndicationPager = 2;
constexpr int activationPollMs = 10;
} // namespace

std::optional<RunningApplication> X11Workspace::frontmostApplication()
{
    const auto display = X11Properties::qtDisplay();
    if (!display)
        return std::nullopt;
    const xcb_window_t window = X11Properties::activeWindow(*display);
    if (window == XCB_NONE)
        return std::nullopt;

    RunningApplication application;
    const X11Properties::WindowClass windowClass =
        X11Properties::windowClass(display->connection, window);
    application.bundleIdentifier = windowClass.className;
    application.localizedName = !windowClass.className.isEmpty()
                                    ? windowClass.className
                                    : X11Properties::windowTitle(display->connection, window);
    application.processIdentifier =
        X11Properties::cardinal(display->connection, window, "_NET_WM_PID", XCB_ATOM_CARDINAL)
            .value_or(0);
    application.windowId = window;
    return application;
}

bool X11Workspace::isOwnApplicationFrontmost()
{
    const auto display = X11Properties::qtDisplay();
    if (!display)
        return false;
    const xcb_window_t window = X11Properties::activeWindow(*display);
    if (window == XCB_NONE)
        return false;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (const QWindow* own : windows) {
        if (own->handle() && own->winId() == window)
            return true;
    }
    return false;
}

bool X11Workspace::activate(const RunningApplication& application)
{
    const auto display = X11Properties::qtDisplay();
    if (!display || application.windowId == 0)
        return false;
    const auto window = static_cast<xcb_window_t>(application.windowId);
    if (X11Properties::activeWindow(*display) == window)
        return true;

    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = X11Properties::atom(display->connection, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = sourceIndicationPager;
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = X11Properties::activeWindow(*display);
    xcb_send_event(display->connection, 0, display->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(display->connection);

    const QDeadlineTimer deadline(m_activationTimeoutMs);
    while (X11Properties::activeWindow(*display) != window) {
        if (deadline.hasExpired()) {
            qCWarning(lcX11) << "❌ Window" << Qt::hex << window << "did not become active"
                             << "(" << application.localizedName << ")";
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(activationPollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
