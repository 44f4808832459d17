#include "platform/TerminalRecognizer.h"

#include <QByteArray>
#include <QFileInfo>

#include <dirent.h>
#include <unistd.h>

#include <array>

namespace {

// Roles of fields the user types text into: the focus is in an editor, whatever else the process
// runs.
bool isTextFieldRole(const QString& role)
{
    static const QStringList roles = {
        QStringLiteral("text"),          QStringLiteral("entry"),
        QStringLiteral("paragraph"),     QStringLiteral("document text"),
        QStringLiteral("password text"), QStringLiteral("editbar"),
        QStringLiteral("document web"),  QStringLiteral("spin button"),
    };
    return roles.contains(role.toLower());
}

std::optional<QByteArray> linkTarget(const QByteArray& path)
{
    std::array<char, 64> buffer{};
    const ssize_t length = ::readlink(path.constData(), buffer.data(), buffer.size());
    if (length <= 0 || length >= static_cast<ssize_t>(buffer.size()))
        return std::nullopt;
    return QByteArray(buffer.data(), length);
}

} // namespace

KeyChordTranslator::WindowKind TerminalRecognizer::classify(const Evidence& evidence)
{
    using Kind = KeyChordTranslator::WindowKind;
    const bool roleSaysTerminal =
        evidence.focusedRole &&
        evidence.focusedRole->compare(QLatin1String("terminal"), Qt::CaseInsensitive) == 0;
    const bool focusInTextField = evidence.focusedRole && isTextFieldRole(*evidence.focusedRole);
    if (!roleSaysTerminal && !(evidence.holdsPseudoTerminalMaster && !focusInTextField))
        return Kind::application;

    const QString program = evidence.executableName.toLower();
    if (!program.isEmpty() && KeyChordTranslator::defaultTerminalClasses().contains(program) &&
        !KeyChordTranslator::terminalsWithoutClipboardKeys().contains(program))
        return Kind::terminal;
    return Kind::terminalWithoutClipboardKeys;
}

bool TerminalRecognizer::holdsPseudoTerminalMaster(qint64 processIdentifier)
{
    if (processIdentifier <= 0)
        return false;
    const QByteArray directory = "/proc/" + QByteArray::number(processIdentifier) + "/fd";
    DIR* fds = ::opendir(directory.constData());
    if (!fds)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::optional<QByteArray> target =
            linkTarget(directory + '/' + QByteArray(entry->d_name));
        if (target && (*target == "/dev/ptmx" || *target == "/dev/pts/ptmx")) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

QString TerminalRecognizer::executableName(qint64 processIdentifier)
{
    if (processIdentifier <= 0)
        return QString();
    const QString exe =
        QFileInfo(QStringLiteral("/proc/%1/exe").arg(processIdentifier)).symLinkTarget();
    return QFileInfo(exe).fileName();
}
