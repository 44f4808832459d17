#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <optional>
#include <ostream>
#include <utility>

class PrivateBus;

// The desktop portal as GNOME serves it, played by python-dbusmock on a test's private bus: the
// RemoteDesktop and Clipboard interfaces of GNOME 46 (tests/support/remote_desktop_portal_mock.py)
// or the GlobalShortcuts interface of GNOME 48 (global_shortcuts_portal_mock.py). A process ended
// by its PID; what the test drives goes through the mock's control interface.
class MockDesktopPortal final {
public:
    struct KeyEvent {
        QString session;
        quint32 keysym = 0;
        bool pressed = false;
        bool operator==(const KeyEvent&) const = default;
        friend void PrintTo(const KeyEvent& event, std::ostream* out)
        {
            *out << std::hex << "0x" << event.keysym << (event.pressed ? " down" : " up");
        }
    };

    // `name` names the test's own connection to the bus, through which it drives the mock;
    // `templateFile` is the mock's template in tests/support.
    MockDesktopPortal(
        PrivateBus& bus, const QString& name,
        const QString& templateFile = QStringLiteral("remote_desktop_portal_mock.py"));
    ~MockDesktopPortal();

    static bool canRun();

    // Starts it (parameters: the template's JSON, e.g. {"version": 1}) and waits until it owns
    // the portal's name.
    bool start(const QString& parameters = {});
    // The portal leaves the bus, as when it crashes.
    void stop();

    QDBusMessage call(const QString& method, const QVariantList& arguments = {});

    // The desktop's dialog and keyboard.
    void setDialogAnswer(int answer);
    void answerDialog(uint code);
    uint dialogsShown();
    uint unpairedReleases();
    QList<KeyEvent> keys();
    int keysDown();
    QList<QVariantMap> selectedDevices();
    bool waitForKeys(qsizetype count);

    // The desktop's clipboard.
    using Content = QList<std::pair<QString, QByteArray>>;
    // Another application copies this content.
    void setClipboard(const Content& content);
    // The focused application pastes `format`: the transfer's serial (0: nobody offers it).
    uint paste(const QString& format);
    // What the owning session wrote for a paste, once it said it is done.
    std::optional<QByteArray> transferred(uint serial);
    QStringList clipboardFormats();
    // The session that owns the clipboard; empty for another application or nobody.
    QString clipboardOwner();

private:
    PrivateBus& bus_;
    QString templateFile_;
    QDBusConnection control_{QString()};
    QTemporaryDir logs_;
    QProcess process_;
};
