// Small helpers shared by the raw-XCB test tools (selection owners that behave exactly as a
// test needs, including badly).
#pragma once

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace XcbTool {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Closed on every way out of a tool, so a leak check at its exit finds nothing of it.
struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

inline xcb_atom_t atom(xcb_connection_t* c, const std::string& name)
{
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

inline std::string atomName(xcb_connection_t* c, xcb_atom_t atom)
{
    Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!reply)
        return {};
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())));
}

// An unmapped window that hears about property changes on itself.
inline xcb_window_t createWindow(xcb_connection_t* c, xcb_screen_t* screen)
{
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                      &events);
    return window;
}

// Answers a selection request: property NONE refuses it.
inline void notify(xcb_connection_t* c, const xcb_selection_request_event_t& request,
                   xcb_atom_t property)
{
    xcb_selection_notify_event_t event{};
    event.response_type = XCB_SELECTION_NOTIFY;
    event.time = request.time;
    event.requestor = request.requestor;
    event.selection = request.selection;
    event.target = request.target;
    event.property = property;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// Becomes the owner of a selection; false when the server says someone else still is.
inline bool own(xcb_connection_t* c, xcb_window_t window, xcb_atom_t selection)
{
    xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return owner && owner->owner == window;
}

// The next event, or null after the deadline (or when the connection broke).
inline Reply<xcb_generic_event_t> nextEvent(xcb_connection_t* c,
                                            std::chrono::steady_clock::time_point deadline)
{
    while (!xcb_connection_has_error(c)) {
        if (xcb_generic_event_t* event = xcb_poll_for_event(c))
            return Reply<xcb_generic_event_t>(event);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return nullptr;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    }
    return nullptr;
}

} // namespace XcbTool
