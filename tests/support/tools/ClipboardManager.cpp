// A clipboard manager as the ICCCM describes one: it owns CLIPBOARD_MANAGER, and when a client
// that owns the CLIPBOARD asks it to SAVE_TARGETS (as toolkits do when they quit), it fetches
// every target of the clipboard, takes the CLIPBOARD over and serves those targets from then
// on. Only then does it answer the request, so the client may exit.
//
//   quillfen_clipboard_manager
//
// Prints "ready" once it owns CLIPBOARD_MANAGER and "saved N" after each hand-over (N targets).
// Ends on SIGTERM or after ten minutes.
#include "XcbTool.h"

#include <cstdio>
#include <map>

using namespace XcbTool;

namespace {

struct Saved {
    xcb_atom_t type;
    uint8_t format;
    std::vector<uint8_t> bytes;
};

} // namespace

int main()
{
    const Connection connection(xcb_connect(nullptr, nullptr));
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = createWindow(c, screen);
    const xcb_atom_t manager = atom(c, "CLIPBOARD_MANAGER");
    const xcb_atom_t clipboard = atom(c, "CLIPBOARD");
    const xcb_atom_t targets = atom(c, "TARGETS");
    const xcb_atom_t saveTargets = atom(c, "SAVE_TARGETS");
    const xcb_atom_t incoming = atom(c, "_QUILLFEN_MANAGER_DATA");
    const std::vector<xcb_atom_t> meta{
        targets,         saveTargets, atom(c, "MULTIPLE"), atom(c, "TIMESTAMP"), atom(c, "DELETE"),
        atom(c, "INCR"), manager,     XCB_ATOM_NONE};

    if (!own(c, window, manager)) {
        std::fprintf(stderr, "another clipboard manager runs\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::map<xcb_atom_t, Saved> saved;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);

    // Converts one target of the CLIPBOARD into our property and reads it (bounded by 3 s).
    auto fetch = [&](xcb_atom_t target) -> std::optional<Saved> {
        xcb_delete_property(c, window, incoming);
        xcb_convert_selection(c, window, clipboard, target, incoming, XCB_CURRENT_TIME);
        xcb_flush(c);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (auto event = nextEvent(c, until)) {
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                continue; // nothing else needs an answer while the client waits for us
            const auto& notify = *reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
            if (notify.requestor != window || notify.target != target)
                continue;
            if (notify.property == XCB_ATOM_NONE)
                return std::nullopt;
            Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                c, xcb_get_property(c, 1, window, incoming, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24),
                nullptr));
            if (!reply)
                return std::nullopt;
            const auto* value = static_cast<const uint8_t*>(xcb_get_property_value(reply.get()));
            return Saved{
                reply->type, reply->format,
                std::vector<uint8_t>(value, value + xcb_get_property_value_length(reply.get()))};
        }
        return std::nullopt;
    };

    while (auto event = nextEvent(c, deadline)) {
        switch (event->response_type & 0x7f) {
        case XCB_SELECTION_CLEAR: {
            const auto& clear = *reinterpret_cast<xcb_selection_clear_event_t*>(event.get());
            if (clear.selection == clipboard)
                saved.clear();
            break;
        }
        case XCB_SELECTION_REQUEST: {
            const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event.get());
            const xcb_atom_t property =
                request.property == XCB_ATOM_NONE ? request.target : request.property;
            if (request.selection == manager) {
                if (request.target != saveTargets) {
                    notify(c, request, XCB_ATOM_NONE);
                    break;
                }
                // Every target the clipboard's owner offers, fetched now, while it waits.
                std::map<xcb_atom_t, Saved> fetched;
                if (const auto list = fetch(targets)) {
                    const auto* atoms = reinterpret_cast<const xcb_atom_t*>(list->bytes.data());
                    const size_t count = list->bytes.size() / sizeof(xcb_atom_t);
                    for (size_t i = 0; i < count; ++i) {
                        if (std::find(meta.begin(), meta.end(), atoms[i]) != meta.end())
                            continue;
                        if (auto data = fetch(atoms[i]))
                            fetched[atoms[i]] = std::move(*data);
                    }
                }
                if (!fetched.empty() && own(c, window, clipboard))
                    saved = std::move(fetched);
                std::printf("saved %zu\n", saved.size());
                std::fflush(stdout);
                notify(c, request, property);
                break;
            }
            if (request.selection != clipboard || saved.empty()) {
                notify(c, request, XCB_ATOM_NONE);
                break;
            }
            if (request.target == targets) {
                std::vector<xcb_atom_t> list{targets};
                for (const auto& [target, data] : saved)
                    list.push_back(target);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                    XCB_ATOM_ATOM, 32, static_cast<uint32_t>(list.size()),
                                    list.data());
                notify(c, request, property);
                break;
            }
            const auto found = saved.find(request.target);
            if (found == saved.end()) {
                notify(c, request, XCB_ATOM_NONE);
                break;
            }
            const Saved& data = found->second;
            const uint8_t format = data.format ? data.format : 8;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, data.type,
                                format, static_cast<uint32_t>(data.bytes.size() / (format / 8)),
                                data.bytes.data());
            notify(c, request, property);
            break;
        }
        default:
            break;
        }
    }
    return 0;
}
