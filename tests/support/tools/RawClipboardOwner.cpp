// Owns the CLIPBOARD through raw XCB and serves it the way a test needs, including badly:
//
//   quillfen_raw_clipboard_owner [--text TEXT] [--silent TARGET]... [--incr TARGET BYTES]...
//                                [--report]
//
//   --text TEXT          served as UTF8_STRING and text/plain
//   --silent TARGET      offered in TARGETS, never answered (an owner that hangs on one format)
//   --incr TARGET BYTES  served through INCR in 64 KiB pieces (byte i is i % 251)
//   --report             prints "asked TARGET" for every request, before answering it
//
// Prints "ready" once it owns the clipboard and "sent TARGET BYTES" whenever a piece of an INCR
// transfer went out (BYTES so far). Ends when another client takes the clipboard, on SIGTERM, or
// after ten minutes.
#include "XcbTool.h"

#include <cstdio>
#include <map>

using namespace XcbTool;

namespace {

struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    std::string target;
    size_t size;
    size_t sent = 0;
    bool finished = false;
};

constexpr size_t pieceBytes = 64 * 1024;

} // namespace

int main(int argc, char** argv)
{
    std::string text;
    bool hasText = false;
    bool report = false;
    std::vector<std::string> silent;
    std::map<std::string, size_t> incr;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--text" && i + 1 < argc) {
            text = argv[++i];
            hasText = true;
        } else if (option == "--report") {
            report = true;
        } else if (option == "--silent" && i + 1 < argc) {
            silent.emplace_back(argv[++i]);
        } else if (option == "--incr" && i + 2 < argc) {
            const std::string target = argv[++i];
            incr[target] = std::strtoul(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--text TEXT] [--silent TARGET]... "
                         "[--incr TARGET BYTES]... [--report]\n",
                         argv[0]);
            return 2;
        }
    }

    const Connection connection(xcb_connect(nullptr, nullptr));
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = createWindow(c, screen);
    const xcb_atom_t clipboard = atom(c, "CLIPBOARD");
    const xcb_atom_t targets = atom(c, "TARGETS");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    const xcb_atom_t textPlain = atom(c, "text/plain");
    const xcb_atom_t incrAtom = atom(c, "INCR");

    std::vector<xcb_atom_t> offered{targets};
    if (hasText) {
        offered.push_back(utf8);
        offered.push_back(textPlain);
    }
    for (const std::string& name : silent)
        offered.push_back(atom(c, name));
    for (const auto& [name, size] : incr)
        offered.push_back(atom(c, name));

    if (!own(c, window, clipboard)) {
        std::fprintf(stderr, "did not get the clipboard\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<Transfer> transfers;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (auto event = nextEvent(c, deadline)) {
        switch (event->response_type & 0x7f) {
        case XCB_SELECTION_CLEAR:
            return 0;
        case XCB_SELECTION_REQUEST: {
            const auto& request = *reinterpret_cast<xcb_selection_request_event_t*>(event.get());
            const xcb_atom_t property =
                request.property == XCB_ATOM_NONE ? request.target : request.property;
            const std::string target = atomName(c, request.target);
            if (report) {
                std::printf("asked %s\n", target.c_str());
                std::fflush(stdout);
            }
            if (request.target == targets) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                    XCB_ATOM_ATOM, 32, static_cast<uint32_t>(offered.size()),
                                    offered.data());
                notify(c, request, property);
            } else if (hasText && (request.target == utf8 || request.target == textPlain)) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                    request.target, 8, static_cast<uint32_t>(text.size()),
                                    text.data());
                notify(c, request, property);
            } else if (incr.count(target)) {
                // The size goes out first; each piece follows the deletion of the last.
                const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &events);
                const auto size = static_cast<uint32_t>(incr[target]);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, incrAtom,
                                    32, 1, &size);
                transfers.push_back({request.requestor, property, request.target, target, size});
                notify(c, request, property);
            } else if (std::find(silent.begin(), silent.end(), target) == silent.end()) {
                notify(c, request, XCB_ATOM_NONE);
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto& change = *reinterpret_cast<xcb_property_notify_event_t*>(event.get());
            if (change.state != XCB_PROPERTY_DELETE)
                break;
            for (Transfer& transfer : transfers) {
                if (transfer.finished || transfer.requestor != change.window ||
                    transfer.property != change.atom)
                    continue;
                const size_t piece = std::min(pieceBytes, transfer.size - transfer.sent);
                std::vector<uint8_t> bytes(piece);
                for (size_t i = 0; i < piece; ++i)
                    bytes[i] = static_cast<uint8_t>((transfer.sent + i) % 251);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property,
                                    transfer.type, 8, static_cast<uint32_t>(piece), bytes.data());
                xcb_flush(c);
                transfer.sent += piece;
                transfer.finished = piece == 0;
                std::printf("sent %s %zu\n", transfer.target.c_str(), transfer.sent);
                std::fflush(stdout);
            }
            break;
        }
        default:
            break;
        }
    }
    return 0;
}
