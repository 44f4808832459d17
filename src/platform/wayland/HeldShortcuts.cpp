#include "platform/wayland/HeldShortcuts.h"

#include "platform/HotkeyBackend.h"

HeldShortcuts::HeldShortcuts(QObject* parent) : QObject(parent) {}

void HeldShortcuts::follow(HotkeyBackend* shortcuts)
{
    if (shortcuts_)
        disconnect(shortcuts_, nullptr, this, nullptr);
    shortcuts_ = shortcuts;
    held_.clear();
    if (!shortcuts)
        return;
    connect(shortcuts, &HotkeyBackend::pressed, this, [this](quint32 id) {
        if (!held_.contains(id))
            held_.append(id);
    });
    connect(shortcuts, &HotkeyBackend::released, this, [this](quint32 id) {
        held_.removeAll(id);
        emit released();
    });
    connect(shortcuts, &QObject::destroyed, this, [this] {
        shortcuts_ = nullptr;
        held_.clear();
        emit released();
    });
}
