#pragma once

#include "platform/LoginItems.h"

#include <QString>

// Starting at login through an XDG autostart entry, $XDG_CONFIG_HOME/autostart/quillfen.desktop,
// whose Exec line runs this binary.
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
    // One argument of an Exec line, quoted and escaped as desktop entries require.
    static QString quoteExecArgument(const QString& argument);

private:
    QString executable() const;

    QString executable_;
    QString configDirectory_;
};
