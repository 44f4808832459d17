#include "hotkeys/ShortcutCapture.h"

#include "platform/MacKeyMap.h"
#include "platform/ModifierFlags.h"

#include <utility>

namespace {

// Key symbols of the keys that type nothing, by Qt key. Keys that type a character have Qt key
// values equal to their (upper-case) code point, which for Latin-1 is also their key symbol.
constexpr std::pair<int, quint32> functionKeySymbols[] = {
    {Qt::Key_Escape, 0xff1b},    {Qt::Key_Tab, 0xff09},    {Qt::Key_Backtab, 0xff09},
    {Qt::Key_Backspace, 0xff08}, {Qt::Key_Return, 0xff0d}, {Qt::Key_Enter, 0xff8d},
    {Qt::Key_Delete, 0xffff},    {Qt::Key_Home, 0xff50},   {Qt::Key_End, 0xff57},
    {Qt::Key_Left, 0xff51},      {Qt::Key_Up, 0xff52},     {Qt::Key_Right, 0xff53},
    {Qt::Key_Down, 0xff54},      {Qt::Key_PageUp, 0xff55}, {Qt::Key_PageDown, 0xff56},
    {Qt::Key_Help, 0xff6a},
};

// The unshifted character of each shifted symbol of the US layout: the key it is on.
constexpr std::pair<char, char> shiftedSymbols[] = {
    {'!', '1'}, {'@', '2'},  {'#', '3'},  {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
    {'*', '8'}, {'(', '9'},  {')', '0'},  {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'},
    {':', ';'}, {'"', '\''}, {'|', '\\'}, {'<', ','}, {'>', '.'}, {'?', '/'}, {'~', '`'},
};

constexpr int firstSpecialKey = Qt::Key_Escape; // Qt keys below it are characters

std::optional<quint32> keySymbol(int qtKey)
{
    if (qtKey >= 0x20 && qtKey <= 0xff)
        return static_cast<quint32>(qtKey);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return 0xffbe + static_cast<quint32>(qtKey - Qt::Key_F1);
    for (const auto& [key, symbol] : functionKeySymbols) {
        if (key == qtKey)
            return symbol;
    }
    return std::nullopt;
}

} // namespace

quint64 ShortcutCapture::modifierFlags(Qt::KeyboardModifiers modifiers)
{
    quint64 flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= ModifierFlags::shift;
    if (modifiers & Qt::ControlModifier)
        flags |= ModifierFlags::command;
    if (modifiers & Qt::AltModifier)
        flags |= ModifierFlags::option;
    if (modifiers & Qt::MetaModifier)
        flags |= ModifierFlags::control;
    return flags;
}

std::optional<quint16> ShortcutCapture::virtualKeyCode(int qtKey)
{
    const std::optional<quint32> symbol = keySymbol(qtKey);
    if (!symbol)
        return std::nullopt;
    if (const std::optional<quint16> code = MacKeyMap::keyCodeForKeysym(*symbol))
        return code;
    for (const auto& [shifted, plain] : shiftedSymbols) {
        if (static_cast<quint32>(shifted) == *symbol)
            return MacKeyMap::keyCodeForKeysym(static_cast<quint32>(plain));
    }
    return std::nullopt;
}

bool ShortcutCapture::isModifierKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_Direction_L:
    case Qt::Key_Direction_R:
        return true;
    default:
        return false;
    }
}

QString ShortcutCapture::shiftOnlyMessage()
{
    return QStringLiteral("Add Ctrl, Alt or Super");
}

QString ShortcutCapture::unsupportedKeyMessage()
{
    return QStringLiteral("This key can't be used in a shortcut");
}

ShortcutCapture::Result ShortcutCapture::evaluate(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (qtKey == 0 || qtKey == Qt::Key_unknown || isModifierKey(qtKey))
        return {};
    const quint64 flags = modifierFlags(modifiers);
    if (flags == 0) {
        if (qtKey == Qt::Key_Escape)
            return {Verdict::cancel, {}, {}};
        return {};
    }
    const bool typesCharacter = qtKey < firstSpecialKey;
    if (flags == ModifierFlags::shift && typesCharacter)
        return {Verdict::refuse, {}, shiftOnlyMessage()};

    const std::optional<quint16> code = virtualKeyCode(qtKey);
    if (!code)
        return {Verdict::refuse, {}, unsupportedKeyMessage()};

    // The characters of the key without modifiers: what it types on its own, lower case.
    QString characters;
    const std::optional<quint32> plain = MacKeyMap::keysymForKeyCode(*code);
    if (plain && *plain >= 0x20 && *plain < 0x7f)
        characters = QChar(static_cast<char16_t>(*plain));
    return {Verdict::capture, {*code, flags, characters}, {}};
}
