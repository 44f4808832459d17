#include "platform/KeyChordTranslator.h"

#include "platform/MacKeyMap.h"
#include "platform/ModifierFlags.h"

namespace {
constexpr quint32 homeKeysym = 0xff50;
constexpr quint32 endKeysym = 0xff57;

// Key-model codes of the keys that terminals treat differently.
constexpr quint16 keyC = 8;
constexpr quint16 keyV = 9;
constexpr quint16 keyX = 7;
} // namespace

QStringList KeyChordTranslator::defaultTerminalClasses()
{
    return {
        QStringLiteral("xterm"),
        QStringLiteral("uxterm"),
        QStringLiteral("gnome-terminal"),
        QStringLiteral("gnome-terminal-server"),
        QStringLiteral("konsole"),
        QStringLiteral("xfce4-terminal"),
        QStringLiteral("alacritty"),
        QStringLiteral("kitty"),
        QStringLiteral("terminator"),
        QStringLiteral("tilix"),
        QStringLiteral("urxvt"),
        QStringLiteral("rxvt"),
        QStringLiteral("st"),
        QStringLiteral("st-256color"),
        QStringLiteral("lxterminal"),
        QStringLiteral("mate-terminal"),
        QStringLiteral("qterminal"),
        QStringLiteral("terminology"),
        QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("foot"),
        QStringLiteral("sakura"),
        QStringLiteral("guake"),
        QStringLiteral("tilda"),
        QStringLiteral("yakuake"),
        QStringLiteral("cool-retro-term"),
        QStringLiteral("kgx"),
        QStringLiteral("org.gnome.console"),
    };
}

QStringList KeyChordTranslator::terminalsWithoutClipboardKeys()
{
    return {QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("rxvt"),
            QStringLiteral("urxvt")};
}

QStringList KeyChordTranslator::parseTerminalClasses(const QString& preference)
{
    QStringList classes;
    for (const QString& part : preference.split(u',')) {
        const QString name = part.trimmed().toLower();
        if (!name.isEmpty())
            classes.append(name);
    }
    return classes;
}

KeyChordTranslator::KeyChordTranslator(const QStringList& extraTerminalClasses)
    : m_terminalClasses(defaultTerminalClasses())
{
    for (const QString& name : extraTerminalClasses) {
        m_terminalClasses.append(name.trimmed().toLower());
        m_userTerminalClasses.append(name.trimmed().toLower());
    }
}

bool KeyChordTranslator::isTerminal(const QString& instanceName, const QString& className) const
{
    const QString instance = instanceName.toLower();
    const QString klass = className.toLower();
    return (!instance.isEmpty() && m_terminalClasses.contains(instance)) ||
           (!klass.isEmpty() && m_terminalClasses.contains(klass));
}

KeyChordTranslator::WindowKind KeyChordTranslator::classify(const QString& instanceName,
                                                            const QString& className) const
{
    if (!isTerminal(instanceName, className))
        return WindowKind::application;
    const QString instance = instanceName.toLower();
    const QString klass = className.toLower();
    const auto listed = [&](const QStringList& names) {
        return (!instance.isEmpty() && names.contains(instance)) ||
               (!klass.isEmpty() && names.contains(klass));
    };
    if (listed(terminalsWithoutClipboardKeys()) && !listed(m_userTerminalClasses))
        return WindowKind::terminalWithoutClipboardKeys;
    return WindowKind::terminal;
}

KeyChordTranslator::Result
KeyChordTranslator::translate(quint16 virtualKeyCode, quint64 modifierFlags, WindowKind kind) const
{
    const std::optional<quint32> keysym = MacKeyMap::keysymForKeyCode(virtualKeyCode);
    if (!keysym)
        return {Outcome::unmappedKey, {}};

    Chord chord{*keysym, 0};
    if (modifierFlags & ModifierFlags::command)
        chord.modifiers |= control;
    if (modifierFlags & ModifierFlags::option)
        chord.modifiers |= alt;
    if (modifierFlags & ModifierFlags::control)
        chord.modifiers |= super;
    if (modifierFlags & ModifierFlags::shift)
        chord.modifiers |= shift;

    const bool command = modifierFlags & ModifierFlags::command;
    if (command &&
        (virtualKeyCode == VirtualKeys::leftArrow || virtualKeyCode == VirtualKeys::rightArrow)) {
        chord.keysym = virtualKeyCode == VirtualKeys::leftArrow ? homeKeysym : endKeysym;
        chord.modifiers &= ~control;
    }

    // Only the plain clipboard chords change in a terminal (Shift+Command+Left stays Shift+Home).
    const bool plainCommand = (modifierFlags & ModifierFlags::all) == ModifierFlags::command;
    const bool clipboardKey =
        virtualKeyCode == keyX || virtualKeyCode == keyC || virtualKeyCode == keyV;
    if (kind == WindowKind::terminalWithoutClipboardKeys && plainCommand && clipboardKey)
        return {Outcome::refusedInTerminal, {}};
    if (kind == WindowKind::terminal && plainCommand) {
        if (virtualKeyCode == keyX)
            return {Outcome::refusedInTerminal, {}};
        if (virtualKeyCode == keyC || virtualKeyCode == keyV)
            chord.modifiers |= shift;
    }
    return {Outcome::posted, chord};
}
