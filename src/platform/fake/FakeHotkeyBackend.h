#pragma once

#include "platform/HotkeyBackend.h"

#include <QList>
#include <QMap>

// In-memory hot keys: records registrations and lets a test deliver presses and releases.
// Like a real backend it refuses an id or a combination that is already registered.
class FakeHotkeyBackend final : public HotkeyBackend {
    Q_OBJECT

public:
    struct Registration {
        quint32 id = 0;
        quint16 keyCode = 0;
        quint32 modifiers = 0;
        bool operator==(const Registration&) const = default;
    };

    int installEventHandler() override;
    void removeEventHandler() override;
    int registerHotkey(quint32 id, quint16 virtualKeyCode, quint32 hotkeyModifiers) override;
    void unregisterHotkey(quint32 id) override;

    bool isRegistered(quint32 id) const;
    // Delivers an event for id as the platform would (whether or not id is registered).
    void press(quint32 id) { emit pressed(id); }
    void release(quint32 id) { emit released(id); }
    // The desktop refuses a registration after accepting it (a portal's later answer).
    void refuseLater(quint32 id, int status)
    {
        unregisterHotkey(id);
        emit registrationFailed(id, status);
    }

    // What installEventHandler() answers.
    int installStatus = StatusOk;
    // Registrations of these key codes fail with the mapped status.
    QMap<quint16, int> failingKeyCodes;

    bool handlerInstalled = false;
    // Current registrations, in the order they were made.
    QList<Registration> registrations;
    // Every successful registration since construction, including released ones.
    int successfulRegistrations = 0;
};
