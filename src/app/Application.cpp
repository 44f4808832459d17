#include "app/Application.h"

#include "app/AppCommand.h"
#include "app/AppDelegate.h"
#include "app/AppLog.h"
#include "app/CompositionRoot.h"
#include "app/DesktopBindings.h"
#include "app/PlatformFactory.h"
#include "app/TrayIcon.h"
#include "app/UnixSignalWatcher.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "hotkeys/GlobalHotkeyManager.h"
#include "platform/freedesktop/DBusInstanceChannel.h"
#include "platform/freedesktop/GnomeCustomKeybindings.h"
#include "prompts/PromptManager.h"

#include "BuildConfig.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QGuiApplication>
#include <QProcessEnvironment>

#include <cstdio>

namespace {

void print(FILE* stream, const QString& text)
{
    if (text.isEmpty())
        return;
    const QByteArray bytes = text.toLocal8Bit() + (text.endsWith(u'\n') ? "" : "\n");
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// The invocation's own options and their values (Qt's, such as -display, are left to
// QApplication).
QStringList ownArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (!argument.startsWith(QLatin1String("--")) && argument != QLatin1String("-h"))
            continue;
        arguments << argument;
        if (AppCommand::takesValue(argument) && i + 1 < argc)
            arguments << QString::fromLocal8Bit(argv[++i]);
    }
    return arguments;
}

// The shortcuts stored for this user, read and never written.
DesktopBindings::Shortcuts storedShortcuts()
{
    const Preferences preferences(Preferences::defaultFilePath());
    DesktopBindings::Shortcuts shortcuts;
    const auto stored = [&preferences](const char* key, KeyboardShortcutDescriptor fallback) {
        return GlobalHotkeyManager::storedShortcut(preferences, QString::fromLatin1(key), fallback);
    };
    shortcuts.correction = stored(PreferenceKeys::shortcutCorrectText,
                                  KeyboardShortcutDescriptor::defaultCorrection());
    shortcuts.palette = stored(PreferenceKeys::shortcutCommandPalette,
                               KeyboardShortcutDescriptor::defaultCommandPalette());
    shortcuts.dictation =
        stored(PreferenceKeys::shortcutDictation, KeyboardShortcutDescriptor::defaultDictation());
    // The prompt list as the running Quillfen keeps it.
    QFile file(PromptManager::defaultFilePath(preferences.filePath()));
    if (file.open(QIODevice::ReadOnly)) {
        if (const auto prompts = PromptManager::decodePromptList(file.readAll())) {
            for (const Prompt& prompt : *prompts)
                if (prompt.hotkey)
                    shortcuts.prompts.append({prompt.idString(), prompt.title, *prompt.hotkey});
        }
    }
    return shortcuts;
}

// The binding lines for the shortcuts stored for this user, printed by this process alone.
int printBindings(const QString& desktop)
{
    QString error;
    const std::optional<QString> lines = DesktopBindings::lines(
        desktop, storedShortcuts(), QCoreApplication::applicationFilePath(), &error);
    print(lines ? stdout : stderr, lines.value_or(error));
    return lines ? 0 : 2;
}

// GNOME's custom shortcuts for the shortcuts stored for this user; what was added is printed.
int installGnomeShortcuts()
{
    GnomeCustomKeybindings store;
    const QList<KeybindingStore::Binding> bindings =
        DesktopBindings::gnomeBindings(storedShortcuts(), QCoreApplication::applicationFilePath());
    QString error;
    if (!store.replaceOwn(bindings, &error)) {
        print(stderr, QStringLiteral("GNOME's shortcuts were not changed: %1.").arg(error));
        return 1;
    }
    QString text = QStringLiteral("Added to GNOME's keyboard shortcuts (Settings, Keyboard, "
                                  "Custom Shortcuts):\n");
    for (const KeybindingStore::Binding& binding : bindings)
        text += QStringLiteral("  %1  %2\n").arg(binding.keys, binding.name);
    text += QStringLiteral("GNOME reports only the press of these shortcuts: dictation starts with "
                           "one press and stops with the next.");
    print(stdout, text);
    return 0;
}

// Hands the action to the running instance and prints its answer. The exit status of this
// process: 0 when the action worked.
int forward(InstanceChannel& channel, const AppCommand::Invocation& invocation)
{
    QString error;
    const std::optional<InstanceChannel::Reply> reply =
        channel.send(AppCommand::wireName(invocation), &error);
    if (!reply) {
        print(stderr, QStringLiteral("Quillfen is not running.") +
                          (error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(error)));
        return invocation.action == AppCommand::Action::quit ? 0 : 1;
    }
    print(reply->ok ? stdout : stderr, reply->text);
    return reply->ok ? 0 : 1;
}

} // namespace

int Application::run(int argc, char** argv)
{
    const QStringList arguments = ownArguments(argc, argv);
    QString message;
    // --help and --version are answered here, before anything is started or contacted.
    bool answered = false;
    const std::optional<AppCommand::Invocation> invocation =
        AppCommand::parse(arguments, &message, &answered);
    if (!invocation) {
        print(answered ? stdout : stderr, message);
        return answered ? 0 : 2;
    }
    if (AppCommand::runsLocally(invocation->action)) {
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("quillfen"));
        QCoreApplication::setOrganizationName(QStringLiteral("quillfen"));
        if (invocation->action == AppCommand::Action::installGnomeShortcuts)
            return installGnomeShortcuts();
        return printBindings(invocation->value);
    }
    // Checking, quitting and cancelling never start Quillfen, and need no display.
    if (AppCommand::needsRunningInstance(invocation->action)) {
        QCoreApplication core(argc, argv);
        DBusInstanceChannel channel(QDBusConnection::sessionBus());
        return forward(channel, *invocation);
    }

    // The platform of this session decides Qt's platform plugin, unless the user chose one.
    const PlatformFactory::Choice platform =
        PlatformFactory::choose(QProcessEnvironment::systemEnvironment());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", platform.qtPlatform);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillfen"));
    // The Wayland app id and the name of the installed .desktop file, by which the compositor
    // and the portals know Quillfen.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quillfen.Quillfen"));
    QApplication::setOrganizationName(QStringLiteral("quillfen"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillfen"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildConfig::version));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(TrayIcon::create());

    qCInfo(lcApp).noquote() << "🚀 Quillfen" << BuildConfig::version << "starting";
    qCInfo(lcApp).noquote() << "ℹ️ Platform:" << platform.reason;
    if (QGuiApplication::platformName() != QLatin1String(platform.qtPlatform)) {
        qCCritical(lcApp).noquote()
            << "❌ Quillfen needs an X11 or Wayland session (Qt runs on"
            << QGuiApplication::platformName() << "); set QUILLFEN_PLATFORM=x11 or wayland";
        return 1;
    }

    // One Quillfen per session: a later invocation hands its request to the running one.
    DBusInstanceChannel instanceChannel(QDBusConnection::sessionBus());
    AppDelegate* delegateForRequests = nullptr;
    QString claimError;
    const bool claimed = instanceChannel.claim(
        [&delegateForRequests](const QString& name, InstanceChannel::ReplyCallback reply) {
            const std::optional<AppCommand::Invocation> requested = AppCommand::fromWire(name);
            if (!requested || !delegateForRequests) {
                reply({false, QStringLiteral("Unknown request '%1'").arg(name)});
                return;
            }
            delegateForRequests->perform(*requested, [reply](bool ok, const QString& text) {
                reply({ok, text});
            });
        },
        &claimError);
    if (!claimed) {
        if (claimError == QLatin1String("Quillfen is already running"))
            return forward(instanceChannel, *invocation);
        // Without a session bus there is no way to find another instance: run anyway.
        qCWarning(lcApp).noquote()
            << "⚠️ Cannot make sure only one Quillfen runs:" << claimError;
    }

    // Every long-lived object of the running application, until exec() returns.
    CompositionRoot root(platform.kind);
    AppDelegate delegate(root);

    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &delegate,
                     [&delegate](int number) {
                         qCInfo(lcApp).noquote()
                             << "ℹ️ Signal" << number << "received, quitting";
                         delegate.quitApp();
                     });

    delegateForRequests = &delegate;
    delegate.applicationDidFinishLaunching();
    // `quillfen --palette` (and the like) as the first process: started, then the action.
    if (AppCommand::runsAtStart(invocation->action, !arguments.isEmpty()))
        delegate.perform(*invocation, [](bool, const QString& text) { print(stdout, text); });
    const int result = QApplication::exec();
    qCInfo(lcApp).noquote() << "🏁 Quillfen stopped";
    return result;
}
