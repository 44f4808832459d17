#include "platform/freedesktop/XdgAutostartLoginItems.h"

#include "core/AtomicFile.h"

#include <QCoreApplication>
#include <QFile>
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

// The key of an entry line ("Hidden = true" -> "Hidden"); empty for groups, comments and blanks.
QByteArray keyOf(const QByteArray& line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#') || trimmed.startsWith('['))
        return {};
    const qsizetype equals = trimmed.indexOf('=');
    return equals < 0 ? QByteArray() : trimmed.left(equals).trimmed();
}

// The keys that switch an entry off, as the desktops' startup settings write them.
bool switchesOff(const QByteArray& key)
{
    return key == "Hidden" || key == "X-GNOME-Autostart-enabled";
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

std::optional<QByteArray> XdgAutostartLoginItems::enabledEntry(const QByteArray& entry)
{
    QList<QByteArray> lines = entry.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QList<QByteArray> result;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    bool hasExec = false;
    qsizetype endOfMainGroup = -1;
    for (const QByteArray& line : std::as_const(lines)) {
        if (line.trimmed().startsWith('[')) {
            if (inMainGroup)
                endOfMainGroup = result.size();
            inMainGroup = line.trimmed() == "[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
        } else if (inMainGroup) {
            const QByteArray key = keyOf(line);
            if (switchesOff(key))
                continue;
            hasExec = hasExec || key == "Exec";
        }
        result.append(line);
    }
    if (!sawMainGroup || !hasExec)
        return std::nullopt;
    if (endOfMainGroup < 0)
        endOfMainGroup = result.size();
    // Before the blank lines that end the group.
    while (endOfMainGroup > 0 && result.at(endOfMainGroup - 1).trimmed().isEmpty())
        --endOfMainGroup;
    result.insert(endOfMainGroup, "X-GNOME-Autostart-enabled=true");
    return result.join('\n') + '\n';
}

bool XdgAutostartLoginItems::setRegistered(bool registered, QString* error)
{
    const QString path = entryPath();
    QFile file(path);
    if (!registered) {
        if (!file.exists() || file.remove())
            return true;
        if (error)
            *error = QStringLiteral("cannot remove %1: %2").arg(path, file.errorString());
        return false;
    }

    // An entry the desktop switched off is switched on again with the user's other keys kept;
    // anything else (no entry, one that cannot be read, or no program in it) is written anew.
    std::optional<QByteArray> entry;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray existing = file.readAll();
        if (file.error() == QFileDevice::NoError)
            entry = enabledEntry(existing);
        file.close();
    }
    const QString failure = AtomicFile::write(path, entry.value_or(entryFor(executable())));
    if (failure.isEmpty())
        return true;
    if (error)
        *error = QStringLiteral("cannot write %1: %2").arg(path, failure);
    return false;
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
        const QByteArray key = keyOf(line);
        if (!inMainGroup || !switchesOff(key))
            continue;
        const QByteArray value = line.mid(line.indexOf('=') + 1).trimmed();
        if (key == "Hidden" && isTrue(value))
            return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false")
            return false;
    }
    return true;
}
