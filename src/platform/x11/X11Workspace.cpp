#include "platform/x11/X11Workspace.h"

#include "platform/x11/X11Log.h"
#include "platform/x11/X11Properties.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace {
// EWMH source indication: a pager or taskbar, i.e. an explicit request the window manager
// honours instead of treating it as focus stealing.
constexpr quint32 sourceIndicationPager = 2;
} // namespace

X11Workspace::X11Workspace(QObject* parent) : QObject(parent)
{
    if (const auto display = X11Properties::qtDisplay()) {
        m_activeWindowAtom = X11Properties::atom(display->connection, "_NET_ACTIVE_WINDOW");
        // Qt listens to property changes of the root window; we only watch them go by.
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

X11Workspace::~X11Workspace()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    for (Pending& pending : m_pending)
        delete pending.timeout;
}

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

void X11Workspace::activate(const RunningApplication& application,
                            std::function<void(bool active)> done)
{
    const auto display = X11Properties::qtDisplay();
    if (!display || application.windowId == 0) {
        done(false);
        return;
    }
    const auto window = static_cast<xcb_window_t>(application.windowId);
    if (X11Properties::activeWindow(*display) == window) {
        done(true);
        return;
    }

    requestActivation(window, sourceIndicationPager, XCB_CURRENT_TIME);

    auto* timeout = new QTimer(this);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, this, [this] { settle(true); });
    timeout->start(m_activationTimeoutMs);
    m_pending.append({window, application.localizedName, std::move(done), timeout});
}

void X11Workspace::activateOwnWindow(quint64 windowId, quint32 userTime)
{
    const auto display = X11Properties::qtDisplay();
    if (!display || windowId == 0)
        return;
    const auto window = static_cast<xcb_window_t>(windowId);
    // The window's user time tells the window manager when the user last asked for it; with
    // the time of the shortcut's press it is not taken for a window stealing the focus.
    if (userTime != 0) {
        const xcb_atom_t userTimeAtom =
            X11Properties::atom(display->connection, "_NET_WM_USER_TIME");
        xcb_change_property(display->connection, XCB_PROP_MODE_REPLACE, window, userTimeAtom,
                            XCB_ATOM_CARDINAL, 32, 1, &userTime);
    }
    // Asked for on the user's direct behalf, as a task bar does: the window is shown in answer to
    // the user's own key press.
    requestActivation(window, sourceIndicationPager, userTime != 0 ? userTime : XCB_CURRENT_TIME);
}

void X11Workspace::requestActivation(quint32 window, quint32 source, quint32 time)
{
    const auto display = X11Properties::qtDisplay();
    if (!display)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = m_activeWindowAtom;
    event.data.data32[0] = source;
    event.data.data32[1] = time;
    event.data.data32[2] = X11Properties::activeWindow(*display);
    xcb_send_event(display->connection, 0, display->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(display->connection);
}

bool X11Workspace::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if ((m_pending.isEmpty() && !m_activeWindowObserver) || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* property = static_cast<xcb_property_notify_event_t*>(message);
    if (property->atom == m_activeWindowAtom)
        QMetaObject::invokeMethod(
            this,
            [this] {
                settle(false);
                if (m_activeWindowObserver) {
                    const auto display = X11Properties::qtDisplay();
                    // A copy: the observer may stop watching (and so destroy itself) in the call.
                    const std::function<void(quint64)> observer = m_activeWindowObserver;
                    observer(display ? X11Properties::activeWindow(*display) : 0);
                }
            },
            Qt::QueuedConnection);
    return false;
}

void X11Workspace::watchActiveWindow(std::function<void(quint64)> observer)
{
    m_activeWindowObserver = std::move(observer);
}

// Answers every request whose window is active now, and on a timeout also the expired ones.
void X11Workspace::settle(bool timedOut)
{
    const auto display = X11Properties::qtDisplay();
    const xcb_window_t active = display ? X11Properties::activeWindow(*display) : XCB_NONE;
    QList<Pending> answered;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const bool expired = timedOut && !it->timeout->isActive();
        if (it->window == active || expired) {
            answered.append(std::move(*it));
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    for (Pending& pending : answered) {
        delete pending.timeout;
        const bool activated = pending.window == active;
        if (!activated)
            qCWarning(lcX11) << "❌ Window" << Qt::hex << pending.window << "did not become active"
                             << "(" << pending.name << ")";
        pending.done(activated);
    }
}

bool X11Workspace::openURL(const QUrl& url)
{
    // Handed to xdg-open (or the portal): the browser or viewer the user chose.
    const bool opened = QDesktopServices::openUrl(url);
    if (!opened)
        qCWarning(lcX11).noquote() << "⚠️ Could not open" << url.toDisplayString();
    return opened;
}
