#include "KwinTestPointer.h"

#include "fake-input-client-protocol.h"

#include <QByteArray>

#include <linux/input-event-codes.h>
#include <wayland-client.h>

namespace {
// Absolute motion came with version 3.
constexpr uint32_t version = 3;

const wl_registry_listener registryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t offered) {
        if (QByteArray(interface) == org_kde_kwin_fake_input_interface.name && offered >= version)
            *static_cast<org_kde_kwin_fake_input**>(data) = static_cast<org_kde_kwin_fake_input*>(
                wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, version));
    },
    [](void*, wl_registry*, uint32_t) {},
};
} // namespace

KwinTestPointer::KwinTestPointer()
{
    m_display = wl_display_connect(nullptr);
    if (!m_display)
        return;
    wl_registry* registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(registry, &registryListener, &m_fakeInput);
    wl_display_roundtrip(m_display);
    wl_registry_destroy(registry);
    if (m_fakeInput) {
        org_kde_kwin_fake_input_authenticate(m_fakeInput, "Quillfen tests", "the user's pointer");
        wl_display_roundtrip(m_display);
    }
}

KwinTestPointer::~KwinTestPointer()
{
    if (m_fakeInput)
        org_kde_kwin_fake_input_destroy(m_fakeInput);
    if (m_display)
        wl_display_disconnect(m_display);
}

bool KwinTestPointer::clickAt(QPoint position)
{
    if (!m_fakeInput)
        return false;
    org_kde_kwin_fake_input_pointer_motion_absolute(m_fakeInput, wl_fixed_from_int(position.x()),
                                                    wl_fixed_from_int(position.y()));
    if (wl_display_roundtrip(m_display) < 0)
        return false;
    org_kde_kwin_fake_input_button(m_fakeInput, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    org_kde_kwin_fake_input_button(m_fakeInput, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    return wl_display_roundtrip(m_display) >= 0;
}
