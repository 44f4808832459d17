#include "platform/wayland/KwinFakeInputKeySynthesizer.h"

#include "platform/wayland/WaylandConnection.h"

#include "platform/HotkeyBackend.h"
#include "platform/wayland/WaylandFocusedWindow.h"
#include "platform/wayland/WaylandLog.h"
#include "platform/wayland/XkbKeymap.h"

#include "fake-input-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A local compositor answers in a few milliseconds; this bounds a stuck one.
constexpr int setupTimeoutMs = 2000;
// The first version with keyboard_key.
constexpr uint32_t fakeInputVersion = 4;
constexpr uint32_t seatVersion = 5;
// A keymap text larger than this is not one (a real one is some 60 KiB).
constexpr uint32_t maxKeymapSize = 16 * 1024 * 1024;
} // namespace

const wl_registry_listener KwinFakeInputKeySynthesizer::registryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        auto* self = static_cast<KwinFakeInputKeySynthesizer*>(data);
        const QByteArray global(interface);
        if (global == wl_seat_interface.name && !self->m_seat) {
            self->m_seat = static_cast<wl_seat*>(wl_registry_bind(
                registry, name, &wl_seat_interface, std::min(version, seatVersion)));
            wl_seat_add_listener(self->m_seat, &seatListener, self);
        } else if (global == org_kde_kwin_fake_input_interface.name && !self->m_fakeInput) {
            if (version < fakeInputVersion) {
                qCWarning(lcWayland)
                    << "❌ The compositor's fake input is too old for keys:" << version;
                return;
            }
            self->m_fakeInput = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(
                registry, name, &org_kde_kwin_fake_input_interface, fakeInputVersion));
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

const wl_seat_listener KwinFakeInputKeySynthesizer::seatListener = {
    [](void* data, wl_seat* seat, uint32_t capabilities) {
        auto* self = static_cast<KwinFakeInputKeySynthesizer*>(data);
        const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
        if (keyboard && !self->m_keyboard) {
            self->m_keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(self->m_keyboard, &keyboardListener, self);
        } else if (!keyboard && self->m_keyboard) {
            // The keymap we have stays the best guess until a keyboard comes back.
            wl_keyboard_destroy(self->m_keyboard);
            self->m_keyboard = nullptr;
        }
    },
    [](void*, wl_seat*, const char*) {},
};

const wl_keyboard_listener KwinFakeInputKeySynthesizer::keyboardListener = {
    [](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
        auto* self = static_cast<KwinFakeInputKeySynthesizer*>(data);
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > maxKeymapSize) {
            ::close(fd);
            return;
        }
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (mapped == MAP_FAILED) {
            qCWarning(lcWayland) << "❌ Cannot read the compositor's keymap";
            return;
        }
        std::unique_ptr<XkbKeymap> keymap =
            XkbKeymap::fromText(QByteArray(static_cast<const char*>(mapped), size));
        ::munmap(mapped, size);
        if (!keymap) {
            qCWarning(lcWayland) << "❌ The compositor's keymap does not compile";
            return;
        }
        self->m_keymap = std::move(keymap);
        qCDebug(lcWayland) << "Keymap of the compositor loaded";
    },
    [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
    [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
    [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](void*, wl_keyboard*, int32_t, int32_t) {},
};

const wl_callback_listener KwinFakeInputKeySynthesizer::syncListener = {
    [](void* data, wl_callback* callback, uint32_t) {
        auto* self = static_cast<KwinFakeInputKeySynthesizer*>(data);
        wl_callback_destroy(callback);
        if (self->m_sync == callback)
            self->m_sync = nullptr;
        self->checkReady();
    },
};

KwinFakeInputKeySynthesizer::KwinFakeInputKeySynthesizer(TerminalClasses terminalClasses,
                                                         QObject* parent)
    : QObject(parent), m_terminalClasses(std::move(terminalClasses)),
      m_connection(new WaylandConnection({}, this)), m_ownsConnection(true)
{
    setUp();
}

KwinFakeInputKeySynthesizer::KwinFakeInputKeySynthesizer(WaylandConnection& connection,
                                                         TerminalClasses terminalClasses,
                                                         QObject* parent)
    : QObject(parent), m_terminalClasses(std::move(terminalClasses)), m_connection(&connection)
{
    setUp();
}

void KwinFakeInputKeySynthesizer::setUp()
{
    connect(&m_held, &HeldShortcuts::released, this, &KwinFakeInputKeySynthesizer::checkReady);
    m_readyBound.setSingleShot(true);
    connect(&m_readyBound, &QTimer::timeout, this, [this] {
        qCWarning(lcWayland) << "⚠️ Typing without the end of the shortcut seen";
        finishWaiting();
    });
    connectToCompositor();
}

KwinFakeInputKeySynthesizer::~KwinFakeInputKeySynthesizer()
{
    disconnectFromCompositor();
    if (m_ownsConnection)
        delete m_connection; // after every proxy made on it
}

void KwinFakeInputKeySynthesizer::connectToCompositor()
{
    if (!m_connection->isConnected()) {
        qCInfo(lcWayland) << "No Wayland compositor to send keys to";
        return;
    }
    m_display = m_connection->display();
    connect(m_connection, &WaylandConnection::lost, this, [this] {
        qCWarning(lcWayland) << "❌ The connection to the compositor broke";
        disconnectFromCompositor();
    });
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    // Globals, then the seat's capabilities, then the keyboard's keymap: each answer asks for
    // the next. A local compositor answers in a few milliseconds.
    for (int round = 0; round < 3; ++round) {
        if (!m_connection->roundtrip(setupTimeoutMs)) {
            qCWarning(lcWayland) << "❌ The Wayland connection failed while starting";
            disconnectFromCompositor();
            return;
        }
    }
    if (!m_fakeInput) {
        qCWarning(lcWayland) << "❌ The compositor does not let this program send keys (KWin "
                                "grants fake input to programs an installed .desktop file "
                                "names with X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input)";
    } else {
        org_kde_kwin_fake_input_authenticate(m_fakeInput, "Quillfen",
                                             "Types corrections and answers for you");
        if (!m_keymap)
            qCWarning(lcWayland) << "❌ The compositor sent no keymap: no keys can be sent";
    }
    flush();
}

void KwinFakeInputKeySynthesizer::disconnectFromCompositor()
{
    if (!m_display)
        return;
    if (m_connection->isConnected() && m_fakeInput) {
        for (const quint32 code : std::exchange(m_pressed, {}))
            org_kde_kwin_fake_input_keyboard_key(m_fakeInput, code, WL_KEYBOARD_KEY_STATE_RELEASED);
        // The releases must reach the compositor before we let go of the keyboard.
        m_connection->roundtrip(setupTimeoutMs);
    }
    if (m_sync)
        wl_callback_destroy(std::exchange(m_sync, nullptr));
    if (m_fakeInput)
        org_kde_kwin_fake_input_destroy(std::exchange(m_fakeInput, nullptr));
    if (m_keyboard)
        wl_keyboard_destroy(std::exchange(m_keyboard, nullptr));
    if (m_seat)
        wl_seat_destroy(std::exchange(m_seat, nullptr));
    if (m_registry)
        wl_registry_destroy(std::exchange(m_registry, nullptr));
    m_connection->flush();
    m_display = nullptr;
    m_keymap.reset();
    m_pressed.clear();
    // Nothing more will come from the compositor.
    if (!m_waiting.isEmpty())
        QTimer::singleShot(0, this, &KwinFakeInputKeySynthesizer::finishWaiting);
}

bool KwinFakeInputKeySynthesizer::flush()
{
    if (!m_display || !m_connection->isConnected())
        return false;
    // What the socket cannot take now goes as soon as it can, in order.
    m_connection->flush();
    return m_connection->isConnected();
}

bool KwinFakeInputKeySynthesizer::isAvailable() const
{
    return m_display && m_fakeInput && m_keymap;
}

void KwinFakeInputKeySynthesizer::setShortcuts(HotkeyBackend* shortcuts)
{
    m_held.follow(shortcuts);
}

void KwinFakeInputKeySynthesizer::whenReadyToType(std::function<void()> ready)
{
    m_waiting.append(std::move(ready));
    if (m_waiting.size() > 1)
        return;
    if (!m_display && !m_held.anyHeld()) {
        finishWaiting();
        return;
    }
    m_readyBound.start(m_readyTimeoutMs);
    if (m_display) {
        // A round trip: the compositor has handled everything sent to it before (the keys of
        // an earlier press included).
        m_sync = wl_display_sync(m_display);
        wl_callback_add_listener(m_sync, &syncListener, this);
        flush();
    } else {
        checkReady();
    }
}

void KwinFakeInputKeySynthesizer::checkReady()
{
    if (m_waiting.isEmpty() || m_sync || m_held.anyHeld())
        return;
    finishWaiting();
}

void KwinFakeInputKeySynthesizer::finishWaiting()
{
    m_readyBound.stop();
    if (m_sync)
        wl_callback_destroy(std::exchange(m_sync, nullptr));
    const QList<std::function<void()>> waiting = std::exchange(m_waiting, {});
    for (const std::function<void()>& ready : waiting)
        ready();
}

void KwinFakeInputKeySynthesizer::sendKey(quint32 evdevCode, bool pressed)
{
    org_kde_kwin_fake_input_keyboard_key(m_fakeInput, evdevCode,
                                         pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                 : WL_KEYBOARD_KEY_STATE_RELEASED);
    if (pressed)
        m_pressed.append(evdevCode);
    else
        m_pressed.removeOne(evdevCode);
}

bool KwinFakeInputKeySynthesizer::postKeyPress(quint16 virtualKeyCode, quint64 modifierFlags)
{
    if (!isAvailable()) {
        qCWarning(lcWayland) << "❌ Cannot send keys: no compositor granting fake input";
        return false;
    }
    const std::optional<KeyChordTranslator::Chord> chord = WaylandFocusedWindow::chord(
        virtualKeyCode, modifierFlags, m_terminalClasses, m_workspace, m_accessibility);
    if (!chord)
        return false;

    const std::optional<XkbKeymap::KeyPosition> key = m_keymap->find(chord->keysym);
    if (!key) {
        qCWarning(lcWayland) << "❌ The keymap has no key for keysym" << Qt::hex << chord->keysym;
        return false;
    }
    QList<quint32> modifierKeysyms = WaylandFocusedWindow::modifierKeysyms(*chord);
    if (key->needsShift && !modifierKeysyms.contains(XKB_KEY_Shift_L))
        modifierKeysyms.append(XKB_KEY_Shift_L);
    if (key->needsLevelThree)
        modifierKeysyms.append(XKB_KEY_ISO_Level3_Shift);
    QList<quint32> modifiers;
    for (const xkb_keysym_t keysym : modifierKeysyms) {
        const std::optional<XkbKeymap::KeyPosition> modifier = m_keymap->find(keysym);
        if (!modifier || modifier->needsShift || modifier->needsLevelThree) {
            qCWarning(lcWayland) << "❌ The keymap has no modifier key" << Qt::hex << keysym;
            return false;
        }
        modifiers.append(modifier->evdevCode);
    }

    // Whatever modifier is down (the user's, or one a broken run left), the chord goes alone.
    for (const quint32 code : m_keymap->modifierKeys())
        org_kde_kwin_fake_input_keyboard_key(m_fakeInput, code, WL_KEYBOARD_KEY_STATE_RELEASED);
    for (const quint32 code : modifiers)
        sendKey(code, true);
    sendKey(key->evdevCode, true);
    sendKey(key->evdevCode, false);
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        sendKey(*it, false);
    return flush();
}

KeySynthesizer::Target KwinFakeInputKeySynthesizer::focusedTarget()
{
    const KeyChordTranslator chords(KeyChordTranslator::parseTerminalClasses(
        m_terminalClasses ? m_terminalClasses() : QString()));
    return WaylandFocusedWindow::target(focusedWindowKind(chords));
}

KeyChordTranslator::WindowKind
KwinFakeInputKeySynthesizer::focusedWindowKind(const KeyChordTranslator& translator)
{
    return WaylandFocusedWindow::kind(m_workspace, m_accessibility, translator);
}
