#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <memory>
#include <optional>

struct xkb_context;
struct xkb_keymap;

// A compositor's keymap (the text its wl_keyboard sends), asked where a keysym sits: which key
// types it and which level modifiers that needs. Key codes are evdev codes (xkb code - 8), the
// codes fake input and virtual keyboards send.
class XkbKeymap final {
public:
    struct KeyPosition {
        quint32 evdevCode = 0;
        bool needsShift = false;
        bool needsLevelThree = false; // AltGr

        bool operator==(const KeyPosition&) const = default;
    };

    // Null when the text is not a keymap xkbcommon can compile.
    static std::unique_ptr<XkbKeymap> fromText(const QByteArray& text);
    // The keymap of a layout on an evdev pc105 keyboard ("us"), from the system's XKB data; null
    // when it does not compile.
    static std::unique_ptr<XkbKeymap> fromLayout(const char* layout);
    ~XkbKeymap();
    XkbKeymap(const XkbKeymap&) = delete;
    XkbKeymap& operator=(const XkbKeymap&) = delete;

    // The key and level producing keysym, searched in the first layout before the others (the
    // active group is known only to the focused client), with the fewest level modifiers.
    std::optional<KeyPosition> find(quint32 keysym) const;
    // Every key whose first keysym is a modifier (Shift, Control, Alt, Meta, Super, Hyper,
    // AltGr), in key-code order.
    QList<quint32> modifierKeys() const;
    // The keymap as text, ended by a NUL byte: what a virtual keyboard uploads.
    QByteArray text() const;
    // The mask of a real modifier by its XKB name ("Shift", "Control", "Mod1"); 0 when the
    // keymap has none of that name.
    quint32 modifierMask(const char* name) const;

private:
    XkbKeymap(xkb_context* context, xkb_keymap* keymap);

    xkb_context* m_context;
    xkb_keymap* m_keymap;
};
