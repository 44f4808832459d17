#pragma once

#include "platform/HotkeyBackend.h"

// The shortcuts of a compositor that gives applications none (sway): every registration is
// refused, and the user binds the keys in the compositor's config to quillfen's command line
// instead (`bindsym --no-repeat Alt+s exec quillfen --correct`), which reaches the running
// instance over D-Bus. Nothing is ever pressed here.
class CompositorBindingsHotkeyBackend final : public HotkeyBackend {
    Q_OBJECT

public:
    // What registerHotkey() answers: the compositor refused it (it binds no key for us).

    explicit CompositorBindingsHotkeyBackend(QObject* parent = nullptr);

    int installEventHandler() override;
    void removeEventHandler() override {}
    int registerHotkey(quint32 id, quint16 virtualKeyCode, quint32 hotkeyModifiers) override;
    void unregisterHotkey(quint32) override {}
};
