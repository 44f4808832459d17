// Pictures of the settings window's Hotkeys page in both appearances, as it is where shortcuts
// work as usual and where the desktop binds the keys itself (sway here), for looking at by eye.
// Not a test: it asserts nothing. The window runs against fakes of the desktop.
//
// Run: QT_QPA_PLATFORM=offscreen <build>/tests/tools/quillfen_hotkeys_page_shots <folder>
// Writes hotkeys-<usual|sway>-<light|dark>.png.
#include "ai/APIKeyProvider.h"
#include "app/DesktopBindingGuideFactory.h"
#include "autostart/LaunchAtLoginManager.h"
#include "core/Preferences.h"
#include "dictation/MicrophoneInputSourceManager.h"
#include "hotkeys/GlobalHotkeyManager.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeCredentialStore.h"
#include "platform/fake/FakeHotkeyBackend.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakeWorkspace.h"
#include "prompts/PromptManager.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowController.h"
#include "ui/AppearanceManager.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const QString folder = arguments.size() > 1 ? arguments.at(1) : QString();
    if (folder.isEmpty()) {
        std::fprintf(stderr, "usage: quillfen_hotkeys_page_shots <folder>\n");
        return 2;
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(folder));
        return 1;
    }

    QTemporaryDir directory;
    Preferences preferences{directory.filePath(QStringLiteral("quillfen.conf"))};
    AppearanceManager appearance{preferences, nullptr};
    FakeLoginItems loginItems;
    LaunchAtLoginManager launchAtLogin{preferences, loginItems};
    FakeAudioInput audio;
    MicrophoneInputSourceManager microphones{audio, preferences};
    FakeHotkeyBackend backend;
    GlobalHotkeyManager hotkeys{backend, preferences};
    hotkeys.registerHotkeys();
    FakeCredentialStore credentials;
    APIKeyProvider keys{preferences, credentials, QString()};
    FakeWorkspace workspace;
    const PromptManager prompts(directory.filePath(QStringLiteral("prompts.json")));

    QProcessEnvironment sway;
    sway.insert(QStringLiteral("SWAYSOCK"), QStringLiteral("/run/user/1000/sway-ipc.sock"));

    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x1A, 0x1A, 0x1A));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x2C, 0x2C, 0x2C));
    dark.setColor(QPalette::Text, Qt::white);

    int written = 0;
    for (const bool bindsKeys : {false, true}) {
        SettingsDependencies dependencies;
        dependencies.preferences = &preferences;
        dependencies.appearance = &appearance;
        dependencies.launchAtLogin = &launchAtLogin;
        dependencies.microphones = &microphones;
        dependencies.hotkeys = &hotkeys;
        dependencies.credentials = &credentials;
        dependencies.keys = &keys;
        dependencies.workspace = &workspace;
        if (bindsKeys)
            dependencies.bindings = DesktopBindingGuideFactory::guide(
                sway, preferences, prompts, QStringLiteral("/usr/bin/quillfen"));
        SettingsWindowController controller(dependencies, QString());
        controller.show(SettingsView::Tab::hotkeys);
        for (const bool isDark : {false, true}) {
            QApplication::setPalette(isDark ? dark : original);
            QApplication::processEvents();
            const QString path =
                QStringLiteral("%1/hotkeys-%2-%3.png")
                    .arg(folder, bindsKeys ? QStringLiteral("sway") : QStringLiteral("usual"),
                         isDark ? QStringLiteral("dark") : QStringLiteral("light"));
            if (controller.window()->grab().save(path))
                ++written;
            else
                std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        }
        QApplication::setPalette(original);
        QApplication::processEvents();
    }
    std::printf("%d pictures in %s\n", written, qPrintable(folder));
    return written > 0 ? 0 : 1;
}
