#pragma once

#include <string>
#include <sys/types.h>

// A Secret Service of the test's own: a private session bus that starts nothing by itself (no
// service activation, so what is on it is exactly what the test put there), and
// gnome-keyring-daemon on it with its login keyring created and unlocked with a throwaway
// password. All state lives in a temporary directory; the daemons are ended by their PIDs.
//
// startBus() points this process (DBUS_SESSION_BUS_ADDRESS, the XDG directories) at the private
// session, so call it before the QApplication exists, from a TestEnvironment hook.
class PrivateSecretService final {
public:
    PrivateSecretService() = default;
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    bool startBus();
    bool busRunning() const { return busPid_ > 0; }

    // Starts the keyring daemon (unlocked) on the bus; true once it answers there.
    bool startKeyring();
    // Ends the keyring daemon; the bus then has no Secret Service at all.
    void stopKeyring();
    bool keyringRunning() const { return keyringPid_ > 0; }
    // Freezes or thaws the daemon (SIGSTOP/SIGCONT): frozen, it takes calls and never answers.
    void freezeKeyring(bool frozen);
    // Locks the login collection through the Secret Service's own Lock method.
    bool lockKeyring();

private:
    std::string root_;
    pid_t busPid_ = 0;
    pid_t keyringPid_ = 0;
};
