#include "platform/wayland/XkbKeymap.h"

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdlib>

namespace {
constexpr quint32 evdevOffset = 8;

bool isModifierKeysym(xkb_keysym_t keysym)
{
    if (keysym == XKB_KEY_Caps_Lock || keysym == XKB_KEY_Shift_Lock)
        return false;
    return (keysym >= XKB_KEY_Shift_L && keysym <= XKB_KEY_Hyper_R) ||
           keysym == XKB_KEY_ISO_Level3_Shift || keysym == XKB_KEY_ISO_Level5_Shift;
}
} // namespace

std::unique_ptr<XkbKeymap> XkbKeymap::fromText(const QByteArray& text)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    if (!context)
        return nullptr;
    // The text is not trusted to end where the compositor said: compile a terminated copy.
    const QByteArray terminated(text.constData(), qstrnlen(text.constData(), text.size()));
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(
        context, terminated.constData(), static_cast<size_t>(terminated.size()),
        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    return std::unique_ptr<XkbKeymap>(new XkbKeymap(context, keymap));
}

std::unique_ptr<XkbKeymap> XkbKeymap::fromLayout(const char* layout)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        return nullptr;
    const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    return std::unique_ptr<XkbKeymap>(new XkbKeymap(context, keymap));
}

XkbKeymap::XkbKeymap(xkb_context* context, xkb_keymap* keymap)
    : m_context(context), m_keymap(keymap)
{
}

XkbKeymap::~XkbKeymap()
{
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

std::optional<XkbKeymap::KeyPosition> XkbKeymap::find(quint32 keysym) const
{
    const xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(m_keymap, XKB_MOD_NAME_SHIFT);
    // LevelThree is a virtual modifier; the level masks name the real one it sits on (Mod5).
    const xkb_mod_index_t levelThreeIndex = xkb_keymap_mod_get_index(m_keymap, "Mod5");
    const auto bit = [](xkb_mod_index_t index) -> xkb_mod_mask_t {
        return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t(1) << index;
    };
    const xkb_mod_mask_t shift = bit(shiftIndex);
    const xkb_mod_mask_t levelThree = bit(levelThreeIndex);

    const xkb_keycode_t first = xkb_keymap_min_keycode(m_keymap);
    const xkb_keycode_t last = xkb_keymap_max_keycode(m_keymap);
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(m_keymap);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        std::optional<KeyPosition> best;
        int bestCost = 3;
        for (xkb_keycode_t key = first; key <= last && key >= evdevOffset; ++key) {
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(m_keymap, key, layout);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const xkb_keysym_t* syms = nullptr;
                if (xkb_keymap_key_get_syms_by_level(m_keymap, key, layout, level, &syms) != 1 ||
                    syms[0] != keysym)
                    continue;
                std::array<xkb_mod_mask_t, 16> masks{};
                const size_t count = xkb_keymap_key_get_mods_for_level(m_keymap, key, layout, level,
                                                                       masks.data(), masks.size());
                for (size_t i = 0; i < count; ++i) {
                    const xkb_mod_mask_t mask = masks[i];
                    if (mask & ~(shift | levelThree))
                        continue; // a level behind Lock, NumLock or the like
                    const int cost = ((mask & shift) ? 1 : 0) + ((mask & levelThree) ? 1 : 0);
                    if (cost < bestCost) {
                        bestCost = cost;
                        best = KeyPosition{key - evdevOffset, (mask & shift) != 0,
                                           (mask & levelThree) != 0};
                    }
                }
            }
        }
        if (best)
            return best;
    }
    return std::nullopt;
}

QList<quint32> XkbKeymap::modifierKeys() const
{
    QList<quint32> keys;
    const xkb_keycode_t first = xkb_keymap_min_keycode(m_keymap);
    const xkb_keycode_t last = xkb_keymap_max_keycode(m_keymap);
    for (xkb_keycode_t key = first; key <= last && key >= evdevOffset; ++key) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(m_keymap, key, 0, 0, &syms) == 1 &&
            isModifierKeysym(syms[0]))
            keys.append(key - evdevOffset);
    }
    return keys;
}

QByteArray XkbKeymap::text() const
{
    char* text = xkb_keymap_get_as_string(m_keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text)
        return {};
    QByteArray copy(text, qsizetype(qstrlen(text)) + 1);
    std::free(text);
    return copy;
}

quint32 XkbKeymap::modifierMask(const char* name) const
{
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(m_keymap, name);
    return index == XKB_MOD_INVALID ? 0 : quint32(1) << index;
}
