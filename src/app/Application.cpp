#include "app/Application.h"

#include "app/AppDelegate.h"
#include "app/AppLog.h"
#include "app/UnixSignalWatcher.h"
#include "capture/AccessibilityManager.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "correction/AutoCorrector.h"
#include "hotkeys/GlobalHotkeyManager.h"
#include "platform/PlatformServices.h"
#include "platform/x11/AtspiAccessibilityBridge.h"
#include "platform/x11/DBusNotifier.h"
#include "platform/x11/KeychainCredentialStore.h"
#include "platform/x11/QtMultimediaAudioInput.h"
#include "platform/x11/TrayMessageNotifier.h"
#include "platform/x11/X11CursorControl.h"
#include "platform/x11/X11HotkeyBackend.h"
#include "platform/x11/X11KeySynthesizer.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Workspace.h"

#include "BuildConfig.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSystemTrayIcon>

int Application::run(int argc, char** argv)
{
    // Global shortcuts, key synthesis and the clipboard protocol used here are X11's; in a
    // Wayland session Quillfen runs through XWayland unless the user chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillfen"));
    QApplication::setOrganizationName(QStringLiteral("quillfen"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillfen"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildConfig::version));
    QApplication::setQuitOnLastWindowClosed(false);

    qCInfo(lcApp).noquote() << "🚀 Quillfen" << BuildConfig::version << "starting";
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        qCCritical(lcApp).noquote()
            << "❌ Quillfen needs an X11 session (running on" << QGuiApplication::platformName()
            << "); global shortcuts and text replacement are not available here";
        return 1;
    }

    // The platform services of this process, alive until exec() returns.
    X11KeySynthesizer keySynthesizer([] {
        return Preferences::shared()
            .stringForKey(QString::fromLatin1(PreferenceKeys::terminalClasses))
            .value_or(QString());
    });
    X11Pasteboard pasteboard;
    X11Workspace workspace;
    AtspiAccessibilityBridge accessibility;
    X11HotkeyBackend hotkeys;
    KeychainCredentialStore credentials;
    X11CursorControl cursor;
    QtMultimediaAudioInput audioInput;
    QSystemTrayIcon statusItem;
    TrayMessageNotifier trayNotifier(statusItem);
    DBusNotifier notifier(QDBusConnection::sessionBus(), &trayNotifier);

    PlatformServices& services = PlatformServices::process();
    services.keySynthesizer = &keySynthesizer;
    services.pasteboard = &pasteboard;
    services.workspace = &workspace;
    services.accessibility = &accessibility;
    services.hotkeys = &hotkeys;
    services.notifier = &notifier;
    services.credentials = &credentials;
    services.cursor = &cursor;
    services.audioInput = &audioInput;

    AppDelegate delegate(statusItem, GlobalHotkeyManager::shared(), AutoCorrector::shared(),
                         AccessibilityManager::shared(), notifier);

    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &delegate,
                     [&delegate](int number) {
                         qCInfo(lcApp).noquote()
                             << "ℹ️ Signal" << number << "received, quitting";
                         delegate.quitApp();
                     });

    delegate.applicationDidFinishLaunching();
    const int result = QApplication::exec();
    qCInfo(lcApp).noquote() << "🏁 Quillfen stopped";
    return result;
}
