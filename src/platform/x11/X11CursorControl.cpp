#include "platform/x11/X11CursorControl.h"

#include "platform/x11/X11Log.h"

#include <QCursor>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace {
xcb_window_t rootOfScreen(xcb_connection_t* connection, int screenNumber)
{
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
        if (i == screenNumber)
            return it.data->root;
    }
    it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return it.rem > 0 ? it.data->root : XCB_NONE;
}
} // namespace

X11CursorControl::X11CursorControl(const QByteArray& displayName)
{
    int screenNumber = 0;
    if (displayName.isEmpty()) {
        if (auto* x11 =
                qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
            connection_ = x11->connection();
            usesQtConnection_ = connection_ != nullptr;
            char* host = nullptr;
            int display = 0;
            if (xcb_parse_display(nullptr, &host, &display, &screenNumber) == 0)
                screenNumber = 0;
            std::free(host);
        }
    }
    if (!connection_) {
        connection_ =
            xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
        ownsConnection_ = true;
        if (xcb_connection_has_error(connection_)) {
            qCWarning(lcX11) << "⚠️ Cannot connect to the X server; the pointer stays visible";
            xcb_disconnect(connection_);
            connection_ = nullptr;
            ownsConnection_ = false;
            return;
        }
    }
    screenNumber_ = screenNumber;
    root_ = rootOfScreen(connection_, screenNumber);

    // XFixes requires the version handshake before any other request.
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection_, &xcb_xfixes_id);
    if (extension && extension->present) {
        auto cookie = xcb_xfixes_query_version(connection_, XCB_XFIXES_MAJOR_VERSION,
                                               XCB_XFIXES_MINOR_VERSION);
        if (auto* reply = xcb_xfixes_query_version_reply(connection_, cookie, nullptr)) {
            xfixes_ = reply->major_version >= 4;
            std::free(reply);
        }
    }
    if (!xfixes_)
        qCWarning(lcX11) << "⚠️ XFixes 4 is not available; the pointer cannot be hidden";
}

X11CursorControl::~X11CursorControl()
{
    while (hidden_ > 0)
        showPointer();
    if (ownsConnection_ && connection_)
        xcb_disconnect(connection_);
}

QPoint X11CursorControl::pointerPosition()
{
    if (usesQtConnection_ || !connection_)
        return QCursor::pos();
    auto cookie = xcb_query_pointer(connection_, root_);
    QPoint position;
    if (auto* reply = xcb_query_pointer_reply(connection_, cookie, nullptr)) {
        position = QPoint(reply->root_x, reply->root_y);
        std::free(reply);
    }
    return position;
}

void X11CursorControl::hidePointer()
{
    if (sendVisibility(true))
        ++hidden_;
}

void X11CursorControl::showPointer()
{
    if (hidden_ == 0)
        return;
    sendVisibility(false);
    --hidden_;
}

bool X11CursorControl::translucentWindowsSupported()
{
    if (!connection_)
        return true; // not on X11: the platform blends windows itself
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber_);
    auto atomCookie =
        xcb_intern_atom(connection_, 1, static_cast<uint16_t>(name.size()), name.constData());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection_, atomCookie, nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false; // nobody ever asked for it: no compositing manager
    auto ownerCookie = xcb_get_selection_owner(connection_, selection);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection_, ownerCookie, nullptr);
    if (!owner)
        return false;
    const bool owned = owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

bool X11CursorControl::sendVisibility(bool hide)
{
    if (!isAvailable())
        return false;
    const auto cookie = hide ? xcb_xfixes_hide_cursor_checked(connection_, root_)
                             : xcb_xfixes_show_cursor_checked(connection_, root_);
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
        qCWarning(lcX11) << "⚠️ XFixes" << (hide ? "HideCursor" : "ShowCursor")
                         << "failed with X error" << error->error_code;
        std::free(error);
        return false;
    }
    return true;
}
