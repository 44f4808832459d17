#include "PrivateSecretService.h"

#include <QDir>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Runs a shell command and returns its standard output (empty on failure).
std::string output(const std::string& command)
{
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    pclose(pipe);
    return text;
}

// The PID of the connection that owns the well-known name on the session bus; 0 if none.
pid_t ownerPid(const char* name)
{
    const std::string reply =
        output(std::string("dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                           "/org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "
                           "string:") +
               name + " 2>/dev/null");
    const size_t at = reply.find("uint32 ");
    return at == std::string::npos ? 0 : static_cast<pid_t>(atoi(reply.c_str() + at + 7));
}
} // namespace

PrivateSecretService::~PrivateSecretService()
{
    stopKeyring();
    if (busPid_ > 0)
        kill(busPid_, SIGTERM);
    if (!root_.empty())
        QDir(QString::fromStdString(root_)).removeRecursively();
}

bool PrivateSecretService::startBus()
{
    char pattern[] = "/tmp/quillfen-keyring-XXXXXX";
    if (!mkdtemp(pattern))
        return false;
    root_ = pattern;
    const std::string data = root_ + "/data";
    const std::string config = root_ + "/config";
    mkdir(data.c_str(), 0700);
    mkdir(config.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Let the keychain library pick the Secret Service whatever desktop the tests run in.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "KDE_SESSION_VERSION", "GNOME_KEYRING_CONTROL"})
        unsetenv(name);

    // A session bus without service directories: nothing is started on demand.
    const std::string busConfig = root_ + "/bus.conf";
    std::ofstream(busConfig)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir="
        << root_
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";

    const std::string started = output("dbus-daemon --config-file=" + busConfig +
                                       " --fork --print-address=1 --print-pid=1");
    const size_t newline = started.find('\n');
    if (newline == std::string::npos)
        return false;
    const std::string address = started.substr(0, newline);
    busPid_ = static_cast<pid_t>(atoi(started.c_str() + newline + 1));
    if (address.empty() || busPid_ <= 0)
        return false;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return true;
}

bool PrivateSecretService::startKeyring()
{
    if (keyringPid_ > 0)
        return true;
    if (busPid_ <= 0)
        return false;
    // The first run creates the login keyring with this password; later runs unlock it.
    FILE* login = popen("gnome-keyring-daemon --login >/dev/null 2>&1", "w");
    if (!login)
        return false;
    fputs("throwaway-test-password", login);
    if (pclose(login) != 0)
        return false;
    if (system("gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1") != 0)
        return false;
    // The daemon went into the background on its own; learn its PID from the bus so that
    // exactly it is ended.
    keyringPid_ = ownerPid("org.freedesktop.secrets");
    return keyringPid_ > 0;
}

void PrivateSecretService::stopKeyring()
{
    if (keyringPid_ <= 0)
        return;
    kill(keyringPid_, SIGCONT);
    kill(keyringPid_, SIGTERM);
    // Gone from the bus before the next step relies on it.
    for (int i = 0; i < 100 && ownerPid("org.freedesktop.secrets") == keyringPid_; ++i)
        usleep(20000);
    keyringPid_ = 0;
}

void PrivateSecretService::freezeKeyring(bool frozen)
{
    if (keyringPid_ > 0)
        kill(keyringPid_, frozen ? SIGSTOP : SIGCONT);
}

bool PrivateSecretService::lockKeyring()
{
    return system("dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                  "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                  "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null 2>&1") == 0;
}
