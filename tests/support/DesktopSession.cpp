#include "support/DesktopSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString scriptPath()
{
    return QStringLiteral(QUILLFEN_SOURCE_DIR "/scripts/desktop-session.sh");
}

// Runs the desktop script without Qt's event machinery: it is also used before the
// QApplication exists and from exit handlers after it is gone. Returns the exit code (-1 when it
// could not run) and collects standard output.
int runScript(const QStringList& arguments, QByteArray* output)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const QByteArray program = QFile::encodeName(scriptPath());
    std::vector<QByteArray> args{program};
    for (const QString& argument : arguments)
        args.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : args)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            if (output)
                output->append(buffer, n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Undoes the shell quoting of `export NAME='value'` (single quotes, '\'' for a quote).
QString unquote(const QString& quoted)
{
    QString value;
    bool inQuotes = false;
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        const QChar c = quoted.at(i);
        if (c == u'\'')
            inQuotes = !inQuotes;
        else if (c == u'\\' && !inQuotes && i + 1 < quoted.size())
            value += quoted.at(++i);
        else
            value += c;
    }
    return value;
}

bool isZombieOrGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype paren = line.lastIndexOf(')');
    return paren < 0 || paren + 2 >= line.size() || line.at(paren + 2) == 'Z';
}

// Waits with the event loop running when there is one (this process may have to answer other
// clients, e.g. serve the clipboard, while it waits).
void spinFor(int ms)
{
    if (QCoreApplication::instance()) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        QThread::msleep(static_cast<unsigned long>(ms));
    }
}

DesktopSession* g_process = nullptr;

void stopProcessSession()
{
    if (g_process)
        g_process->stop();
}

} // namespace

DesktopSession::~DesktopSession()
{
    stop();
}

bool DesktopSession::start(Mode mode, const QStringList& trustedPrograms)
{
    if (isRunning())
        return true;
    m_error.clear();
    QByteArray output;
    // The session goes away by itself should this process die without stopping it.
    QStringList arguments{QStringLiteral("start"), QStringLiteral("--owner"),
                          QString::number(::getpid())};
    if (mode == Mode::Wayland) {
        arguments << QStringLiteral("--wayland") << QStringLiteral("--input-tool")
                  << QStringLiteral(QUILLFEN_FAKE_INPUT);
        for (const QString& program : trustedPrograms)
            arguments << QStringLiteral("--trust") << program;
    } else if (mode == Mode::Sway) {
        arguments << QStringLiteral("--sway") << QStringLiteral("--input-tool")
                  << QStringLiteral(QUILLFEN_FAKE_INPUT);
    }
    const int code = runScript(arguments, &output);
    if (code != 0) {
        m_error = QStringLiteral("desktop-session.sh start failed with exit code %1").arg(code);
        return false;
    }
    for (const QByteArray& rawLine : output.split('\n')) {
        const QString line = QString::fromLocal8Bit(rawLine).trimmed();
        if (line.startsWith(QLatin1String("export "))) {
            const QString assignment = line.mid(7);
            const qsizetype eq = assignment.indexOf(u'=');
            if (eq > 0)
                m_variables.insert(assignment.left(eq), unquote(assignment.mid(eq + 1)));
        } else if (line.startsWith(QLatin1String("unset "))) {
            m_unset += line.mid(6).split(u' ', Qt::SkipEmptyParts);
        }
    }
    m_directory = m_variables.value(QStringLiteral("QUILLFEN_DESKTOP_DIR"));
    m_mode = mode;
    const bool hasDisplay = mode != Mode::X11
                                ? !waylandDisplay().isEmpty() && !inputSocket().isEmpty()
                                : !display().isEmpty();
    if (m_directory.isEmpty() || !hasDisplay) {
        m_error = QStringLiteral("desktop-session.sh start printed no session");
        m_variables.clear();
        m_directory.clear();
        return false;
    }
    return true;
}

void DesktopSession::stop()
{
    for (auto& process : m_launched) {
        if (process)
            terminate(process.get());
    }
    m_launched.clear();
    if (!isRunning())
        return;
    runScript({QStringLiteral("stop"), m_directory}, nullptr);
    m_directory.clear();
    m_variables.clear();
    m_unset.clear();
    m_mode = Mode::X11;
}

QList<std::pair<QString, QString>> DesktopSession::variables() const
{
    QList<std::pair<QString, QString>> list;
    for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
        list.append({it.key(), it.value()});
    return list;
}

QProcessEnvironment DesktopSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : m_unset)
        env.remove(name);
    for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

void DesktopSession::exportToProcess() const
{
    for (const QString& name : m_unset)
        qunsetenv(name.toLocal8Bit().constData());
    for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
        qputenv(it.key().toLocal8Bit().constData(), it.value().toLocal8Bit());
}

QList<qint64> DesktopSession::processesWithTag(const QString& tag)
{
    QList<qint64> pids;
    const QByteArray needle = "QUILLFEN_DESKTOP_TAG=" + tag.toLocal8Bit();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == QCoreApplication::applicationPid())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        if (environ.readAll().split('\0').contains(needle) && !isZombieOrGone(pid))
            pids.append(pid);
    }
    return pids;
}

DesktopSession& DesktopSession::process()
{
    static DesktopSession session;
    return session;
}

namespace {

void startProcessSession(DesktopSession::Mode mode, const QStringList& trustedPrograms)
{
    DesktopSession& session = DesktopSession::process();
    if (!session.start(mode, trustedPrograms)) {
        std::fprintf(stderr, "Cannot start the private desktop: %s\n",
                     qPrintable(session.errorMessage()));
        std::exit(1);
    }
    session.exportToProcess();
    g_process = &session;
    std::atexit(stopProcessSession);
}

} // namespace

void DesktopSession::startForProcess()
{
    startProcessSession(Mode::X11, {});
}

void DesktopSession::startWaylandForProcess()
{
    startProcessSession(Mode::Wayland, {QStringLiteral(QUILLFEN_APP_BINARY)});
}

void DesktopSession::startSwayForProcess()
{
    DesktopSession& session = process();
    if (!session.start(Mode::Sway)) {
        std::fprintf(stderr, "Cannot start the private sway desktop: %s\n",
                     qPrintable(session.errorMessage()));
        std::exit(1);
    }
    g_process = &session;
    std::atexit(stopProcessSession);
    if (!session.becomeSessionUser()) {
        std::fprintf(stderr, "Cannot run as the sway desktop's user: %s\n",
                     qPrintable(session.errorMessage()));
        std::exit(1);
    }
    session.exportToProcess();
}

bool DesktopSession::becomeSessionUser()
{
    const QByteArray name =
        m_variables.value(QStringLiteral("QUILLFEN_DESKTOP_USER")).toLocal8Bit();
    if (name.isEmpty())
        return true; // the session runs as this process's user already
    const passwd* user = ::getpwnam(name.constData());
    if (!user) {
        m_error = QStringLiteral("no user %1").arg(QString::fromLocal8Bit(name));
        return false;
    }
    if (::getuid() == user->pw_uid)
        return true;
    // Groups first, the user last: afterwards nothing else may be changed.
    if (::initgroups(name.constData(), user->pw_gid) != 0 ||
        ::setresgid(user->pw_gid, user->pw_gid, user->pw_gid) != 0 ||
        ::setresuid(user->pw_uid, user->pw_uid, user->pw_uid) != 0) {
        m_error = QStringLiteral("cannot switch to %1: %2")
                      .arg(QString::fromLocal8Bit(name), QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // A changed user clears the flag that lets the user read this process's /proc entries.
    ::prctl(PR_SET_DUMPABLE, 1);
    return true;
}

DesktopSession::RunResult DesktopSession::run(const QString& program, const QStringList& arguments,
                                              const QByteArray& input, int timeoutMs) const
{
    RunResult result;
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return result;
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();

    if (QCoreApplication::instance()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        if (process.state() != QProcess::NotRunning)
            loop.exec();
    } else {
        process.waitForFinished(timeoutMs);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        result.standardError = process.readAllStandardError();
        return result;
    }
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

QProcess* DesktopSession::launch(const QString& program, const QStringList& arguments)
{
    return launchProcess(program, arguments, false);
}

QProcess* DesktopSession::launchProcess(const QString& program, const QStringList& arguments,
                                        bool readOutput)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!readOutput)
        process->setStandardOutputFile(QProcess::nullDevice());
    process->start(program, arguments);
    process->waitForStarted(5000);
    m_launched.push_back(std::move(process));
    return m_launched.back().get();
}

void DesktopSession::terminate(QProcess* process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    const qint64 pid = process->processId();
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    if (!process->waitForFinished(3000) && pid > 0) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        process->waitForFinished(2000);
    }
}

quint64 DesktopSession::launchAndWaitForWindow(const QString& program, const QStringList& arguments,
                                               const QString& windowClass, int timeoutMs)
{
    if (isWayland())
        return 0;
    // Windows of the class that already exist belong to an earlier launch.
    const QList<quint64> earlier = windowsOfClass(windowClass);
    launch(program, arguments);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const QList<quint64> windows = windowsOfClass(windowClass);
        for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
            if (!earlier.contains(*it))
                return *it;
        }
        spinFor(50);
    }
    return 0;
}

QList<quint64> DesktopSession::windowsOfClass(const QString& windowClass) const
{
    QList<quint64> windows;
    if (isWayland())
        return windows;
    const RunResult result =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
             QStringLiteral("^%1$").arg(windowClass)},
            {}, 5000);
    for (const QByteArray& line : result.standardOutput.split('\n')) {
        bool ok = false;
        const quint64 id = line.trimmed().toULongLong(&ok);
        if (ok)
            windows.append(id);
    }
    return windows;
}

bool DesktopSession::activateWindow(quint64 windowId) const
{
    if (isWayland())
        return false;
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                QString::number(windowId)},
               {}, 5000)
               .ok() &&
           activeWindow() == windowId;
}

quint64 DesktopSession::activeWindow() const
{
    if (isWayland())
        return 0;
    const RunResult result = run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    return result.ok() ? result.standardOutput.trimmed().toULongLong() : 0;
}

bool DesktopSession::sendInput(const QString& verb, const QString& argument) const
{
    const RunResult result = run(QStringLiteral(QUILLFEN_FAKE_INPUT),
                                 {QStringLiteral("--socket"), inputSocket(), verb, argument});
    if (!result.ok())
        qWarning("The input tool refused \"%s %s\": %s", qPrintable(verb), qPrintable(argument),
                 result.standardError.trimmed().constData());
    return result.ok();
}

bool DesktopSession::setKeyboardLayout(const QString& layout) const
{
    return isSway() && sendInput(QStringLiteral("layout"), layout);
}

bool DesktopSession::reloadSway() const
{
    if (!isSway())
        return false;
    const RunResult result = run(QStringLiteral("swaymsg"), {QStringLiteral("reload")});
    return result.ok() && result.standardOutput.contains("\"success\": true");
}

bool DesktopSession::typeText(const QString& text) const
{
    if (isWayland())
        return sendInput(QStringLiteral("type"), text);
    // xdotool types a line feed as a key editors ignore: press Return between the lines.
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0 && !pressKeys(QStringLiteral("Return")))
            return false;
        if (lines.at(i).isEmpty())
            continue;
        if (!run(QStringLiteral("xdotool"),
                 {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("12"),
                  QStringLiteral("--"), lines.at(i)})
                 .ok())
            return false;
    }
    return true;
}

bool DesktopSession::pressKeys(const QString& chord) const
{
    if (isWayland())
        return sendInput(QStringLiteral("keys"), chord);
    return run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--"), chord})
        .ok();
}

bool DesktopSession::keyDown(const QString& key) const
{
    if (isWayland())
        return sendInput(QStringLiteral("down"), key);
    return run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("--"), key})
        .ok();
}

bool DesktopSession::keyUp(const QString& key) const
{
    if (isWayland())
        return sendInput(QStringLiteral("up"), key);
    return run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("--"), key})
        .ok();
}

std::optional<QByteArray> DesktopSession::clipboardData(const QString& target, int timeoutMs) const
{
    if (isWayland()) {
        // wl-paste waits for ever on an empty clipboard here: the timeout bounds it.
        const QString type =
            target == QLatin1String("UTF8_STRING") ? QStringLiteral("text") : target;
        const RunResult result =
            run(QStringLiteral("wl-paste"),
                {QStringLiteral("--no-newline"), QStringLiteral("--type"), type}, {}, timeoutMs);
        if (!result.ok())
            return std::nullopt;
        return result.standardOutput;
    }
    const RunResult result = run(QStringLiteral("xclip"),
                                 {QStringLiteral("-o"), QStringLiteral("-selection"),
                                  QStringLiteral("clipboard"), QStringLiteral("-t"), target},
                                 {}, timeoutMs);
    if (!result.ok())
        return std::nullopt;
    return result.standardOutput;
}

std::optional<QString> DesktopSession::clipboardText() const
{
    const auto data = clipboardData();
    if (!data)
        return std::nullopt;
    return QString::fromUtf8(*data);
}

QStringList DesktopSession::clipboardTargets() const
{
    if (isWayland()) {
        const RunResult result =
            run(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")}, {}, 3000);
        if (!result.ok())
            return {};
        return QString::fromUtf8(result.standardOutput).split(u'\n', Qt::SkipEmptyParts);
    }
    const auto data = clipboardData(QStringLiteral("TARGETS"));
    if (!data)
        return {};
    return QString::fromUtf8(*data).split(u'\n', Qt::SkipEmptyParts);
}

bool DesktopSession::setClipboardFromOtherProcess(
    const QList<std::pair<QString, QByteArray>>& formats)
{
    if (isWayland()) {
        if (formats.size() != 1)
            return false;
        const auto& [mime, bytes] = formats.first();
        // In the foreground, so stop() ends it by its PID; it exits by itself once someone else
        // takes the clipboard.
        QProcess* copy =
            launchProcess(QStringLiteral("wl-copy"),
                          {QStringLiteral("--foreground"), QStringLiteral("--type"), mime}, false);
        copy->write(bytes);
        copy->closeWriteChannel();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000 && copy->state() == QProcess::Running) {
            // The offer carries the type only once wl-copy owns the selection with our bytes.
            if (clipboardTargets().contains(mime) && clipboardData(mime) == bytes)
                return true;
            spinFor(20);
        }
        return false;
    }
    // The owner reads its formats from files: bytes stay exact and nothing needs quoting.
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    QStringList arguments;
    int index = 0;
    for (const auto& [mime, bytes] : formats) {
        const QString path = dir.filePath(QString::number(index++));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        arguments << QStringLiteral("--format") << mime << path;
    }

    QProcess* owner = launchProcess(QStringLiteral(QUILLFEN_CLIPBOARD_OWNER), arguments, true);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000 && owner->state() == QProcess::Running) {
        if (owner->canReadLine() || owner->waitForReadyRead(0)) {
            if (owner->readLine().trimmed() == "ready")
                return true;
        }
        spinFor(20);
    }
    return false;
}

QImage DesktopSession::screenshot(const QString& path) const
{
    if (isWayland())
        return {};
    QTemporaryDir dir;
    const QString file = path.isEmpty() ? dir.filePath(QStringLiteral("screen.png")) : path;
    if (!run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file})
             .ok())
        return {};
    return QImage(file);
}

std::optional<QByteArray> DesktopSession::speak(const QString& phrase) const
{
    static int spoken = 0;
    const QString base = m_directory + QStringLiteral("/speech-%1").arg(++spoken);
    const QString wav = base + QStringLiteral(".wav");
    const QString raw = base + QStringLiteral(".raw");
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, phrase}).ok())
        return std::nullopt;
    if (!run(QStringLiteral("sox"),
             {wav, QStringLiteral("-r"), QString::number(microphoneRate), QStringLiteral("-c"),
              QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
              QStringLiteral("signed-integer"), QStringLiteral("-t"), QStringLiteral("raw"), raw})
             .ok())
        return std::nullopt;
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool DesktopSession::playIntoMicrophone(const QByteArray& pcm) const
{
    const int fd = ::open(microphoneFifo().toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    constexpr qsizetype chunk = microphoneRate * 2 / 50;
    QElapsedTimer clock;
    clock.start();
    for (qsizetype offset = 0; offset < pcm.size(); offset += chunk) {
        const QByteArray piece = pcm.mid(offset, chunk);
        qsizetype written = 0;
        while (written < piece.size()) {
            const ssize_t n = ::write(fd, piece.constData() + written, piece.size() - written);
            if (n > 0)
                written += n;
            else
                QTest::qWait(2);
        }
        const qint64 due = (offset + chunk) * 1000 / (microphoneRate * 2);
        if (clock.elapsed() < due)
            QTest::qWait(int(due - clock.elapsed()));
    }
    ::close(fd);
    return true;
}
