#include "app/DesktopBindingGuideFactory.h"

#include "app/DesktopBindings.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "hotkeys/GlobalHotkeyManager.h"
#include "prompts/PromptManager.h"

#include <QStringList>

namespace {

QStringList currentDesktops(const QProcessEnvironment& environment)
{
    return environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(u':', Qt::SkipEmptyParts);
}

bool names(const QStringList& desktops, QLatin1String desktop)
{
    for (const QString& name : desktops)
        if (name.compare(desktop, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

DesktopBindings::Shortcuts storedShortcuts(const Preferences& preferences,
                                           const PromptManager& prompts)
{
    const auto stored = [&preferences](const char* key, KeyboardShortcutDescriptor fallback) {
        return GlobalHotkeyManager::storedShortcut(preferences, QString::fromLatin1(key), fallback);
    };
    DesktopBindings::Shortcuts shortcuts;
    shortcuts.correction = stored(PreferenceKeys::shortcutCorrectText,
                                  KeyboardShortcutDescriptor::defaultCorrection());
    shortcuts.palette = stored(PreferenceKeys::shortcutCommandPalette,
                               KeyboardShortcutDescriptor::defaultCommandPalette());
    shortcuts.dictation =
        stored(PreferenceKeys::shortcutDictation, KeyboardShortcutDescriptor::defaultDictation());
    for (const Prompt& prompt : prompts.prompts())
        if (prompt.hotkey)
            shortcuts.prompts.append({prompt.idString(), prompt.title, *prompt.hotkey});
    return shortcuts;
}

} // namespace

DesktopBindingGuideFactory::Notation
DesktopBindingGuideFactory::notationFor(const QProcessEnvironment& environment)
{
    if (environment.contains(QStringLiteral("SWAYSOCK")))
        return Notation::sway;
    if (environment.contains(QStringLiteral("HYPRLAND_INSTANCE_SIGNATURE")))
        return Notation::hyprland;
    const QStringList desktops = currentDesktops(environment);
    if (names(desktops, QLatin1String("sway")))
        return Notation::sway;
    if (names(desktops, QLatin1String("Hyprland")))
        return Notation::hyprland;
    return Notation::sway;
}

QString DesktopBindingGuideFactory::shortcutsNote(const QProcessEnvironment& environment,
                                                  bool waylandSession)
{
    if (!waylandSession || !names(currentDesktops(environment), QLatin1String("GNOME")))
        return {};
    return QStringLiteral("🔐 GNOME asks you once to allow Quillfen's shortcuts: choose Add "
                          "(or Allow) in its dialog. They then appear in GNOME's Settings, "
                          "Keyboard, where you can change them too.");
}

DesktopBindingGuide DesktopBindingGuideFactory::guide(const QProcessEnvironment& environment,
                                                      const Preferences& preferences,
                                                      const PromptManager& prompts,
                                                      const QString& program)
{
    DesktopBindingGuide guide;
    const QStringList sessionDesktops = currentDesktops(environment);
    if (!environment.contains(QStringLiteral("SWAYSOCK")) &&
        !environment.contains(QStringLiteral("HYPRLAND_INSTANCE_SIGNATURE")) &&
        names(sessionDesktops, QLatin1String("GNOME"))) {
        // GNOME before 48: its own keyboard shortcuts run the command line, written by
        // `quillfen --install-gnome-shortcuts` from the shortcuts as they are.
        guide.desktopName = QStringLiteral("GNOME");
        guide.configFile = QStringLiteral("GNOME's keyboard shortcuts (Settings, Keyboard)");
        guide.reloadHint = QStringLiteral("GNOME uses them at once.");
        guide.runInTerminal = true;
        guide.dictationToggles = true;
        guide.lines = [program] {
            return DesktopBindings::shellQuoted(program) +
                   QStringLiteral(" --install-gnome-shortcuts\n");
        };
        return guide;
    }
    const Notation notation = notationFor(environment);
    const QString desktop =
        notation == Notation::hyprland ? QStringLiteral("hyprland") : QStringLiteral("sway");
    const QStringList desktops = currentDesktops(environment);
    const bool isSway =
        environment.contains(QStringLiteral("SWAYSOCK")) || names(desktops, QLatin1String("sway"));
    if (notation == Notation::hyprland) {
        guide.desktopName = QStringLiteral("Hyprland");
        guide.configFile = QStringLiteral("~/.config/hypr/hyprland.conf");
        guide.reloadHint = QStringLiteral("Save the file: Hyprland reads it again by itself.");
    } else if (isSway) {
        guide.desktopName = QStringLiteral("sway");
        guide.configFile = QStringLiteral("~/.config/sway/config");
        guide.reloadHint = QStringLiteral("Run swaymsg reload.");
    } else {
        // Another wlroots compositor: sway's notation is the common one, the file its own.
        guide.desktopName =
            desktops.isEmpty() ? QStringLiteral("this desktop") : desktops.constFirst();
        guide.configFile = QStringLiteral("its configuration file");
        guide.reloadHint = QStringLiteral("Then have it read its configuration again.");
    }
    guide.lines = [desktop, &preferences, &prompts, program] {
        return DesktopBindings::lines(desktop, storedShortcuts(preferences, prompts), program)
            .value_or(QString());
    };
    return guide;
}
