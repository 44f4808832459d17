#include "platform/x11/X11KeySynthesizer.h"

#include "platform/x11/X11GrabTracker.h"

#include "platform/AccessibilityBridge.h"
#include "platform/TerminalRecognizer.h"

#include "platform/x11/X11Log.h"
#include "platform/x11/X11Properties.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// How often held keys are looked at while waiting for the user to let go of them (the server
// sends no event for keys we have not grabbed).
constexpr int heldKeysPollMs = 5;
// Without the application's FocusIn after our grab, this long after the release of the
// shortcut's key it has the keyboard back (measured: 3 of 8 runs of Alt+S in a GTK editor lost
// the selection with no pause, 0 of 8 with 60 ms).
constexpr int afterGrabFallbackMs = 100;

constexpr xcb_keysym_t controlKeysym = 0xffe3; // Control_L
constexpr xcb_keysym_t altKeysym = 0xffe9;     // Alt_L
constexpr xcb_keysym_t superKeysym = 0xffeb;   // Super_L
constexpr xcb_keysym_t shiftKeysym = 0xffe1;   // Shift_L
constexpr xcb_keysym_t numLockKeysym = 0xff7f;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
};

xcb_keycode_t keycodeFor(xcb_key_symbols_t* symbols, xcb_keysym_t keysym)
{
    Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, keysym));
    return codes ? codes.get()[0] : XCB_NO_SYMBOL;
}

// Sends fake key events; remembers which keys it pressed so a failure can let go of them.
class FakeKeyboard {
public:
    explicit FakeKeyboard(xcb_connection_t* connection) : m_connection(connection) {}

    void press(xcb_keycode_t keycode) { send(XCB_KEY_PRESS, keycode); }
    void release(xcb_keycode_t keycode) { send(XCB_KEY_RELEASE, keycode); }

    // Waits until the server has processed everything sent; false when it refused an event.
    bool flush()
    {
        bool ok = true;
        for (const xcb_void_cookie_t& cookie : m_pending) {
            if (Reply<xcb_generic_error_t> error{xcb_request_check(m_connection, cookie)})
                ok = false;
        }
        m_pending.clear();
        X11Properties::sync(m_connection);
        return ok;
    }

private:
    void send(uint8_t type, xcb_keycode_t keycode)
    {
        m_pending.append(xcb_test_fake_input_checked(m_connection, type, keycode, XCB_CURRENT_TIME,
                                                     XCB_NONE, 0, 0, 0));
    }

    xcb_connection_t* m_connection;
    QList<xcb_void_cookie_t> m_pending;
};

} // namespace

X11KeySynthesizer::X11KeySynthesizer(TerminalClasses terminalClasses, QObject* parent)
    : QObject(parent), m_terminalClasses(std::move(terminalClasses))
{
    m_poll.setSingleShot(true);
    connect(&m_poll, &QTimer::timeout, this, &X11KeySynthesizer::checkReady);
    // The release of the shortcut's key and the application's FocusIn are events: a wait for
    // them ends when they come, not at the next look at the held keys.
    m_grabListener = X11GrabTracker::addListener([this] {
        if (!m_waiting.isEmpty())
            m_poll.start(0);
    });
}

X11KeySynthesizer::~X11KeySynthesizer()
{
    X11GrabTracker::removeListener(m_grabListener);
}

KeyChordTranslator X11KeySynthesizer::translator() const
{
    return KeyChordTranslator(KeyChordTranslator::parseTerminalClasses(
        m_terminalClasses ? m_terminalClasses() : QString()));
}

KeySynthesizer::Target X11KeySynthesizer::focusedTarget()
{
    switch (focusedWindowKind(translator())) {
    case KeyChordTranslator::WindowKind::application:
        return Target::application;
    case KeyChordTranslator::WindowKind::terminal:
        return Target::terminal;
    case KeyChordTranslator::WindowKind::terminalWithoutClipboardKeys:
        return Target::terminalWithoutClipboardKeys;
    }
    return Target::application;
}

void X11KeySynthesizer::whenReadyToType(std::function<void()> ready)
{
    m_waiting.append(std::move(ready));
    if (m_waiting.size() == 1) {
        m_deadline = QDeadlineTimer(m_releaseTimeoutMs);
        checkReady();
    }
}

void X11KeySynthesizer::checkReady()
{
    const auto display = X11Properties::qtDisplay();
    if (display && !m_deadline.hasExpired() && !readyToType(display->connection)) {
        m_poll.start(heldKeysPollMs);
        return;
    }
    const QList<std::function<void()>> waiting = std::exchange(m_waiting, {});
    for (const std::function<void()>& ready : waiting)
        ready();
}

bool X11KeySynthesizer::readyToType(xcb_connection_t* connection) const
{
    if (X11GrabTracker::shortcutKeyHeld())
        return false;
    const qint64 sinceRelease = X11GrabTracker::msSinceRelease();
    if (sinceRelease >= 0 && sinceRelease < afterGrabFallbackMs &&
        !X11GrabTracker::focusReturnedSinceRelease())
        return false;
    return heldModifierKeycodes(connection).isEmpty();
}

bool X11KeySynthesizer::hasXTest(const QByteArray& displayName)
{
    xcb_connection_t* connection = nullptr;
    bool owned = false;
    if (displayName.isEmpty() && qGuiApp) {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            connection = x11->connection();
    }
    if (!connection) {
        connection =
            xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), nullptr);
        owned = true;
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            qCInfo(lcX11) << "ℹ️ No X server: key presses cannot be synthesized";
            return false;
        }
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_test_id);
    const bool present = extension && extension->present;
    if (owned)
        xcb_disconnect(connection);
    return present;
}

bool X11KeySynthesizer::isAvailable()
{
    const auto display = X11Properties::qtDisplay();
    if (!display)
        return false;
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(display->connection, &xcb_test_id);
    return extension && extension->present;
}

bool X11KeySynthesizer::postKeyPress(quint16 virtualKeyCode, quint64 modifierFlags)
{
    const auto display = X11Properties::qtDisplay();
    if (!display || !isAvailable()) {
        qCWarning(lcX11) << "❌ Cannot synthesize keys: no X server with the XTEST extension";
        return false;
    }
    xcb_connection_t* connection = display->connection;

    const KeyChordTranslator chords = translator();
    const KeyChordTranslator::Result result =
        chords.translate(virtualKeyCode, modifierFlags, focusedWindowKind(chords));
    switch (result.outcome) {
    case KeyChordTranslator::Outcome::unmappedKey:
        qCWarning(lcX11) << "❌ No X11 key for key code" << virtualKeyCode;
        return false;
    case KeyChordTranslator::Outcome::refusedInTerminal:
        qCInfo(lcX11) << "🚫 Not posting this clipboard key into a terminal window";
        return false;
    case KeyChordTranslator::Outcome::posted:
        break;
    }

    std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols(
        xcb_key_symbols_alloc(connection));
    const xcb_keycode_t key = keycodeFor(symbols.get(), result.chord.keysym);
    if (key == XCB_NO_SYMBOL) {
        qCWarning(lcX11) << "❌ The keyboard layout has no key for keysym" << Qt::hex
                         << result.chord.keysym;
        return false;
    }
    QList<xcb_keycode_t> modifiers;
    const std::pair<KeyChordTranslator::Modifier, xcb_keysym_t> modifierKeys[] = {
        {KeyChordTranslator::control, controlKeysym},
        {KeyChordTranslator::alt, altKeysym},
        {KeyChordTranslator::super, superKeysym},
        {KeyChordTranslator::shift, shiftKeysym},
    };
    for (const auto& [bit, keysym] : modifierKeys) {
        if (!(result.chord.modifiers & bit))
            continue;
        const xcb_keycode_t code = keycodeFor(symbols.get(), keysym);
        if (code == XCB_NO_SYMBOL) {
            qCWarning(lcX11) << "❌ The keyboard layout has no modifier key" << Qt::hex << keysym;
            return false;
        }
        modifiers.append(code);
    }

    FakeKeyboard keyboard(connection);
    const QList<xcb_keycode_t> stillHeld = heldModifierKeycodes(connection);
    if (!stillHeld.isEmpty()) {
        qCWarning(lcX11) << "⚠️ Modifiers still held; releasing them for the synthesized key";
        for (xcb_keycode_t code : stillHeld)
            keyboard.release(code);
    }

    // The release follows at once: the server delivers both in order, and the application sees
    // one press of the chord.
    for (xcb_keycode_t code : modifiers)
        keyboard.press(code);
    keyboard.press(key);
    keyboard.release(key);
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        keyboard.release(*it);
    if (!keyboard.flush()) {
        qCWarning(lcX11) << "❌ The X server refused a synthesized key event";
        return false;
    }
    return true;
}

KeyChordTranslator::WindowKind
X11KeySynthesizer::focusedWindowKind(const KeyChordTranslator& translator) const
{
    const auto display = X11Properties::qtDisplay();
    if (!display)
        return KeyChordTranslator::WindowKind::application;
    const xcb_window_t window = X11Properties::activeWindow(*display);
    if (window == XCB_NONE)
        return KeyChordTranslator::WindowKind::application;
    const X11Properties::WindowClass windowClass =
        X11Properties::windowClass(display->connection, window);
    const KeyChordTranslator::WindowKind listed =
        translator.classify(windowClass.instanceName, windowClass.className);
    if (listed != KeyChordTranslator::WindowKind::application)
        return listed;

    // On no list: what the window is decides.
    const qint64 pid =
        X11Properties::cardinal(display->connection, window, "_NET_WM_PID", XCB_ATOM_CARDINAL)
            .value_or(0);
    if (pid <= 0)
        return listed;
    TerminalRecognizer::Evidence evidence;
    evidence.holdsPseudoTerminalMaster = TerminalRecognizer::holdsPseudoTerminalMaster(pid);
    if (m_accessibility) {
        RunningApplication application;
        application.bundleIdentifier = windowClass.className;
        application.processIdentifier = pid;
        application.windowId = window;
        if (const std::unique_ptr<AccessibleElement> element =
                m_accessibility->focusedElement(application))
            evidence.focusedRole = element->role();
    }
    if (!evidence.holdsPseudoTerminalMaster && !evidence.focusedRole)
        return listed;
    evidence.executableName = TerminalRecognizer::executableName(pid);
    const KeyChordTranslator::WindowKind kind = TerminalRecognizer::classify(evidence);
    if (kind != KeyChordTranslator::WindowKind::application)
        qCDebug(lcX11).noquote() << "Window of" << windowClass.className
                                 << "(" + evidence.executableName + ") is a terminal by "
                                 << (evidence.holdsPseudoTerminalMaster ? "its pseudo-terminal"
                                                                        : "its role");
    return kind;
}

QList<xcb_keycode_t> X11KeySynthesizer::heldModifierKeycodes(xcb_connection_t* connection) const
{
    QList<xcb_keycode_t> held;
    Reply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    Reply<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    if (!mapping || !keymap)
        return held;

    std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols(
        xcb_key_symbols_alloc(connection));
    const xcb_keycode_t numLock = keycodeFor(symbols.get(), numLockKeysym);
    const int perModifier = mapping->keycodes_per_modifier;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    for (int modifier = 0; modifier < 8; ++modifier) {
        if (modifier == XCB_MAP_INDEX_LOCK)
            continue;
        const xcb_keycode_t* row = codes + modifier * perModifier;
        // The modifier NumLock sits on is a lock as well; it changes no shortcut.
        if (numLock != XCB_NO_SYMBOL &&
            std::find(row, row + perModifier, numLock) != row + perModifier)
            continue;
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = row[i];
            if (code != 0 && (keymap->keys[code / 8] & (1 << (code % 8))) && !held.contains(code))
                held.append(code);
        }
    }
    return held;
}
