#include "hotkeys/KeyboardShortcutDescriptor.h"

#include "platform/HotkeyBackend.h"
#include "platform/ModifierFlags.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// Names of the keys shown by name in the symbol style when no characters were recorded:
// Return, Space, Escape and the letters of the US layout.
constexpr std::pair<quint16, const char*> symbolKeyNames[] = {
    {36, "\u21a9"}, {49, "\u2423"}, {53, "\u238b"}, {0, "A"},  {11, "B"}, {8, "C"},
    {2, "D"},       {14, "E"},      {3, "F"},       {5, "G"},  {4, "H"},  {34, "I"},
    {38, "J"},      {40, "K"},      {37, "L"},      {46, "M"}, {45, "N"}, {31, "O"},
    {35, "P"},      {12, "Q"},      {15, "R"},      {1, "S"},  {17, "T"}, {32, "U"},
    {9, "V"},       {13, "W"},      {7, "X"},       {16, "Y"}, {6, "Z"},
};

// Keys that the Linux style names by key whatever characters they produced.
constexpr std::pair<quint16, const char*> linuxNamedKeys[] = {
    {36, "Return"},  {76, "Enter"},   {49, "Space"}, {53, "Esc"},  {48, "Tab"},   {51, "Backspace"},
    {117, "Delete"}, {114, "Insert"}, {115, "Home"}, {119, "End"}, {116, "PgUp"}, {121, "PgDown"},
    {123, "Left"},   {124, "Right"},  {125, "Down"}, {126, "Up"},  {122, "F1"},   {120, "F2"},
    {99, "F3"},      {118, "F4"},     {96, "F5"},    {97, "F6"},   {98, "F7"},    {100, "F8"},
    {101, "F9"},     {109, "F10"},    {103, "F11"},  {111, "F12"},
};

// The labels of the remaining keys of the US layout, for shortcuts stored without characters.
constexpr std::pair<quint16, const char*> linuxLayoutKeys[] = {
    {18, "1"}, {19, "2"}, {20, "3"},  {21, "4"}, {23, "5"}, {22, "6"}, {26, "7"},
    {28, "8"}, {25, "9"}, {29, "0"},  {27, "-"}, {24, "="}, {33, "["}, {30, "]"},
    {41, ";"}, {39, "'"}, {42, "\\"}, {43, ","}, {47, "."}, {44, "/"}, {50, "`"},
};

template <std::size_t N>
const char* lookup(const std::pair<quint16, const char*> (&table)[N], quint16 keyCode)
{
    for (const auto& [code, name] : table) {
        if (code == keyCode)
            return name;
    }
    return nullptr;
}

// An unsigned integer of a JSON number, absent for anything else (fractions, negatives, text).
std::optional<quint64> unsignedInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong) {
        const qint64 integer = variant.toLongLong();
        if (integer < 0)
            return std::nullopt;
        return static_cast<quint64>(integer);
    }
    // Beyond the 64-bit signed range the number is only known as a double.
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 0 || std::floor(number) != number ||
        number >= 18446744073709551616.0)
        return std::nullopt;
    return static_cast<quint64>(number);
}

constexpr quint16 defaultCorrectionKey = 1;
constexpr quint16 defaultCommandPaletteKey = 38;
constexpr quint16 defaultDictationKey = 49;

} // namespace

QString KeyboardShortcutDescriptor::displayString(Style style) const
{
    if (style == Style::Symbols) {
        QString text;
        if (modifiers & ModifierFlags::command)
            text += QStringLiteral("\u2318");
        if (modifiers & ModifierFlags::option)
            text += QStringLiteral("\u2325");
        if (modifiers & ModifierFlags::control)
            text += QStringLiteral("\u2303");
        if (modifiers & ModifierFlags::shift)
            text += QStringLiteral("\u21e7");
        if (!characters.isEmpty())
            text += characters.toUpper();
        else if (const char* name = lookup(symbolKeyNames, keyCode))
            text += QString::fromUtf8(name);
        else if (keyCode < 0xd800 || keyCode > 0xdfff)
            text += QChar(keyCode);
        return text;
    }

    // Same order as the symbols (Command first, Shift last), with the names of the Linux keys.
    QStringList parts;
    if (modifiers & ModifierFlags::command)
        parts << QStringLiteral("Ctrl");
    if (modifiers & ModifierFlags::option)
        parts << QStringLiteral("Alt");
    if (modifiers & ModifierFlags::control)
        parts << QStringLiteral("Super");
    if (modifiers & ModifierFlags::shift)
        parts << QStringLiteral("Shift");
    const QString trimmed = characters.trimmed();
    if (const char* name = lookup(linuxNamedKeys, keyCode))
        parts << QString::fromUtf8(name);
    else if (!trimmed.isEmpty())
        parts << trimmed.toUpper();
    else if (const char* letter = lookup(symbolKeyNames, keyCode))
        parts << QString::fromUtf8(letter);
    else if (const char* label = lookup(linuxLayoutKeys, keyCode))
        parts << QString::fromUtf8(label);
    else
        parts << QStringLiteral("Key %1").arg(keyCode);
    return parts.join(QLatin1Char('+'));
}

quint32 KeyboardShortcutDescriptor::carbonModifiers(quint64 modifierFlags)
{
    quint32 mask = 0;
    if (modifierFlags & ModifierFlags::command)
        mask += HotkeyModifiers::command;
    if (modifierFlags & ModifierFlags::option)
        mask += HotkeyModifiers::option;
    if (modifierFlags & ModifierFlags::control)
        mask += HotkeyModifiers::control;
    if (modifierFlags & ModifierFlags::shift)
        mask += HotkeyModifiers::shift;
    return mask;
}

QJsonObject KeyboardShortcutDescriptor::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("keyCode"), static_cast<qint64>(keyCode));
    // Modifier words beyond the signed range keep their value as a double.
    if (modifiers <= static_cast<quint64>(std::numeric_limits<qint64>::max()))
        object.insert(QStringLiteral("modifiers"), static_cast<qint64>(modifiers));
    else
        object.insert(QStringLiteral("modifiers"), static_cast<double>(modifiers));
    object.insert(QStringLiteral("characters"), characters);
    return object;
}

QByteArray KeyboardShortcutDescriptor::toJsonData() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<KeyboardShortcutDescriptor>
KeyboardShortcutDescriptor::fromJson(const QJsonObject& object)
{
    const auto keyCode = unsignedInteger(object.value(QStringLiteral("keyCode")));
    if (!keyCode || *keyCode > std::numeric_limits<quint16>::max())
        return std::nullopt;
    const auto modifiers = unsignedInteger(object.value(QStringLiteral("modifiers")));
    if (!modifiers)
        return std::nullopt;
    KeyboardShortcutDescriptor descriptor;
    descriptor.keyCode = static_cast<quint16>(*keyCode);
    descriptor.modifiers = *modifiers;
    const QJsonValue characters = object.value(QStringLiteral("characters"));
    if (characters.isString())
        descriptor.characters = characters.toString();
    return descriptor;
}

std::optional<KeyboardShortcutDescriptor>
KeyboardShortcutDescriptor::fromJsonData(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

KeyboardShortcutDescriptor KeyboardShortcutDescriptor::defaultCorrection()
{
    return {defaultCorrectionKey, ModifierFlags::option, QString()};
}

KeyboardShortcutDescriptor KeyboardShortcutDescriptor::defaultCommandPalette()
{
    return {defaultCommandPaletteKey, ModifierFlags::option, QString()};
}

KeyboardShortcutDescriptor KeyboardShortcutDescriptor::defaultDictation()
{
    // Ctrl+Alt+Space: Alt+Space opens the window menu under GNOME, KDE, Xfce and openbox, and
    // none of them (nor the input methods, which take Ctrl+Space and Super+Space) binds this
    // chord. Easy to hold with one hand, and it does not open an application's menus as
    // Alt+letter does.
    return {defaultDictationKey, ModifierFlags::command | ModifierFlags::option, QString()};
}
