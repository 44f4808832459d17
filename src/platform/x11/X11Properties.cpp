#include "platform/x11/X11Properties.h"

#include <QGuiApplication>
#include <QHash>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;
} // namespace

namespace X11Properties {

std::optional<Display> qtDisplay()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return std::nullopt;

    int screenNumber = 0;
    char* host = nullptr;
    int displayNumber = 0;
    if (xcb_parse_display(nullptr, &host, &displayNumber, &screenNumber) == 0)
        screenNumber = 0;
    std::free(host);
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    xcb_window_t root = it.rem > 0 ? it.data->root : XCB_NONE;
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
        if (i == screenNumber) {
            root = it.data->root;
            break;
        }
    }
    if (root == XCB_NONE)
        return std::nullopt;
    return Display{connection, root};
}

QString atomName(xcb_connection_t* connection, xcb_atom_t atom)
{
    Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply)
        return {};
    return QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                               xcb_get_atom_name_name_length(reply.get()));
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    // Atoms live as long as the server; one cache per connection is enough.
    static QHash<xcb_connection_t*, QHash<QByteArray, xcb_atom_t>> cache;
    auto& atoms = cache[connection];
    const QByteArray key(name);
    if (auto it = atoms.constFind(key); it != atoms.constEnd())
        return *it;
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(key.size()), name),
        nullptr));
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (value != XCB_ATOM_NONE)
        atoms.insert(key, value);
    return value;
}

std::optional<QByteArray> property(xcb_connection_t* connection, xcb_window_t window,
                                   xcb_atom_t property, xcb_atom_t type, quint32 maxBytes)
{
    if (window == XCB_NONE || property == XCB_ATOM_NONE)
        return std::nullopt;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, (maxBytes + 3) / 4),
        nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    if (type != XCB_GET_PROPERTY_TYPE_ANY && reply->type != type)
        return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
}

std::optional<quint32> cardinal(xcb_connection_t* connection, xcb_window_t window,
                                const char* propertyName, xcb_atom_t type)
{
    const auto value = property(connection, window, atom(connection, propertyName), type, 4);
    if (!value || value->size() < 4)
        return std::nullopt;
    quint32 result = 0;
    std::memcpy(&result, value->constData(), sizeof result);
    return result;
}

xcb_window_t activeWindow(const Display& display)
{
    return cardinal(display.connection, display.root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW)
        .value_or(XCB_NONE);
}

WindowClass windowClass(xcb_connection_t* connection, xcb_window_t window)
{
    const auto value = property(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 1024);
    if (!value)
        return {};
    const QList<QByteArray> parts = value->split('\0');
    WindowClass result;
    if (!parts.isEmpty())
        result.instanceName = QString::fromLocal8Bit(parts.at(0));
    if (parts.size() > 1)
        result.className = QString::fromLocal8Bit(parts.at(1));
    return result;
}

QString windowTitle(xcb_connection_t* connection, xcb_window_t window)
{
    if (const auto name = property(connection, window, atom(connection, "_NET_WM_NAME"),
                                   atom(connection, "UTF8_STRING"), 4096))
        return QString::fromUtf8(*name);
    if (const auto name =
            property(connection, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 4096))
        return QString::fromLocal8Bit(*name);
    return {};
}

void sync(xcb_connection_t* connection)
{
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace X11Properties
