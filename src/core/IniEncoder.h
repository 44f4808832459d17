#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

// The text of an INI file that QSettings (IniFormat) reads back as the same keys and values:
// top-level keys under [General], "group/key" under [group], strings as UTF-8 with QSettings'
// escapes and quoting, byte arrays as @ByteArray(...), booleans as true or false, other types as
// QSettings writes them. The preferences file is written with it (through a checked, atomic
// write) and stays editable by hand.
class IniEncoder final {
public:
    IniEncoder() = delete;

    // Empty keys are left out.
    static QByteArray encode(const QMap<QString, QVariant>& values);
};
