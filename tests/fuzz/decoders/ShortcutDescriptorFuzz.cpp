// A stored shortcut comes from a hand-editable preferences file: any bytes must decode or be
// refused, and what decodes must display and survive a round trip.
#include "hotkeys/KeyboardShortcutDescriptor.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto descriptor = KeyboardShortcutDescriptor::fromJsonData(bytes);
    if (!descriptor)
        return 0;
    (void)descriptor->displayString(KeyboardShortcutDescriptor::Style::Symbols);
    (void)descriptor->displayString(KeyboardShortcutDescriptor::Style::Linux);
    const auto again = KeyboardShortcutDescriptor::fromJsonData(descriptor->toJsonData());
    if (!again || !(*again == *descriptor))
        __builtin_trap(); // what we store must read back the same
    return 0;
}
