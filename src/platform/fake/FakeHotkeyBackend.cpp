#include "platform/fake/FakeHotkeyBackend.h"

#include <algorithm>

int FakeHotkeyBackend::installEventHandler()
{
    if (installStatus == StatusOk)
        handlerInstalled = true;
    return installStatus;
}

void FakeHotkeyBackend::removeEventHandler()
{
    handlerInstalled = false;
}

int FakeHotkeyBackend::registerHotkey(quint32 id, quint16 virtualKeyCode, quint32 hotkeyModifiers)
{
    if (const auto failing = failingKeyCodes.constFind(virtualKeyCode);
        failing != failingKeyCodes.constEnd())
        return *failing;
    if (isRegistered(id))
        return StatusIdInUse;
    const bool taken =
        std::any_of(registrations.cbegin(), registrations.cend(), [&](const auto& r) {
            return r.keyCode == virtualKeyCode && r.modifiers == hotkeyModifiers;
        });
    if (taken)
        return StatusAlreadyRegistered;
    registrations.append({id, virtualKeyCode, hotkeyModifiers});
    ++successfulRegistrations;
    return StatusOk;
}

void FakeHotkeyBackend::unregisterHotkey(quint32 id)
{
    registrations.removeIf([id](const Registration& r) { return r.id == id; });
}

bool FakeHotkeyBackend::isRegistered(quint32 id) const
{
    return std::any_of(registrations.cbegin(), registrations.cend(),
                       [id](const Registration& r) { return r.id == id; });
}
