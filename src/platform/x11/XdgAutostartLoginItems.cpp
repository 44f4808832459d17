#include "platform/x11/XdgAutostartLoginItems.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// Characters that make an Exec argument need quotes.
bool isReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// Escapes of a desktop entry's string values, applied to the whole Exec value.
QString escapeStringValue(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'\\')
            result += QStringLiteral("\\\\");
        else if (c == u'\n')
            result += QStringLiteral("\\n");
        else if (c == u'\t')
            result += QStringLiteral("\\t");
        else if (c == u'\r')
            result += QStringLiteral("\\r");
        else
            result += c;
    }
    return result;
}

bool isTrue(const QByteArray& value)
{
    const QByteArray v = value.trimmed();
    return v == "true" || v == "1";
}
} // namespace

XdgAutostartLoginItems::XdgAutostartLoginItems(QString executable, QString configDirectory)
    : executable_(std::move(executable)), configDirectory_(std::move(configDirectory))
{
}

QString XdgAutostartLoginItems::executable() const
{
    return executable_.isEmpty() ? QCoreApplication::applicationFilePath() : executable_;
}

QString XdgAutostartLoginItems::entryPath() const
{
    const QString config =
        configDirectory_.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            : configDirectory_;
    return config + QStringLiteral("/autostart/") + QString::fromLatin1(fileName);
}

QString XdgAutostartLoginItems::quoteExecArgument(const QString& argument)
{
    QString quoted;
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument) {
        if (isReserved(c))
            needsQuotes = true;
        // Inside quotes these four take a backslash.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        // A literal percent sign is doubled, or it would read as a field code.
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return needsQuotes ? u'"' + quoted + u'"' : quoted;
}

QByteArray XdgAutostartLoginItems::entryFor(const QString& executable)
{
    QString entry;
    entry += QStringLiteral("[Desktop Entry]\n");
    entry += QStringLiteral("Type=Application\n");
    entry += QStringLiteral("Name=Quillfen\n");
    entry += QStringLiteral("Comment=AI writing assistant: correction, prompts and dictation\n");
    entry += QStringLiteral("Exec=") + escapeStringValue(quoteExecArgument(executable)) + u'\n';
    entry += QStringLiteral("Icon=quillfen\n");
    entry += QStringLiteral("Terminal=false\n");
    entry += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return entry.toUtf8();
}

bool XdgAutostartLoginItems::setRegistered(bool registered, QString* error)
{
    const QString path = entryPath();
    if (!registered) {
        QFile file(path);
        if (!file.exists() || file.remove())
            return true;
        if (error)
            *error = QStringLiteral("cannot remove %1: %2").arg(path, file.errorString());
        return false;
    }

    const QString directory = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(directory)) {
        if (error)
            *error = QStringLiteral("cannot create the directory %1").arg(directory);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    file.write(entryFor(executable()));
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool XdgAutostartLoginItems::isRegistered() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The entry counts unless its main group hides it or switches it off.
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(64 * 1024).trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1);
        if (key == "Hidden" && isTrue(value))
            return false;
        if (key == "X-GNOME-Autostart-enabled" && value.trimmed() == "false")
            return false;
    }
    return true;
}
