#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// A headless KWin 5.27 of this test executable's own, with a session bus of its own, the
// GlobalShortcuts portal (frontend and KDE backend) on it, and fake input granted to this
// executable (a .desktop file naming it with X-KDE-Wayland-Interfaces, found through
// XDG_DATA_DIRS after kbuildsycoca5).
//
// Started from a TestEnvironment hook, before the QApplication exists (Qt itself runs offscreen:
// the code under test opens its own Wayland connections):
//
//     const TestEnvironment::Registration kwin([] { KwinTestDesktop::startForProcess("de"); });
//
// Every process it starts is ended by its PID at exit, and dies with the test process should it
// crash (parent-death signal). The bus starts no service by itself, so nothing else runs.
class KwinTestDesktop final {
public:
    // Starts the desktop with this keyboard layout and exports its variables to this process;
    // ends the run with a message when it cannot start.
    static void startForProcess(const QString& layout = QStringLiteral("us"));
    static KwinTestDesktop& process();

    KwinTestDesktop() = default;
    ~KwinTestDesktop();
    KwinTestDesktop(const KwinTestDesktop&) = delete;
    KwinTestDesktop& operator=(const KwinTestDesktop&) = delete;

    bool start(const QString& layout);
    void stop();
    QString errorMessage() const { return m_error; }
    QString directory() const { return m_directory; }

    // Starts a program in the desktop (extra variables as NAME=value); ended at stop().
    pid_t launch(const QStringList& command, const QStringList& environment = {});
    // Ends one program started with launch().
    void terminate(pid_t pid);

    // Runs a program to completion, bounded; absent when it failed or timed out. The event loop
    // runs meanwhile when there is one.
    static std::optional<QByteArray> run(const QStringList& command, const QByteArray& input = {},
                                         int timeoutMs = 5000);

private:
    pid_t spawn(const QStringList& command, const QStringList& environment, bool quiet);
    bool waitFor(const std::function<bool()>& condition, int timeoutMs);
    bool busNameOwned(const QString& name);

    QString m_directory;
    QString m_error;
    std::vector<pid_t> m_started;
};
