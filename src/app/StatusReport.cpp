#include "app/StatusReport.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "hotkeys/GlobalHotkeyManager.h"
#include "permissions/AccessibilityPermissionWatcher.h"
#include "permissions/MicrophonePermissionManager.h"
#include "platform/Platform.h"

#include <QStringList>

QString StatusReport::shortcutRows(const Preferences& preferences,
                                   const GlobalHotkeyManager& hotkeys,
                                   const QHash<quint32, QString>& failures,
                                   const QString& notRegistered, bool* working)
{
    struct Row {
        quint32 id;
        const char* key;
        KeyboardShortcutDescriptor (*fallback)();
        const char* what;
    };
    const Row rows[] = {
        {GlobalHotkeyManager::correctionId, PreferenceKeys::shortcutCorrectText,
         &KeyboardShortcutDescriptor::defaultCorrection, "auto-correction"},
        {GlobalHotkeyManager::commandPaletteId, PreferenceKeys::shortcutCommandPalette,
         &KeyboardShortcutDescriptor::defaultCommandPalette, "command palette"},
        {GlobalHotkeyManager::dictationId, PreferenceKeys::shortcutDictation,
         &KeyboardShortcutDescriptor::defaultDictation, "dictation"},
    };
    QStringList lines;
    bool all = true;
    for (const Row& row : rows) {
        const QString name = GlobalHotkeyManager::storedShortcut(
                                 preferences, QString::fromLatin1(row.key), row.fallback())
                                 .displayString(KeyboardShortcutDescriptor::Style::Linux);
        if (hotkeys.isRegistered(row.id)) {
            lines << QStringLiteral("• %1 (%2)").arg(name, QLatin1String(row.what));
        } else if (hotkeys.isBoundByDesktop(row.id)) {
            lines << QStringLiteral("• %1 (%2): bound in the desktop's own configuration (see "
                                    "quillfen --print-bindings)")
                         .arg(name, QLatin1String(row.what));
        } else {
            all = false;
            const QString reason = failures.value(row.id, notRegistered);
            lines << QStringLiteral("• %1 (%2): %3").arg(name, QLatin1String(row.what), reason);
        }
    }
    if (working)
        *working = all;
    return lines.join(u'\n');
}

QString StatusReport::full(Platform& platform, const AccessibilityPermissionWatcher& watcher,
                           MicrophonePermissionManager& microphone, bool hotkeys,
                           const QString& hotkeyRows, bool* working)
{
    bool microphoneOk = false;
    microphone.requestPermission([&microphoneOk](bool ok) { microphoneOk = ok; });

    QStringList lines;
    lines << QStringLiteral("Platform: ") + platform.name();
    bool platformOk = true;
    for (const Platform::Capability& capability : platform.capabilities()) {
        lines << capability.name +
                     (capability.available ? QStringLiteral(": ✅ ") : QStringLiteral(": ❌ ")) +
                     capability.detail;
        platformOk = platformOk && (capability.available || !capability.required);
    }
    lines << (hotkeys ? QStringLiteral("Shortcuts: ✅ registered")
                      : QStringLiteral("Shortcuts: ❌ not all registered"))
          << hotkeyRows;
    lines << (watcher.isTrusted() ? QStringLiteral("Accessibility: ✅ working")
                                  : QStringLiteral("Accessibility: ❌ ") + watcher.reason());
    lines << (microphoneOk ? QStringLiteral("Microphone: ✅ opens")
                           : QStringLiteral("Microphone: ❌ ") + microphone.lastFailure());
    if (working)
        *working = platformOk && hotkeys && watcher.isTrusted() && microphoneOk;
    return lines.join(u'\n');
}
