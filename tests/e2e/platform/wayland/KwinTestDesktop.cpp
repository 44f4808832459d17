#include "KwinTestDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* socketName = "wl-quillfen-test";

KwinTestDesktop* g_desktop = nullptr;

void stopAtExit()
{
    if (g_desktop)
        g_desktop->stop();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

void pause(int ms)
{
    ::usleep(static_cast<useconds_t>(ms) * 1000);
}

} // namespace

KwinTestDesktop& KwinTestDesktop::process()
{
    static KwinTestDesktop desktop;
    return desktop;
}

void KwinTestDesktop::startForProcess(const QString& layout)
{
    KwinTestDesktop& desktop = process();
    if (!desktop.start(layout)) {
        std::fprintf(stderr, "Cannot start the headless KWin: %s\n",
                     qPrintable(desktop.errorMessage()));
        desktop.stop();
        std::exit(1);
    }
    g_desktop = &desktop;
    std::atexit(stopAtExit);
}

KwinTestDesktop::~KwinTestDesktop()
{
    stop();
}

bool KwinTestDesktop::start(const QString& layout)
{
    QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/quillfen-kwin.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    m_directory = QString::fromLocal8Bit(pattern);
    const QString runtime = m_directory + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // KWin hands restricted protocols to the program a .desktop file names.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    writeFile(m_directory + QStringLiteral("/data/applications/quillfen-wayland-test.desktop"),
              "[Desktop Entry]\nType=Application\nName=Quillfen Wayland test\nExec=" +
                  executable.toLocal8Bit() +
                  "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n");
    writeFile(m_directory + QStringLiteral("/config/kxkbrc"),
              "[Layout]\nLayoutList=" + layout.toLatin1() + "\nUse=true\n");
    // A bus that activates nothing: every service on it is one started here.
    writeFile(m_directory + QStringLiteral("/bus.conf"),
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
              "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:path=" +
                  runtime.toLocal8Bit() +
                  "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                  "<allow own=\"*\"/></policy></busconfig>\n");

    const auto set = [](const char* name, const QString& value) {
        ::setenv(name, value.toLocal8Bit().constData(), 1);
    };
    set("XDG_RUNTIME_DIR", runtime);
    set("XDG_DATA_DIRS", m_directory + QStringLiteral("/data:/usr/local/share:/usr/share"));
    set("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    set("XDG_CONFIG_HOME", m_directory + QStringLiteral("/config"));
    set("XDG_CACHE_HOME", m_directory + QStringLiteral("/cache"));
    set("XDG_DATA_HOME", m_directory + QStringLiteral("/home-data"));
    set("XDG_CURRENT_DESKTOP", QStringLiteral("KDE"));
    set("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=%1/bus").arg(runtime));
    set("WAYLAND_DISPLAY", QString::fromLatin1(socketName));
    set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
    ::unsetenv("DISPLAY");

    if (spawn({QStringLiteral("dbus-daemon"),
               QStringLiteral("--config-file=") + m_directory + QStringLiteral("/bus.conf"),
               QStringLiteral("--nofork")},
              {}, true) <= 0 ||
        !waitFor([&] { return QFile::exists(runtime + QStringLiteral("/bus")); }, 5000)) {
        m_error = QStringLiteral("the session bus did not start");
        return false;
    }
    if (!run({QStringLiteral("kbuildsycoca5")}, {}, 30000)) {
        m_error = QStringLiteral("kbuildsycoca5 failed");
        return false;
    }

    // Debian's binary carries file capabilities a container refuses; a plain copy runs.
    const QString kwin = m_directory + QStringLiteral("/kwin_wayland");
    if (!QFile::copy(QStringLiteral("/usr/bin/kwin_wayland"), kwin)) {
        m_error = QStringLiteral("cannot copy kwin_wayland");
        return false;
    }
    if (spawn({kwin, QStringLiteral("--virtual"), QStringLiteral("--no-lockscreen"),
               QStringLiteral("--socket"), QString::fromLatin1(socketName),
               QStringLiteral("--width"), QStringLiteral("1280"), QStringLiteral("--height"),
               QStringLiteral("800")},
              {QStringLiteral("KWIN_COMPOSE=Q")}, true) <= 0 ||
        !waitFor([&] { return busNameOwned(QStringLiteral("org.kde.kglobalaccel")); }, 20000)) {
        m_error = QStringLiteral("KWin did not start (its shortcut service never came)");
        return false;
    }

    // Qt 5's Wayland platform is not installed: the KDE backend runs offscreen, which is all
    // its shortcut part needs.
    if (spawn({QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde")},
              {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, true) <= 0 ||
        !waitFor(
            [&] { return busNameOwned(QStringLiteral("org.freedesktop.impl.portal.desktop.kde")); },
            10000)) {
        m_error = QStringLiteral("the KDE portal backend did not start");
        return false;
    }
    if (spawn({QStringLiteral("/usr/libexec/xdg-desktop-portal"), QStringLiteral("-r")}, {},
              true) <= 0 ||
        !waitFor([&] { return busNameOwned(QStringLiteral("org.freedesktop.portal.Desktop")); },
                 10000)) {
        m_error = QStringLiteral("the portal did not start");
        return false;
    }
    return true;
}

void KwinTestDesktop::stop()
{
    while (!m_started.empty()) {
        terminate(m_started.back());
    }
    if (!m_directory.isEmpty()) {
        QDir(m_directory).removeRecursively();
        m_directory.clear();
    }
}

pid_t KwinTestDesktop::launch(const QStringList& command, const QStringList& environment)
{
    return spawn(command, environment, true);
}

void KwinTestDesktop::terminate(pid_t pid)
{
    std::erase(m_started, pid);
    if (pid <= 0 || ::kill(pid, SIGTERM) != 0)
        return;
    for (int waited = 0; waited < 3000; waited += 10) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        pause(10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

pid_t KwinTestDesktop::spawn(const QStringList& command, const QStringList& environment, bool quiet)
{
    std::vector<QByteArray> args;
    for (const QString& part : command)
        args.push_back(part.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> variables;
    for (const QString& variable : environment)
        variables.push_back(variable.toLocal8Bit());
    const QByteArray log =
        (m_directory + u'/' + QFileInfo(command.first()).fileName() + QStringLiteral(".log"))
            .toLocal8Bit();
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid != 0) {
        if (pid > 0)
            m_started.push_back(pid);
        return pid;
    }
    // The child: dies with the test process, whatever way that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit(1);
    for (QByteArray& variable : variables)
        ::putenv(variable.data());
    if (quiet) {
        const int fd = ::open(log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

bool KwinTestDesktop::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        if (condition())
            return true;
        pause(50);
    }
    return false;
}

bool KwinTestDesktop::busNameOwned(const QString& name)
{
    const std::optional<QByteArray> answer = run(
        {QStringLiteral("dbus-send"), QStringLiteral("--session"), QStringLiteral("--print-reply"),
         QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
         QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + name});
    return answer && answer->contains("boolean true");
}

std::optional<QByteArray> KwinTestDesktop::run(const QStringList& command, const QByteArray& input,
                                               int timeoutMs)
{
    QProcess process;
    process.start(command.first(), command.mid(1));
    if (!process.waitForStarted(5000))
        return std::nullopt;
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (QCoreApplication::instance()) {
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        if (process.state() != QProcess::NotRunning)
            loop.exec();
    } else {
        process.waitForFinished(timeoutMs);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}
