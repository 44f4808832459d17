#include "platform/wayland/CompositorBindingsHotkeyBackend.h"

#include "platform/wayland/WaylandLog.h"

CompositorBindingsHotkeyBackend::CompositorBindingsHotkeyBackend(QObject* parent)
{
    setParent(parent);
}

int CompositorBindingsHotkeyBackend::installEventHandler()
{
    qCInfo(lcWayland).noquote()
        << "ℹ️ This compositor gives applications no global shortcuts: bind the keys in its "
           "config to quillfen's command line (e.g. sway: bindsym --no-repeat Alt+s exec "
           "quillfen --correct)";
    return StatusOk;
}

int CompositorBindingsHotkeyBackend::registerHotkey(quint32, quint16, quint32)
{
    return StatusBoundByDesktop;
}
