#pragma once

#include "platform/LoginItems.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Starting at login through an XDG autostart entry, $XDG_CONFIG_HOME/autostart/quillfen.desktop,
// whose Exec line runs this binary. The desktops' startup settings switch such an entry off with
// Hidden=true or X-GNOME-Autostart-enabled=false; registering switches it on again, keeping the
// rest of it. Unregistering removes the entry. Every write replaces the whole file atomically.
class XdgAutostartLoginItems final : public LoginItems {
public:
    static constexpr const char* fileName = "quillfen.desktop";

    // executable: the absolute path to start (empty: this process's binary); configDirectory:
    // where "autostart" lives (empty: the user's configuration directory, looked up at each call).
    explicit XdgAutostartLoginItems(QString executable = {}, QString configDirectory = {});

    bool setRegistered(bool registered, QString* error) override;
    bool isRegistered() const override;

    // The entry's path.
    QString entryPath() const;
    // The entry written for an executable.
    static QByteArray entryFor(const QString& executable);
    // An existing entry switched on: Hidden and X-GNOME-Autostart-enabled of its main group
    // replaced by X-GNOME-Autostart-enabled=true, every other line kept. Absent when it has no
    // [Desktop Entry] group with an Exec line.
    static std::optional<QByteArray> enabledEntry(const QByteArray& entry);
    // One argument of an Exec line, quoted and escaped as desktop entries require.
    static QString quoteExecArgument(const QString& argument);

private:
    QString executable() const;

    QString executable_;
    QString configDirectory_;
};
