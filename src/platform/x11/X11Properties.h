#pragma once

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <optional>

// Small helpers over Qt's own X connection: window properties the window manager and clients
// publish (EWMH/ICCCM) and a round trip to the server.
namespace X11Properties {

struct Display {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
};

// Qt's connection and the root window of its screen; absent when Qt does not run on X11.
std::optional<Display> qtDisplay();

xcb_atom_t atom(xcb_connection_t* connection, const char* name);
// The name of an atom; empty when the server does not know it.
QString atomName(xcb_connection_t* connection, xcb_atom_t atom);

// The raw value of a property (at most maxBytes), absent when the window or property is missing.
std::optional<QByteArray> property(xcb_connection_t* connection, xcb_window_t window,
                                   xcb_atom_t property, xcb_atom_t type,
                                   quint32 maxBytes = 64 * 1024);
// The first 32-bit item of a CARDINAL / WINDOW property.
std::optional<quint32> cardinal(xcb_connection_t* connection, xcb_window_t window,
                                const char* propertyName, xcb_atom_t type);

// _NET_ACTIVE_WINDOW of the root; XCB_NONE when no window is active.
xcb_window_t activeWindow(const Display& display);

struct WindowClass {
    QString instanceName;
    QString className;
};
// WM_CLASS: instance and class names (both empty when missing).
WindowClass windowClass(xcb_connection_t* connection, xcb_window_t window);
// _NET_WM_NAME, else WM_NAME.
QString windowTitle(xcb_connection_t* connection, xcb_window_t window);

// Waits until the server has processed every request sent so far.
void sync(xcb_connection_t* connection);

} // namespace X11Properties
