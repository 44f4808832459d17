#pragma once

#include "platform/KeySynthesizer.h"

#include <QStringList>

#include <QList>

#include <functional>
#include <optional>

// Records every key press instead of posting it. `onPress` lets a test act like the target
// application (e.g. put text on a fake clipboard when a copy is pressed).
class FakeKeySynthesizer final : public KeySynthesizer {
public:
    struct Press {
        quint16 keyCode = 0;
        quint64 flags = 0;
        bool operator==(const Press&) const = default;
    };

    bool postKeyPress(quint16 virtualKeyCode, quint64 modifierFlags) override;
    // Ready at once, unless the test holds the keys down (holdingKeys) until releaseKeys().
    void whenReadyToType(std::function<void()> ready) override;
    Target focusedTarget() override
    {
        if (!terminal)
            return Target::application;
        return terminalClipboardKeys ? Target::terminal : Target::terminalWithoutClipboardKeys;
    }

    // The user still holds the shortcut: whenReadyToType waits until releaseKeys().
    bool holdingKeys = false;
    void releaseKeys();
    bool terminal = false;
    bool terminalClipboardKeys = true; // the terminal copies and pastes on keys of its own

    QList<Press> presses;
    // typeText(): records the text when canType, refuses otherwise.
    bool typeText(const QString& text) override
    {
        if (!canType)
            return false;
        typedTexts << text;
        return true;
    }
    bool canType = false;
    QStringList typedTexts;
    // Presses with this key code are refused (return false) and not recorded.
    std::optional<quint16> failingKeyCode;
    std::function<void(const Press&)> onPress;

private:
    QList<std::function<void()>> waiting_;
};
