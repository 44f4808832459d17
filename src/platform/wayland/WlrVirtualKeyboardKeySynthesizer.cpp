#include "platform/wayland/WlrVirtualKeyboardKeySynthesizer.h"

#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandFocusedWindow.h"
#include "platform/wayland/WaylandLog.h"
#include "platform/wayland/XkbKeymap.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <QPointer>

#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// Set-up round trips only: a local compositor answers in a few milliseconds.
constexpr int setUpTimeoutMs = 2000;

quint32 milliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return quint32(quint64(now.tv_sec) * 1000 + quint64(now.tv_nsec) / 1000000);
}
} // namespace

const wl_registry_listener WlrVirtualKeyboardKeySynthesizer::registryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
        auto* self = static_cast<WlrVirtualKeyboardKeySynthesizer*>(data);
        const QByteArray global(interface);
        if (global == wl_seat_interface.name && !self->m_seat) {
            self->m_seat =
                static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (global == zwp_virtual_keyboard_manager_v1_interface.name && !self->m_manager) {
            self->m_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

WlrVirtualKeyboardKeySynthesizer::WlrVirtualKeyboardKeySynthesizer(WaylandConnection& connection,
                                                                   TerminalClasses terminalClasses,
                                                                   QObject* parent)
    : QObject(parent), m_connection(connection), m_terminalClasses(std::move(terminalClasses))
{
    m_readyBound.setSingleShot(true);
    connect(&m_readyBound, &QTimer::timeout, this, [this] {
        qCWarning(lcWayland) << "⚠️ Typing without the compositor's answer";
        finishWaiting();
    });
    // Nothing more comes from a compositor that went away: whoever waits goes on (and fails).
    connect(&m_connection, &WaylandConnection::lost, this, [this] {
        if (!m_waiting.isEmpty())
            QTimer::singleShot(0, this, &WlrVirtualKeyboardKeySynthesizer::finishWaiting);
    });
    if (!m_connection.isConnected()) {
        qCInfo(lcWayland) << "No Wayland compositor to send keys to";
        return;
    }
    m_registry = wl_display_get_registry(m_connection.display());
    wl_registry_add_listener(m_registry, &registryListener, this);
    if (!m_connection.roundtrip(setUpTimeoutMs))
        return;
    if (!m_manager || !m_seat) {
        qCWarning(lcWayland) << "❌ The compositor offers no virtual keyboard "
                                "(zwp_virtual_keyboard_manager_v1): no keys can be sent";
        return;
    }
    m_keymap = XkbKeymap::fromLayout("us");
    if (!m_keymap) {
        qCWarning(lcWayland) << "❌ The US keymap does not compile (is xkb-data installed?)";
        return;
    }
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, m_seat);
    if (!uploadKeymap() || !m_connection.roundtrip(setUpTimeoutMs)) {
        qCWarning(lcWayland) << "❌ The compositor did not take the virtual keyboard";
        return;
    }
    qCInfo(lcWayland) << "⌨️ Keys go through a virtual keyboard";
}

WlrVirtualKeyboardKeySynthesizer::~WlrVirtualKeyboardKeySynthesizer()
{
    if (m_keyboard && m_connection.isConnected()) {
        releaseAll();
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
        // The releases must reach the compositor before anything else goes.
        m_connection.roundtrip(setUpTimeoutMs);
    } else if (m_keyboard) {
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    }
    if (m_manager)
        zwp_virtual_keyboard_manager_v1_destroy(m_manager);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_keymapFd >= 0)
        ::close(m_keymapFd);
}

bool WlrVirtualKeyboardKeySynthesizer::isAvailable() const
{
    return m_connection.isConnected() && m_keyboard && m_keymapFd >= 0;
}

bool WlrVirtualKeyboardKeySynthesizer::uploadKeymap()
{
    if (m_keymapFd < 0) {
        // Written once into a sealed file; the compositor maps it at every upload.
        const QByteArray text = m_keymap->text();
        const int fd = ::memfd_create("quillfen-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0 || text.isEmpty() ||
            ::write(fd, text.constData(), size_t(text.size())) != ssize_t(text.size())) {
            if (fd >= 0)
                ::close(fd);
            qCWarning(lcWayland) << "❌ Cannot hand the keymap to the compositor";
            return false;
        }
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
        m_keymapFd = fd;
        m_keymapSize = quint32(text.size());
    }
    zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, m_keymapFd,
                                   m_keymapSize);
    // A new keymap starts with no modifier down.
    m_modifiers = 0;
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
    return true;
}

void WlrVirtualKeyboardKeySynthesizer::sendKey(quint32 evdevCode, bool pressed)
{
    zwp_virtual_keyboard_v1_key(m_keyboard, milliseconds(), evdevCode,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                        : WL_KEYBOARD_KEY_STATE_RELEASED);
    if (pressed)
        m_pressed.append(evdevCode);
    else
        m_pressed.removeOne(evdevCode);
}

void WlrVirtualKeyboardKeySynthesizer::sendModifiers(quint32 depressed)
{
    if (depressed == m_modifiers)
        return;
    m_modifiers = depressed;
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, depressed, 0, 0, 0);
}

void WlrVirtualKeyboardKeySynthesizer::releaseAll()
{
    while (!m_pressed.isEmpty())
        sendKey(m_pressed.last(), false);
    sendModifiers(0);
}

bool WlrVirtualKeyboardKeySynthesizer::postKeyPress(quint16 virtualKeyCode, quint64 modifierFlags)
{
    if (!isAvailable()) {
        qCWarning(lcWayland) << "❌ Cannot send keys: no virtual keyboard";
        return false;
    }
    const std::optional<KeyChordTranslator::Chord> chord = WaylandFocusedWindow::chord(
        virtualKeyCode, modifierFlags, m_terminalClasses, m_workspace, m_accessibility);
    if (!chord)
        return false;

    const std::optional<XkbKeymap::KeyPosition> key = m_keymap->find(chord->keysym);
    if (!key) {
        qCWarning(lcWayland) << "❌ The keyboard's keymap has no key for keysym" << Qt::hex
                             << chord->keysym;
        return false;
    }
    struct Modifier {
        xkb_keysym_t keysym;
        const char* name; // the real modifier it sets
    };
    QList<Modifier> wanted;
    const std::pair<KeyChordTranslator::Modifier, Modifier> chordModifiers[] = {
        {KeyChordTranslator::control, {XKB_KEY_Control_L, XKB_MOD_NAME_CTRL}},
        {KeyChordTranslator::alt, {XKB_KEY_Alt_L, XKB_MOD_NAME_ALT}},
        {KeyChordTranslator::super, {XKB_KEY_Super_L, XKB_MOD_NAME_LOGO}},
        {KeyChordTranslator::shift, {XKB_KEY_Shift_L, XKB_MOD_NAME_SHIFT}},
    };
    for (const auto& [bit, modifier] : chordModifiers) {
        if (chord->modifiers & bit)
            wanted.append(modifier);
    }
    if (key->needsShift && !(chord->modifiers & KeyChordTranslator::shift))
        wanted.append({XKB_KEY_Shift_L, XKB_MOD_NAME_SHIFT});
    if (key->needsLevelThree)
        wanted.append({XKB_KEY_ISO_Level3_Shift, "Mod5"});
    QList<std::pair<quint32, quint32>> modifiers; // key code, mask
    for (const Modifier& modifier : wanted) {
        const std::optional<XkbKeymap::KeyPosition> position = m_keymap->find(modifier.keysym);
        const quint32 mask = m_keymap->modifierMask(modifier.name);
        if (!position || position->needsShift || position->needsLevelThree || mask == 0) {
            qCWarning(lcWayland) << "❌ The keyboard's keymap has no modifier key" << Qt::hex
                                 << modifier.keysym;
            return false;
        }
        modifiers.append({position->evdevCode, mask});
    }

    uploadKeymap();
    quint32 depressed = 0;
    for (const auto& [code, mask] : modifiers) {
        sendKey(code, true);
        sendModifiers(depressed |= mask);
    }
    sendKey(key->evdevCode, true);
    sendKey(key->evdevCode, false);
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it) {
        sendKey(it->first, false);
        sendModifiers(depressed &= ~it->second);
    }
    m_connection.flush();
    return m_connection.isConnected();
}

void WlrVirtualKeyboardKeySynthesizer::whenReadyToType(std::function<void()> ready)
{
    m_waiting.append(std::move(ready));
    if (m_waiting.size() > 1)
        return;
    if (!m_connection.isConnected()) {
        finishWaiting();
        return;
    }
    m_readyBound.start(m_readyTimeoutMs);
    const int serial = ++m_readySerial;
    const QPointer<WlrVirtualKeyboardKeySynthesizer> self(this);
    m_connection.sync([self, serial] {
        if (self && self->m_readySerial == serial && !self->m_waiting.isEmpty())
            self->finishWaiting();
    });
}

void WlrVirtualKeyboardKeySynthesizer::finishWaiting()
{
    m_readyBound.stop();
    ++m_readySerial;
    const QList<std::function<void()>> waiting = std::exchange(m_waiting, {});
    for (const std::function<void()>& ready : waiting)
        ready();
}

KeySynthesizer::Target WlrVirtualKeyboardKeySynthesizer::focusedTarget()
{
    const KeyChordTranslator chords(KeyChordTranslator::parseTerminalClasses(
        m_terminalClasses ? m_terminalClasses() : QString()));
    return WaylandFocusedWindow::target(
        WaylandFocusedWindow::kind(m_workspace, m_accessibility, chords));
}
