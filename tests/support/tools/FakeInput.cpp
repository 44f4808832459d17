// The keyboard of the Wayland test desktop: sends key presses and releases to the focused window
// as a user's keyboard would, through KWin's org_kde_kwin_fake_input or, where the compositor has
// none (sway and other wlroots compositors), through a virtual keyboard
// (zwp_virtual_keyboard_manager_v1).
//
//   quillfen_fake_input --serve SOCKET            the server (WAYLAND_DISPLAY names the compositor)
//   quillfen_fake_input [--socket SOCKET] COMMAND [ARG...]
//                                                 one command to the server; SOCKET defaults to
//                                                 $QUILLFEN_DESKTOP_INPUT
//
// KWin gives the seat a keyboard only while a fake-input client is connected, sway has none at
// all in a headless session but the virtual ones, and a press and its release must come from the
// same client. So one server runs for the session's lifetime and takes commands over a Unix
// socket (only from processes of its own user, or root's). A command is one message ended by a
// NUL byte, "VERB ARGUMENT"; the answer is one line, "ok" once the compositor has processed every
// key event of the command, or "error: WHY". Verbs:
//
//   type TEXT     types TEXT with the keyboard's layout (shift for capitals and symbols; a line
//                 feed is Return, a tab Tab); nothing is typed when a character has no key
//   keys CHORD... presses and releases each chord in turn, xdotool's names: "alt+s",
//                 "ctrl+shift+v", "Return", "BackSpace", "shift+Left"; keys held with `down` stay
//   down CHORD    presses the keys of CHORD and keeps them held
//   up CHORD      releases them
//   layout NAME   the virtual keyboard's layout from now on ("de", "us"; US at the start), as when
//                 a user switches layouts; KWin's fake input types with KWin's layout and refuses
//                 it
//
// The virtual keyboard sends its modifier state with every change, as wlroots takes it from the
// client rather than from the keys.
//
// From a shell: printf 'keys ctrl+a\0' | socat - "UNIX-CONNECT:$QUILLFEN_DESKTOP_INPUT".
// On KWin the server needs to be granted the protocol (a .desktop file naming this executable with
// X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input); it exits with status 2 when it was not (or
// when the compositor offers neither way), and creates its socket only once it can send keys.
// Every key still held is released when it ends (SIGTERM, SIGINT, SIGHUP) or when the compositor
// goes away.
#include "fake-input-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t keyReleased = 0;
constexpr uint32_t keyPressed = 1;

struct Fd {
    int fd = -1;
    explicit Fd(int value = -1) : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

sockaddr_un socketAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A key of the keyboard's layout: its evdev code and whether it needs shift for the symbol wanted.
struct Stroke {
    uint32_t code = 0;
    bool shift = false;
};

// Finds keys by keysym in a keymap of one layout (US unless told). Keys are searched in code
// order, so the main block wins over the extra key of 105-key keyboards ("<" is shift+comma on a
// US keyboard).
class Layout {
public:
    bool load(const std::string& layout = "us")
    {
        if (!m_context)
            m_context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        if (!m_context)
            return false;
        const xkb_rule_names names{"evdev", "pc105", layout.c_str(), "", ""};
        std::unique_ptr<xkb_keymap, KeymapUnref> keymap(
            xkb_keymap_new_from_names(m_context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!keymap)
            return false;
        m_keymap = std::move(keymap);
        m_shiftMask = xkb_mod_mask_t(1)
                      << xkb_keymap_mod_get_index(m_keymap.get(), XKB_MOD_NAME_SHIFT);
        return true;
    }

    xkb_keymap* keymap() const { return m_keymap.get(); }

    std::optional<Stroke> stroke(xkb_keysym_t keysym) const
    {
        xkb_keymap* keymap = m_keymap.get();
        for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap);
             key <= xkb_keymap_max_keycode(keymap); ++key) {
            if (key < 8 || xkb_keymap_num_layouts_for_key(keymap, key) == 0)
                continue;
            const xkb_level_index_t levels =
                std::min<xkb_level_index_t>(xkb_keymap_num_levels_for_key(keymap, key, 0), 2);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const xkb_keysym_t* syms = nullptr;
                if (xkb_keymap_key_get_syms_by_level(keymap, key, 0, level, &syms) != 1 ||
                    syms[0] != keysym)
                    continue;
                xkb_mod_mask_t masks[8];
                const size_t count =
                    xkb_keymap_key_get_mods_for_level(keymap, key, 0, level, masks, 8);
                for (size_t i = 0; i < count; ++i) {
                    if (masks[i] == 0 || masks[i] == m_shiftMask)
                        return Stroke{key - 8, masks[i] != 0};
                }
            }
        }
        return std::nullopt;
    }

    // A key by xdotool's name: a keysym name ("Return", "a", "A", "minus"), a character, or one
    // of the modifier words ctrl, control, shift, alt, super, meta.
    std::optional<Stroke> named(const std::string& name) const
    {
        static const std::map<std::string, std::string> modifiers{
            {"ctrl", "Control_L"}, {"control", "Control_L"}, {"shift", "Shift_L"},
            {"alt", "Alt_L"},      {"super", "Super_L"},     {"meta", "Super_L"}};
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        const auto modifier = modifiers.find(lower);
        const std::string keysymName = modifier != modifiers.end() ? modifier->second : name;
        xkb_keysym_t keysym = xkb_keysym_from_name(keysymName.c_str(), XKB_KEYSYM_NO_FLAGS);
        if (keysym == XKB_KEY_NoSymbol)
            keysym = xkb_keysym_from_name(keysymName.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
        if (keysym == XKB_KEY_NoSymbol)
            return std::nullopt;
        return stroke(keysym);
    }

    std::optional<Stroke> character(char32_t c) const
    {
        if (c == U'\n' || c == U'\r')
            return stroke(XKB_KEY_Return);
        if (c == U'\t')
            return stroke(XKB_KEY_Tab);
        const xkb_keysym_t keysym = xkb_utf32_to_keysym(uint32_t(c));
        return keysym == XKB_KEY_NoSymbol ? std::nullopt : stroke(keysym);
    }

    uint32_t shiftCode() const { return stroke(XKB_KEY_Shift_L)->code; }

private:
    struct ContextUnref {
        void operator()(xkb_context* p) const { xkb_context_unref(p); }
    };
    struct KeymapUnref {
        void operator()(xkb_keymap* p) const { xkb_keymap_unref(p); }
    };
    std::unique_ptr<xkb_context, ContextUnref> m_context;
    std::unique_ptr<xkb_keymap, KeymapUnref> m_keymap;
    xkb_mod_mask_t m_shiftMask = 0;
};

// UTF-8 to code points; absent on a malformed sequence.
std::optional<std::u32string> decodeUtf8(const std::string& text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        int length = byte < 0x80         ? 1
                     : (byte >> 5) == 6  ? 2
                     : (byte >> 4) == 14 ? 3
                     : (byte >> 3) == 30 ? 4
                                         : 0;
        if (length == 0 || i + size_t(length) > text.size())
            return std::nullopt;
        char32_t c = length == 1 ? byte : byte & (0x7f >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + size_t(k)]);
            if ((next & 0xc0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3f);
        }
        out.push_back(c);
        i += size_t(length);
    }
    return out;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The connection to the compositor, the way keys go to it, and the keys this client holds down.
class Keyboard {
public:
    ~Keyboard()
    {
        if (m_state)
            xkb_state_unref(m_state);
        if (m_virtualKeyboard)
            zwp_virtual_keyboard_v1_destroy(m_virtualKeyboard);
        if (m_virtualKeyboards)
            zwp_virtual_keyboard_manager_v1_destroy(m_virtualKeyboards);
        if (m_fakeInput)
            org_kde_kwin_fake_input_destroy(m_fakeInput);
        if (m_seat)
            wl_seat_destroy(m_seat);
        if (m_registry)
            wl_registry_destroy(m_registry);
        if (m_display)
            wl_display_disconnect(m_display);
    }

    // Connects, binds and authenticates (fake input) or makes the virtual keyboard; an error
    // message when that failed.
    std::optional<std::string> connect()
    {
        if (!m_layout.load())
            return "cannot compile the US keymap";
        m_display = wl_display_connect(nullptr);
        if (!m_display)
            return "cannot connect to the Wayland display";
        m_registry = wl_display_get_registry(m_display);
        static const wl_registry_listener listener{
            [](void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
                auto* self = static_cast<Keyboard*>(data);
                if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 &&
                    version >= ORG_KDE_KWIN_FAKE_INPUT_KEYBOARD_KEY_SINCE_VERSION &&
                    !self->m_fakeInput)
                    self->m_fakeInput = static_cast<org_kde_kwin_fake_input*>(
                        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface,
                                         ORG_KDE_KWIN_FAKE_INPUT_KEYBOARD_KEY_SINCE_VERSION));
                else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) ==
                             0 &&
                         !self->m_virtualKeyboards)
                    self->m_virtualKeyboards =
                        static_cast<zwp_virtual_keyboard_manager_v1*>(wl_registry_bind(
                            registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
                else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat)
                    self->m_seat = static_cast<wl_seat*>(
                        wl_registry_bind(registry, name, &wl_seat_interface, 1));
            },
            [](void*, wl_registry*, uint32_t) {}};
        wl_registry_add_listener(m_registry, &listener, this);
        if (wl_display_roundtrip(m_display) < 0)
            return "the compositor closed the connection";
        if (m_fakeInput) {
            org_kde_kwin_fake_input_authenticate(m_fakeInput, "Quillfen test desktop",
                                                 "End-to-end tests type as a user would");
        } else if (m_virtualKeyboards && m_seat) {
            m_virtualKeyboard =
                zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_virtualKeyboards, m_seat);
            if (const auto error = uploadKeymap())
                return error;
        } else {
            return "the compositor offers this executable neither org_kde_kwin_fake_input "
                   "(version 4; on KWin a .desktop file must grant it) nor a virtual keyboard";
        }
        if (wl_display_roundtrip(m_display) < 0)
            return "the compositor closed the connection";
        return std::nullopt;
    }

    wl_display* display() const { return m_display; }

    // Runs one command; an error message when it failed. Returns once the compositor has
    // processed every event sent.
    std::optional<std::string> run(const std::string& message)
    {
        const size_t space = message.find(' ');
        const std::string verb = message.substr(0, space);
        const std::string argument = space == std::string::npos ? "" : message.substr(space + 1);
        if (verb == "type")
            return type(argument);
        if (verb == "layout")
            return switchLayout(argument);
        if (verb == "keys" || verb == "down" || verb == "up") {
            std::vector<std::vector<Stroke>> chords;
            for (const std::string& chord : split(argument, ' ')) {
                if (chord.empty())
                    continue;
                std::vector<Stroke> strokes;
                for (const std::string& name : split(chord, '+')) {
                    const std::optional<Stroke> stroke = m_layout.named(name);
                    if (!stroke)
                        return "no key called \"" + name + "\"";
                    strokes.push_back(*stroke);
                }
                chords.push_back(std::move(strokes));
            }
            if (chords.empty())
                return "no keys given";
            if (verb != "keys" && chords.size() != 1)
                return verb + " takes one chord";
            for (const std::vector<Stroke>& chord : chords) {
                if (verb == "keys")
                    pressChord(chord);
                else if (verb == "down")
                    hold(chord);
                else
                    release(chord);
            }
            return sync();
        }
        return "unknown command \"" + verb + "\"";
    }

    // Lets go of every key still held.
    void releaseAll()
    {
        while (!m_held.empty()) {
            const uint32_t code = m_held.back();
            m_held.pop_back();
            send(code, keyReleased);
        }
        if (m_display)
            wl_display_roundtrip(m_display);
    }

private:
    bool isHeld(uint32_t code) const
    {
        return std::find(m_held.begin(), m_held.end(), code) != m_held.end();
    }

    // Hands the layout's keymap to the compositor for the virtual keyboard, with every modifier
    // let go of.
    std::optional<std::string> uploadKeymap()
    {
        char* text = xkb_keymap_get_as_string(m_layout.keymap(), XKB_KEYMAP_FORMAT_TEXT_V1);
        if (!text)
            return "cannot write the keymap out";
        const size_t size = std::strlen(text) + 1;
        const Fd fd(memfd_create("quillfen-keymap", MFD_CLOEXEC));
        const bool written = fd.fd >= 0 && ::write(fd.fd, text, size) == ssize_t(size);
        std::free(text);
        if (!written)
            return "cannot hand the keymap over";
        zwp_virtual_keyboard_v1_keymap(m_virtualKeyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd.fd,
                                       uint32_t(size));
        if (m_state)
            xkb_state_unref(m_state);
        m_state = xkb_state_new(m_layout.keymap());
        zwp_virtual_keyboard_v1_modifiers(m_virtualKeyboard, 0, 0, 0, 0);
        m_modifiers = {};
        return std::nullopt;
    }

    std::optional<std::string> switchLayout(const std::string& name)
    {
        if (!m_virtualKeyboard)
            return "KWin's fake input types with KWin's layout: set that one";
        if (name.empty() ||
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_-,()") != std::string::npos)
            return "not a layout name: \"" + name + "\"";
        releaseAll();
        if (!m_layout.load(name))
            return "no layout \"" + name + "\"";
        if (const auto error = uploadKeymap())
            return error;
        return sync();
    }

    static uint32_t milliseconds()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return uint32_t(now.tv_sec * 1000 + now.tv_nsec / 1000000);
    }

    // One key event, flushed, and waited for until the compositor has handled it: a burst of
    // events is handed to the client at the pace a fast typist would have. A virtual keyboard's
    // modifier state follows, when the key changed it.
    void send(uint32_t code, uint32_t state)
    {
        if (m_fakeInput) {
            org_kde_kwin_fake_input_keyboard_key(m_fakeInput, code, state);
        } else {
            zwp_virtual_keyboard_v1_key(m_virtualKeyboard, milliseconds(), code, state);
            xkb_state_update_key(m_state, code + 8,
                                 state == keyPressed ? XKB_KEY_DOWN : XKB_KEY_UP);
            const Modifiers now{xkb_state_serialize_mods(m_state, XKB_STATE_MODS_DEPRESSED),
                                xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LATCHED),
                                xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LOCKED),
                                xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE)};
            if (!(now == m_modifiers)) {
                m_modifiers = now;
                zwp_virtual_keyboard_v1_modifiers(m_virtualKeyboard, now.depressed, now.latched,
                                                  now.locked, now.group);
            }
        }
        wl_display_roundtrip(m_display);
    }

    std::optional<std::string> sync()
    {
        if (wl_display_roundtrip(m_display) < 0)
            return "the compositor closed the connection";
        return std::nullopt;
    }

    // The chord's keys plus shift where a key needs it, in press order.
    std::vector<uint32_t> chordCodes(const std::vector<Stroke>& chord) const
    {
        std::vector<uint32_t> codes;
        const uint32_t shift = m_layout.shiftCode();
        for (const Stroke& stroke : chord) {
            if (stroke.shift && std::find(codes.begin(), codes.end(), shift) == codes.end())
                codes.push_back(shift);
            if (std::find(codes.begin(), codes.end(), stroke.code) == codes.end())
                codes.push_back(stroke.code);
        }
        return codes;
    }

    // Presses the keys in order and releases them in reverse; keys already held stay as they are.
    void pressChord(const std::vector<Stroke>& chord)
    {
        std::vector<uint32_t> pressed;
        for (const uint32_t code : chordCodes(chord)) {
            if (isHeld(code))
                continue;
            send(code, keyPressed);
            pressed.push_back(code);
        }
        for (auto it = pressed.rbegin(); it != pressed.rend(); ++it)
            send(*it, keyReleased);
    }

    void hold(const std::vector<Stroke>& chord)
    {
        for (const uint32_t code : chordCodes(chord)) {
            if (isHeld(code))
                continue;
            send(code, keyPressed);
            m_held.push_back(code);
        }
    }

    void release(const std::vector<Stroke>& chord)
    {
        const std::vector<uint32_t> codes = chordCodes(chord);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
            send(*it, keyReleased);
            m_held.erase(std::remove(m_held.begin(), m_held.end(), *it), m_held.end());
        }
    }

    std::optional<std::string> type(const std::string& text)
    {
        const std::optional<std::u32string> characters = decodeUtf8(text);
        if (!characters)
            return "the text is not UTF-8";
        std::vector<Stroke> strokes;
        for (const char32_t c : *characters) {
            const std::optional<Stroke> stroke = m_layout.character(c);
            if (!stroke) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
                return std::string("no key of the keyboard's layout types ") + code;
            }
            strokes.push_back(*stroke);
        }
        for (const Stroke& stroke : strokes)
            pressChord({stroke});
        return sync();
    }

    struct Modifiers {
        uint32_t depressed = 0, latched = 0, locked = 0, group = 0;
        bool operator==(const Modifiers&) const = default;
    };

    Layout m_layout;
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    org_kde_kwin_fake_input* m_fakeInput = nullptr;
    zwp_virtual_keyboard_manager_v1* m_virtualKeyboards = nullptr;
    zwp_virtual_keyboard_v1* m_virtualKeyboard = nullptr;
    xkb_state* m_state = nullptr;
    Modifiers m_modifiers;
    std::vector<uint32_t> m_held;
};

// Root may send commands too: a test run as root drives a desktop run by an unprivileged user.
bool peerIsOwnUser(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           (credentials.uid == getuid() || credentials.uid == 0);
}

bool writeAll(int fd, const std::string& text)
{
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::send(fd, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += size_t(n);
    }
    return true;
}

int serve(const std::string& path)
{
    Keyboard keyboard;
    if (const auto error = keyboard.connect()) {
        std::fprintf(stderr, "quillfen_fake_input: %s\n", error->c_str());
        return 2;
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const Fd signalFd(signalfd(-1, &signals, SFD_CLOEXEC));

    // Bound under a temporary name and renamed into place: the path exists only once the server
    // accepts commands.
    const std::string temporary = path + ".new";
    const Fd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = socketAddress(temporary);
    ::unlink(temporary.c_str());
    if (path.size() >= sizeof address.sun_path || signalFd.fd < 0 || listener.fd < 0 ||
        bind(listener.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(temporary.c_str(), 0600) != 0 || listen(listener.fd, 8) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "quillfen_fake_input: cannot listen on %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    struct Client {
        std::unique_ptr<Fd> fd;
        std::string pending;
    };
    std::vector<Client> clients;
    const int waylandFd = wl_display_get_fd(keyboard.display());
    int status = 0;
    for (bool running = true; running;) {
        wl_display_flush(keyboard.display());
        std::vector<pollfd> fds{
            {waylandFd, POLLIN, 0}, {signalFd.fd, POLLIN, 0}, {listener.fd, POLLIN, 0}};
        for (const Client& client : clients)
            fds.push_back({client.fd->fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            status = 1;
            break;
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            std::fprintf(stderr, "quillfen_fake_input: the compositor went away\n");
            status = 1;
            break;
        }
        if ((fds[0].revents & POLLIN) && wl_display_dispatch(keyboard.display()) < 0) {
            std::fprintf(stderr, "quillfen_fake_input: the compositor closed the connection\n");
            status = 1;
            break;
        }
        if (fds[1].revents & POLLIN)
            break;
        if (fds[2].revents & POLLIN) {
            auto fd = std::make_unique<Fd>(accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
            if (fd->fd >= 0 && peerIsOwnUser(fd->fd))
                clients.push_back({std::move(fd), {}});
        }
        // Only the clients polled this round: one accepted just now has no entry in fds yet.
        const size_t polled = fds.size() - 3;
        for (size_t i = 0; i < polled && i < clients.size() && running; ++i) {
            if (!(fds[3 + i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Client& client = clients[i];
            char buffer[4096];
            const ssize_t n = ::read(client.fd->fd, buffer, sizeof buffer);
            if (n <= 0) {
                client.fd.reset();
                continue;
            }
            client.pending.append(buffer, size_t(n));
            size_t end;
            while ((end = client.pending.find('\0')) != std::string::npos) {
                const std::string message = client.pending.substr(0, end);
                client.pending.erase(0, end + 1);
                const std::optional<std::string> error = keyboard.run(message);
                if (error)
                    std::fprintf(stderr, "quillfen_fake_input: %s\n", error->c_str());
                writeAll(client.fd->fd, error ? "error: " + *error + "\n" : "ok\n");
            }
        }
        clients.erase(std::remove_if(clients.begin(), clients.end(),
                                     [](const Client& client) { return !client.fd; }),
                      clients.end());
    }
    ::unlink(path.c_str());
    keyboard.releaseAll();
    return status;
}

int sendCommand(const std::string& path, const std::string& message)
{
    const Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = socketAddress(path);
    if (fd.fd < 0 || path.size() >= sizeof address.sun_path ||
        connect(fd.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "quillfen_fake_input: cannot reach the server at %s: %s\n",
                     path.c_str(), std::strerror(errno));
        return 1;
    }
    if (!writeAll(fd.fd, message + '\0')) {
        std::fprintf(stderr, "quillfen_fake_input: cannot send the command\n");
        return 1;
    }
    std::string answer;
    pollfd readable{fd.fd, POLLIN, 0};
    // Typing a long text takes a while; a server that hangs does not keep the client for ever.
    while (answer.find('\n') == std::string::npos && poll(&readable, 1, 60000) > 0) {
        char buffer[512];
        const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        answer.append(buffer, size_t(n));
    }
    if (answer == "ok\n")
        return 0;
    std::fprintf(stderr, "quillfen_fake_input: %s\n",
                 answer.empty() ? "no answer from the server" : answer.c_str());
    return 1;
}

int usage()
{
    std::fprintf(stderr, "usage: quillfen_fake_input --serve SOCKET\n"
                         "       quillfen_fake_input [--socket SOCKET] "
                         "type TEXT | keys CHORD... | down CHORD | up CHORD | layout NAME\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--serve")
        return serve(args[1]);
    std::string path;
    if (const char* fromEnvironment = std::getenv("QUILLFEN_DESKTOP_INPUT"))
        path = fromEnvironment;
    if (args.size() >= 2 && args[0] == "--socket") {
        path = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (path.empty() || args.empty())
        return usage();
    std::string message = args[0];
    for (size_t i = 1; i < args.size(); ++i)
        message += " " + args[i];
    return sendCommand(path, message);
}
