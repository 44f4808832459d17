#include "platform/x11/X11HotkeyBackend.h"

#include "platform/x11/MacKeyMap.h"
#include "platform/x11/X11GrabTracker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb_keysyms.h>
#define explicit explicit_ // the xkb header uses the C++ keyword as a field name
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

Q_LOGGING_CATEGORY(lcX11Hotkeys, "quillfen.hotkeys.x11", QtInfoMsg)

namespace {

constexpr xcb_keysym_t numLockKeysym = 0xff7f;
constexpr xcb_keysym_t scrollLockKeysym = 0xff14;

// The modifiers a shortcut can carry; everything else in an event's state is a lock or
// irrelevant (e.g. the level-3 shift).
constexpr uint16_t shortcutModifierMask =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

uint16_t xModifiers(quint32 hotkeyModifiers)
{
    uint16_t mask = 0;
    if (hotkeyModifiers & HotkeyModifiers::command)
        mask |= XCB_MOD_MASK_CONTROL;
    if (hotkeyModifiers & HotkeyModifiers::option)
        mask |= XCB_MOD_MASK_1;
    if (hotkeyModifiers & HotkeyModifiers::control)
        mask |= XCB_MOD_MASK_4;
    if (hotkeyModifiers & HotkeyModifiers::shift)
        mask |= XCB_MOD_MASK_SHIFT;
    return mask;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using XcbPtr = std::unique_ptr<T, FreeDeleter>;

// The key codes that produce keysym on the current mapping.
std::vector<xcb_keycode_t> keycodesFor(xcb_key_symbols_t* symbols, xcb_keysym_t keysym)
{
    std::vector<xcb_keycode_t> keycodes;
    XcbPtr<xcb_keycode_t> list(xcb_key_symbols_get_keycode(symbols, keysym));
    for (const xcb_keycode_t* code = list.get(); code && *code != XCB_NO_SYMBOL; ++code)
        keycodes.push_back(*code);
    return keycodes;
}

} // namespace

X11HotkeyBackend::X11HotkeyBackend(QObject* parent)
{
    setParent(parent);
}

X11HotkeyBackend::~X11HotkeyBackend()
{
    // Without the application the display connection is already closed.
    if (!QCoreApplication::instance())
        return;
    removeEventHandler();
    for (auto& [id, registration] : registrations_)
        ungrab(registration);
    if (connection_)
        xcb_flush(connection_);
    if (keySymbols_)
        xcb_key_symbols_free(keySymbols_);
}

bool X11HotkeyBackend::ensureConnection()
{
    if (connection_)
        return true;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    connection_ = x11->connection();
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection_, &xcb_xkb_id);
    xkbPresent_ = xkb && xkb->present;
    xkbFirstEvent_ = xkbPresent_ ? xkb->first_event : 0;
    loadKeyboardMapping();
    return true;
}

void X11HotkeyBackend::loadKeyboardMapping()
{
    if (keySymbols_)
        xcb_key_symbols_free(keySymbols_);
    keySymbols_ = xcb_key_symbols_alloc(connection_);

    // The lock modifiers are wherever the modifier map puts Num Lock and Scroll Lock.
    numLockMask_ = 0;
    scrollLockMask_ = 0;
    const std::vector<xcb_keycode_t> numLock = keycodesFor(keySymbols_, numLockKeysym);
    const std::vector<xcb_keycode_t> scrollLock = keycodesFor(keySymbols_, scrollLockKeysym);
    XcbPtr<xcb_get_modifier_mapping_reply_t> map(xcb_get_modifier_mapping_reply(
        connection_, xcb_get_modifier_mapping(connection_), nullptr));
    if (!map)
        return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        const auto bit = static_cast<uint16_t>(1u << modifier);
        if (bit & (shortcutModifierMask | XCB_MOD_MASK_LOCK))
            continue;
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code == 0)
                continue;
            if (std::find(numLock.begin(), numLock.end(), code) != numLock.end())
                numLockMask_ |= bit;
            if (std::find(scrollLock.begin(), scrollLock.end(), code) != scrollLock.end())
                scrollLockMask_ |= bit;
        }
    }
}

void X11HotkeyBackend::enableDetectableAutoRepeat()
{
    if (detectableAutoRepeat_ || !xkbPresent_)
        return;
    XcbPtr<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
        connection_,
        xcb_xkb_use_extension(connection_, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    if (!use || !use->supported) {
        qCWarning(lcX11Hotkeys) << "⚠️ XKB not usable: held shortcuts will repeat";
        return;
    }
    constexpr uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    XcbPtr<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
        connection_,
        xcb_xkb_per_client_flags(connection_, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0),
        nullptr));
    detectableAutoRepeat_ = flags && (flags->value & flag);
    if (!detectableAutoRepeat_)
        qCWarning(lcX11Hotkeys)
            << "⚠️ Detectable auto-repeat refused: held shortcuts will repeat";
}

int X11HotkeyBackend::installEventHandler()
{
    if (!ensureConnection())
        return StatusNoDisplay;
    enableDetectableAutoRepeat();
    if (!filterInstalled_) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        filterInstalled_ = true;
    }
    return StatusOk;
}

void X11HotkeyBackend::removeEventHandler()
{
    if (filterInstalled_) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        filterInstalled_ = false;
    }
    held_.clear();
    X11GrabTracker::setShortcutKeyHeld(false);
}

std::vector<uint16_t> X11HotkeyBackend::lockCombinations() const
{
    std::vector<uint16_t> locks{XCB_MOD_MASK_LOCK};
    for (const uint16_t mask : {numLockMask_, scrollLockMask_}) {
        if (mask && std::find(locks.begin(), locks.end(), mask) == locks.end())
            locks.push_back(mask);
    }
    std::vector<uint16_t> combinations;
    for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
        uint16_t combination = 0;
        for (std::size_t i = 0; i < locks.size(); ++i) {
            if (subset & (1u << i))
                combination |= locks[i];
        }
        combinations.push_back(combination);
    }
    return combinations;
}

int X11HotkeyBackend::grab(Registration& registration)
{
    const std::optional<quint32> keysym = MacKeyMap::keysymForKeyCode(registration.virtualKeyCode);
    if (!keysym)
        return StatusUnmappedKey;
    registration.keycodes = keycodesFor(keySymbols_, *keysym);
    if (registration.keycodes.empty())
        return StatusUnmappedKey;

    // Grabbing a combination this connection already holds would silently take it over.
    for (const auto& [id, other] : registrations_) {
        if (&other == &registration || other.modifiers != registration.modifiers)
            continue;
        for (const xcb_keycode_t code : registration.keycodes) {
            if (std::find(other.keycodes.begin(), other.keycodes.end(), code) !=
                other.keycodes.end())
                return StatusAlreadyRegistered;
        }
    }

    std::vector<std::pair<Grab, xcb_void_cookie_t>> requests;
    for (const xcb_keycode_t code : registration.keycodes) {
        for (const uint16_t locks : lockCombinations()) {
            const Grab grab{code, static_cast<uint16_t>(registration.modifiers | locks)};
            requests.emplace_back(grab, xcb_grab_key_checked(connection_, 1, root_, grab.modifiers,
                                                             grab.keycode, XCB_GRAB_MODE_ASYNC,
                                                             XCB_GRAB_MODE_ASYNC));
        }
    }
    int status = StatusOk;
    for (const auto& [grab, cookie] : requests) {
        XcbPtr<xcb_generic_error_t> error(xcb_request_check(connection_, cookie));
        if (error) {
            if (status == StatusOk)
                status =
                    error->error_code == XCB_ACCESS ? int(StatusTaken) : int(error->error_code);
        } else {
            registration.grabs.push_back(grab);
        }
    }
    if (status != StatusOk) {
        ungrab(registration);
        registration.keycodes.clear();
    }
    return status;
}

void X11HotkeyBackend::ungrab(Registration& registration)
{
    for (const Grab& grab : registration.grabs)
        xcb_ungrab_key(connection_, grab.keycode, root_, grab.modifiers);
    registration.grabs.clear();
}

int X11HotkeyBackend::registerHotkey(quint32 id, quint16 virtualKeyCode, quint32 hotkeyModifiers)
{
    if (!ensureConnection())
        return StatusNoDisplay;
    if (registrations_.count(id))
        return StatusIdInUse;
    Registration& registration = registrations_[id];
    registration.virtualKeyCode = virtualKeyCode;
    registration.modifiers = xModifiers(hotkeyModifiers);
    const int status = grab(registration);
    xcb_flush(connection_);
    if (status != StatusOk)
        registrations_.erase(id);
    return status;
}

void X11HotkeyBackend::unregisterHotkey(quint32 id)
{
    const auto found = registrations_.find(id);
    if (found == registrations_.end())
        return;
    ungrab(found->second);
    xcb_flush(connection_);
    registrations_.erase(found);
    std::erase_if(held_, [id](const auto& entry) { return entry.second == id; });
    X11GrabTracker::setShortcutKeyHeld(!held_.empty());
}

void X11HotkeyBackend::scheduleRegrab()
{
    if (regrabScheduled_)
        return;
    // A layout switch arrives as a burst of notifications; grab once after it.
    regrabScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        regrabScheduled_ = false;
        regrabAll();
    });
}

void X11HotkeyBackend::regrabAll()
{
    // The keyboard notifications also come when nothing moved: the first key of another device
    // (a second keyboard, a tool typing through XTEST) switches the core keyboard over to it.
    // Only a shortcut whose grabs are no longer the ones the mapping asks for is grabbed again:
    // between giving a grab up and taking it again a press would reach the focused application,
    // and a shortcut held meanwhile would lose its release.
    loadKeyboardMapping();
    const std::vector<uint16_t> locks = lockCombinations();
    for (auto& [id, registration] : registrations_) {
        const std::optional<quint32> keysym =
            MacKeyMap::keysymForKeyCode(registration.virtualKeyCode);
        std::vector<Grab> wanted;
        if (keysym) {
            for (const xcb_keycode_t code : keycodesFor(keySymbols_, *keysym))
                for (const uint16_t lock : locks)
                    wanted.push_back({code, static_cast<uint16_t>(registration.modifiers | lock)});
        }
        const auto sameGrabs = [&] {
            if (wanted.size() != registration.grabs.size())
                return false;
            return std::all_of(wanted.begin(), wanted.end(), [&](const Grab& grab) {
                return std::any_of(
                    registration.grabs.begin(), registration.grabs.end(), [&](const Grab& held) {
                        return held.keycode == grab.keycode && held.modifiers == grab.modifiers;
                    });
            });
        };
        if (!wanted.empty() && sameGrabs())
            continue;
        ungrab(registration);
        std::erase_if(held_, [id](const auto& entry) { return entry.second == id; });
        const int status = grab(registration);
        if (status != StatusOk)
            qCWarning(lcX11Hotkeys).noquote()
                << QStringLiteral("❌ Hotkey %1 lost after the keyboard mapping changed: %2")
                       .arg(id)
                       .arg(status);
    }
    X11GrabTracker::setShortcutKeyHeld(!held_.empty());
    xcb_flush(connection_);
}

void X11HotkeyBackend::watchFocusReturn(xcb_keycode_t pressedKey)
{
    stopWatchingFocus();
    XcbPtr<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
        focus->focus == root_)
        return;
    // Our own windows keep the event mask Qt gave them.
    for (const QWindow* own : QGuiApplication::allWindows()) {
        if (own->handle() && own->winId() == focus->focus)
            return;
    }
    // Every client has its own event mask on a window: selecting on the application's window
    // changes nothing for the application.
    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(connection_, focus->focus, XCB_CW_EVENT_MASK, &mask);
    focusWatched_ = focus->focus;
    // A quick tap (or a tool) may have released the key before we got to its press: then the
    // FocusIn is already gone by, and no longer watched for.
    XcbPtr<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr));
    if (keymap && !(keymap->keys[pressedKey / 8] & (1 << (pressedKey % 8)))) {
        X11GrabTracker::noteGrabAlreadyOver();
        stopWatchingFocus();
    }
    xcb_flush(connection_);
}

void X11HotkeyBackend::stopWatchingFocus()
{
    if (focusWatched_ == XCB_WINDOW_NONE)
        return;
    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(connection_, focusWatched_, XCB_CW_EVENT_MASK, &none);
    xcb_flush(connection_);
    focusWatched_ = XCB_WINDOW_NONE;
}

bool X11HotkeyBackend::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;

    switch (type) {
    case XCB_KEY_PRESS: {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // Our grabs are on the root window; keys typed into our own windows (a shortcut
        // recorder, the palette) are theirs.
        if (key->event != root_)
            return false;
        const uint16_t modifiers = key->state & shortcutModifierMask;
        for (const auto& [id, registration] : registrations_) {
            if (registration.modifiers != modifiers || registration.grabs.empty() ||
                std::find(registration.keycodes.begin(), registration.keycodes.end(),
                          key->detail) == registration.keycodes.end())
                continue;
            if (held_.count(key->detail))
                return true; // auto-repeat while held
            held_[key->detail] = id;
            lastPressTime_ = key->time;
            X11GrabTracker::setShortcutKeyHeld(true);
            watchFocusReturn(key->detail);
            emit pressed(id);
            return true;
        }
        return false;
    }
    case XCB_KEY_RELEASE: {
        const auto* key = reinterpret_cast<const xcb_key_release_event_t*>(event);
        const auto found = held_.find(key->detail);
        if (found == held_.end())
            return false;
        const quint32 id = found->second;
        held_.erase(found);
        X11GrabTracker::setShortcutKeyHeld(!held_.empty());
        emit released(id);
        return true;
    }
    case XCB_FOCUS_IN: {
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        if (focusWatched_ == XCB_WINDOW_NONE || focus->event != focusWatched_ || !held_.empty())
            return false;
        X11GrabTracker::noteFocusReturned();
        stopWatchingFocus();
        return false;
    }
    case XCB_MAPPING_NOTIFY: {
        const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
        if (mapping->request != XCB_MAPPING_POINTER)
            scheduleRegrab();
        return false;
    }
    default:
        if (xkbPresent_ && type == xkbFirstEvent_) {
            // Every XKB event carries its kind in the second byte.
            const uint8_t xkbType = reinterpret_cast<const uint8_t*>(event)[1];
            if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY)
                scheduleRegrab();
        }
        return false;
    }
}
