#include "KwinTestKeyboard.h"

#include "fake-input-client-protocol.h"

#include <QByteArray>

#include <wayland-client.h>

namespace {
const wl_registry_listener registryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        if (QByteArray(interface) == org_kde_kwin_fake_input_interface.name && version >= 4)
            *static_cast<org_kde_kwin_fake_input**>(data) = static_cast<org_kde_kwin_fake_input*>(
                wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
    },
    [](void*, wl_registry*, uint32_t) {},
};
} // namespace

KwinTestKeyboard::KwinTestKeyboard()
{
    m_display = wl_display_connect(nullptr);
    if (!m_display)
        return;
    wl_registry* registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(registry, &registryListener, &m_fakeInput);
    wl_display_roundtrip(m_display);
    wl_registry_destroy(registry);
    if (m_fakeInput) {
        org_kde_kwin_fake_input_authenticate(m_fakeInput, "Quillfen tests", "the user's keys");
        wl_display_roundtrip(m_display);
    }
}

KwinTestKeyboard::~KwinTestKeyboard()
{
    if (m_fakeInput) {
        while (!m_pressed.isEmpty())
            send(m_pressed.last(), false);
        org_kde_kwin_fake_input_destroy(m_fakeInput);
    }
    if (m_display)
        wl_display_disconnect(m_display);
}

bool KwinTestKeyboard::send(quint32 evdevCode, bool pressed)
{
    if (!m_fakeInput)
        return false;
    org_kde_kwin_fake_input_keyboard_key(m_fakeInput, evdevCode,
                                         pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                 : WL_KEYBOARD_KEY_STATE_RELEASED);
    if (pressed)
        m_pressed.append(evdevCode);
    else
        m_pressed.removeAll(evdevCode);
    return wl_display_roundtrip(m_display) >= 0;
}

bool KwinTestKeyboard::press(quint32 evdevCode)
{
    return send(evdevCode, true);
}

bool KwinTestKeyboard::release(quint32 evdevCode)
{
    return send(evdevCode, false);
}

bool KwinTestKeyboard::chord(const QList<quint32>& evdevCodes)
{
    bool ok = true;
    for (const quint32 code : evdevCodes)
        ok = press(code) && ok;
    for (auto it = evdevCodes.crbegin(); it != evdevCodes.crend(); ++it)
        ok = release(*it) && ok;
    return ok;
}
