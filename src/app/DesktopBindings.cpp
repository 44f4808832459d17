#include "app/DesktopBindings.h"

#include "platform/wayland/PortalGlobalShortcutsBackend.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

namespace {

enum class Desktop { sway, hyprland, gnome };

// The shortcut in the desktop's notation: sway "Ctrl+Alt+space", Hyprland "CTRL ALT, space".
// Empty when the key has no name there.
QString keys(Desktop desktop, const KeyboardShortcutDescriptor& shortcut)
{
    // "CTRL+ALT+SHIFT+LOGO+KEY", the portal's notation of the same key.
    const QStringList parts =
        PortalGlobalShortcutsBackend::triggerFor(shortcut.keyCode, shortcut.carbonModifiers())
            .split(u'+');
    if (parts.isEmpty() || parts.last().isEmpty())
        return QString();
    QString key = parts.last();
    if (key.size() == 1)
        key = key.toLower();
    QStringList modifiers;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString& modifier = parts.at(i);
        if (desktop == Desktop::gnome) {
            modifiers << (modifier == QLatin1String("LOGO")   ? QStringLiteral("<Super>")
                          : modifier == QLatin1String("CTRL") ? QStringLiteral("<Primary>")
                          : modifier == QLatin1String("ALT")  ? QStringLiteral("<Alt>")
                                                              : QStringLiteral("<Shift>"));
        } else if (desktop == Desktop::sway) {
            modifiers << (modifier == QLatin1String("LOGO")   ? QStringLiteral("Mod4")
                          : modifier == QLatin1String("CTRL") ? QStringLiteral("Ctrl")
                          : modifier == QLatin1String("ALT")  ? QStringLiteral("Alt")
                                                              : QStringLiteral("Shift"));
        } else {
            modifiers << (modifier == QLatin1String("LOGO") ? QStringLiteral("SUPER") : modifier);
        }
    }
    if (desktop == Desktop::sway)
        return (modifiers + QStringList{key}).join(u'+');
    if (desktop == Desktop::gnome)
        return modifiers.join(QString()) + key;
    return modifiers.join(u' ') + QStringLiteral(", ") + key;
}

// A prompt's title in a comment line: one line, nothing the configuration would read.
QString commentText(const QString& title)
{
    QString text;
    for (const QChar c : title)
        text += c.isPrint() ? c : QChar(u' ');
    return text.simplified();
}

} // namespace

// The program as the first word of a command line.
static QString commandWord(const QString& program)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    return plain.match(program).hasMatch() ? program : DesktopBindings::shellQuoted(program);
}

QList<KeybindingStore::Binding> DesktopBindings::gnomeBindings(const Shortcuts& shortcuts,
                                                               const QString& program)
{
    const QString command = commandWord(program);
    QList<KeybindingStore::Binding> bindings;
    const auto add = [&](const QString& id, const QString& name,
                         const KeyboardShortcutDescriptor& shortcut, const QString& arguments) {
        const QString combination = keys(Desktop::gnome, shortcut);
        if (!combination.isEmpty())
            bindings.append({id, name, combination, command + u' ' + arguments});
    };
    add(QStringLiteral("correct"), QStringLiteral("Quillfen: correct the line"),
        shortcuts.correction, QStringLiteral("--correct"));
    add(QStringLiteral("palette"), QStringLiteral("Quillfen: command palette"), shortcuts.palette,
        QStringLiteral("--palette"));
    add(QStringLiteral("dictate"), QStringLiteral("Quillfen: start or stop dictation"),
        shortcuts.dictation, QStringLiteral("--dictate-toggle"));
    for (const Shortcuts::Prompt& prompt : shortcuts.prompts) {
        const QUuid id(prompt.id);
        if (!id.isNull())
            add(QStringLiteral("prompt-") + id.toString(QUuid::WithoutBraces),
                QStringLiteral("Quillfen: ") + commentText(prompt.title), prompt.shortcut,
                QStringLiteral("--prompt ") + id.toString(QUuid::WithoutBraces));
    }
    return bindings;
}

QString DesktopBindings::shellQuoted(const QString& text)
{
    // Single quotes keep everything as it is, but a single quote itself.
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

std::optional<QString> DesktopBindings::lines(const QString& desktopName,
                                              const Shortcuts& shortcuts, const QString& program,
                                              QString* error)
{
    Desktop desktop;
    if (desktopName.compare(QLatin1String("sway"), Qt::CaseInsensitive) == 0) {
        desktop = Desktop::sway;
    } else if (desktopName.compare(QLatin1String("hyprland"), Qt::CaseInsensitive) == 0) {
        desktop = Desktop::hyprland;
    } else {
        if (error)
            *error =
                QStringLiteral("No bindings for '%1': choose sway or hyprland.").arg(desktopName);
        return std::nullopt;
    }

    // A plain path is written as it is (the configuration's own parser treats quotes itself);
    // any other is quoted for the shell.
    const QString command = commandWord(program);
    QStringList out;
    // Hyprland's `bind` fires once per press; sway's `--no-repeat` keeps a held key from running
    // the command again at every repeat.
    const auto press = [&](const QString& combination, const QString& arguments) {
        out << (desktop == Desktop::sway ? QStringLiteral("bindsym --no-repeat %1 exec %2 %3")
                                         : QStringLiteral("bind = %1, exec, %2 %3"))
                   .arg(combination, command, arguments);
    };
    const auto release = [&](const QString& combination, const QString& arguments) {
        out << (desktop == Desktop::sway ? QStringLiteral("bindsym --release %1 exec %2 %3")
                                         : QStringLiteral("bindr = %1, exec, %2 %3"))
                   .arg(combination, command, arguments);
    };
    const auto skipped = [&](const QString& what, const KeyboardShortcutDescriptor& shortcut) {
        out << QStringLiteral("# %1: %2 has no key name here; choose another shortcut")
                   .arg(what, shortcut.displayString(KeyboardShortcutDescriptor::Style::Linux));
    };

    out << (desktop == Desktop::sway
                ? QStringLiteral("# Quillfen: add to ~/.config/sway/config, then run "
                                 "`swaymsg reload`.")
                : QStringLiteral("# Quillfen: add to ~/.config/hypr/hyprland.conf (Hyprland "
                                 "reloads it by itself)."));
    if (const QString correction = keys(desktop, shortcuts.correction); !correction.isEmpty())
        press(correction, QStringLiteral("--correct"));
    else
        skipped(QStringLiteral("Correction"), shortcuts.correction);
    if (const QString palette = keys(desktop, shortcuts.palette); !palette.isEmpty())
        press(palette, QStringLiteral("--palette"));
    else
        skipped(QStringLiteral("Command palette"), shortcuts.palette);
    if (const QString dictation = keys(desktop, shortcuts.dictation); !dictation.isEmpty()) {
        out << QStringLiteral("# Dictation: hold the keys to dictate, release them to paste.");
        press(dictation, QStringLiteral("--dictate-start"));
        release(dictation, QStringLiteral("--dictate-stop"));
    } else {
        skipped(QStringLiteral("Dictation"), shortcuts.dictation);
    }
    for (const Shortcuts::Prompt& prompt : shortcuts.prompts) {
        const QString combination = keys(desktop, prompt.shortcut);
        // By id (hex digits and dashes): a title may hold characters the configuration or the
        // shell would act on.
        const QUuid id(prompt.id);
        if (id.isNull())
            continue;
        if (combination.isEmpty()) {
            skipped(QStringLiteral("Prompt ") + commentText(prompt.title), prompt.shortcut);
            continue;
        }
        out << QStringLiteral("# Prompt: ") + commentText(prompt.title);
        press(combination, QStringLiteral("--prompt ") + id.toString(QUuid::WithoutBraces));
    }
    return out.join(u'\n') + u'\n';
}
