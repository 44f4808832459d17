#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A private headless desktop (scripts/desktop-session.sh) for end-to-end tests: X server, window
// manager, session bus, accessibility bus, sound server with a virtual microphone, tray host,
// notification daemon and Secret Service.
//
// Or, started with Mode::Wayland, a headless KWin in place of the X server and window manager
// (no XWayland, no tray host), the desktop portal with its KDE backend, and a keyboard: the
// session's input tool (tests/support/tools/FakeInput.cpp), which sends keys through KWin's
// fake-input protocol. KWin grants that protocol to the programs the session trusts: the input
// tool, and those passed to start() (the quillfen binary for startWaylandForProcess()).
// On Wayland, keys go through the input tool (US layout) and the clipboard helpers use
// wl-copy/wl-paste; the window helpers need X11 and find nothing there (see each).
//
// Or, with Mode::Sway, a headless sway (wlroots) with no portal, whose keyboard is the input
// tool's virtual keyboard. sway refuses to run as root: the whole session runs as an unprivileged
// user (the script's), and startSwayForProcess() makes this test process that user too once the
// session is up, so that everything it launches (the editor, quillfen) is a client of that user's
// session like any other. isWayland() is true there as well.
//
// A test executable that needs one for its whole run starts it before the QApplication exists,
// so Qt connects to the private display and bus. One line at namespace scope does it:
//
//     static const TestEnvironment::Registration desktop(DesktopSession::startForProcess);
//
// DesktopSession::process() is then the running session; it is stopped when the executable
// exits (and everything launched in it with it). Tests that start their own extra sessions
// (side by side) construct a DesktopSession and call start()/stop().
//
// Helpers run programs in the session's environment with the event loop running, so this
// process keeps serving its own clipboard while, for example, xclip reads it.
class DesktopSession final {
public:
    struct RunResult {
        bool finished = false; // false: did not start or timed out (then killed)
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;

        bool ok() const { return finished && exitCode == 0; }
    };

    enum class Mode { X11, Wayland, Sway };

    DesktopSession() = default;
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Runs the start script and keeps the environment it printed. False with a reason in
    // errorMessage() when the desktop did not come up. Should this process die without calling
    // stop() (a crash, a test timeout), the desktop stops by itself shortly after.
    // On Wayland, KWin grants its fake-input and key-state protocols to `trustedPrograms`
    // (absolute paths) as well as to the session's input tool.
    bool start(Mode mode = Mode::X11, const QStringList& trustedPrograms = {});
    // Ends what this object launched, then tears the desktop down. Safe to call twice.
    void stop();
    bool isRunning() const { return !m_directory.isEmpty(); }
    QString errorMessage() const { return m_error; }

    QString directory() const { return m_directory; }
    QString tag() const { return m_variables.value(QStringLiteral("QUILLFEN_DESKTOP_TAG")); }
    Mode mode() const { return m_mode; }
    bool isWayland() const { return m_mode == Mode::Wayland || m_mode == Mode::Sway; }
    bool isSway() const { return m_mode == Mode::Sway; }
    // The X display (":N"); empty on Wayland.
    QString display() const { return m_variables.value(QStringLiteral("DISPLAY")); }
    // The compositor's socket name (WAYLAND_DISPLAY); empty on X11.
    QString waylandDisplay() const { return m_variables.value(QStringLiteral("WAYLAND_DISPLAY")); }
    // The input tool's command socket (QUILLFEN_DESKTOP_INPUT); empty on X11.
    QString inputSocket() const
    {
        return m_variables.value(QStringLiteral("QUILLFEN_DESKTOP_INPUT"));
    }
    QString microphoneFifo() const
    {
        return m_variables.value(QStringLiteral("QUILLFEN_DESKTOP_MIC_FIFO"));
    }
    // The virtual microphone's format: s16le, mono, at this rate.
    static constexpr int microphoneRate = 44100;
    // `phrase` spoken by espeak-ng, in the virtual microphone's format; absent when a tool
    // failed.
    std::optional<QByteArray> speak(const QString& phrase) const;
    // Feeds `pcm` to the virtual microphone in real time, 20 ms at a time (the event loop runs
    // meanwhile); false when the microphone cannot be opened.
    bool playIntoMicrophone(const QByteArray& pcm) const;
    // The variables the session sets (DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_*, ...).
    QList<std::pair<QString, QString>> variables() const;
    // This process's environment with the session's variables applied.
    QProcessEnvironment environment() const;
    // Applies the session's variables to this process's own environment.
    void exportToProcess() const;

    // PIDs of live processes (zombies excluded) that carry this session's tag.
    static QList<qint64> processesWithTag(const QString& tag);

    // The session of this test executable, started by startForProcess().
    static DesktopSession& process();
    // A TestEnvironment hook: starts process(), exports it, and stops it at exit. Aborts the run
    // with a message when the desktop cannot start.
    static void startForProcess();
    // The same with a Wayland desktop (Qt in this process then runs on KWin), whose KWin trusts
    // the quillfen binary of this build with fake input.
    static void startWaylandForProcess();
    // The same with a sway desktop; this process then runs as the session's user (it must be
    // started as root or as that user).
    static void startSwayForProcess();

    // --- Helpers for tests -----------------------------------------------------------------

    // Runs a program to completion in the session (event loop running). On timeout it is killed.
    RunResult run(const QString& program, const QStringList& arguments = {},
                  const QByteArray& input = {}, int timeoutMs = 15000) const;
    // Starts a long-running program in the session; it is ended (by PID) at stop() at the latest.
    QProcess* launch(const QString& program, const QStringList& arguments = {});
    // Ends one program started with launch(): SIGTERM, then SIGKILL after a bounded wait.
    void terminate(QProcess* process);
    // Starts a program and waits until a new visible window of the given WM_CLASS (one that did
    // not exist before the launch) appears. Returns its id, 0 on timeout.
    // X11 only: on Wayland it launches nothing and returns 0.
    quint64 launchAndWaitForWindow(const QString& program, const QStringList& arguments,
                                   const QString& windowClass, int timeoutMs = 20000);
    // Visible windows of a WM_CLASS (class or instance name). X11 only: empty on Wayland.
    QList<quint64> windowsOfClass(const QString& windowClass) const;
    // Activates a window through the window manager and waits until it is active. X11 only:
    // false on Wayland.
    bool activateWindow(quint64 windowId) const;
    // X11 only: 0 on Wayland.
    quint64 activeWindow() const;

    // Real input to the focused window: through the XTEST extension (xdotool) on X11, through
    // the input tool and KWin's fake input on Wayland (US layout; a line feed types Return).
    // On Wayland each returns once KWin has handed the keys on, and a key held with keyDown()
    // stays held across calls until keyUp() or the end of the session.
    bool typeText(const QString& text) const;
    bool pressKeys(const QString& chord) const; // e.g. "ctrl+a", "BackSpace"
    bool keyDown(const QString& key) const;     // e.g. "Alt_L"; pair with keyUp()
    bool keyUp(const QString& key) const;
    // Sway only: the layout the input tool's keyboard types with from now on ("de").
    bool setKeyboardLayout(const QString& layout) const;

    // Sway only: the bindings file sway's config includes (write bindsym lines, then
    // reloadSway()), and `swaymsg reload`, true once sway has taken the config.
    QString swayBindingsFile() const
    {
        return m_variables.value(QStringLiteral("QUILLFEN_DESKTOP_SWAY_BINDINGS"));
    }
    bool reloadSway() const;

    // The CLIPBOARD as another client sees it (xclip on X11, wl-paste on Wayland, where
    // "UTF8_STRING" stands for any text type and a read of an empty clipboard gives up after
    // timeoutMs).
    std::optional<QByteArray> clipboardData(const QString& target = QStringLiteral("UTF8_STRING"),
                                            int timeoutMs = 5000) const;
    std::optional<QString> clipboardText() const;
    QStringList clipboardTargets() const;
    // Makes another process (tests/support/tools/ClipboardOwner on X11, wl-copy on Wayland) own
    // the clipboard with these formats (MIME type -> bytes), e.g. text/plain plus image/png. It
    // keeps serving them until someone else takes the clipboard. False when it did not become
    // the owner. On Wayland one format only (wl-copy offers one; a text type also as its
    // aliases): false for more.
    bool setClipboardFromOtherProcess(const QList<std::pair<QString, QByteArray>>& formats);

    // A screenshot of the whole screen; null on failure. Saved as well when path is not empty.
    // X11 only: null on Wayland.
    QImage screenshot(const QString& path = {}) const;

private:
    QProcess* launchProcess(const QString& program, const QStringList& arguments, bool readOutput);
    // One command to the Wayland input tool; true once it was carried out.
    bool sendInput(const QString& verb, const QString& argument) const;
    // Makes this process the session's user (sway); false with a reason in m_error.
    bool becomeSessionUser();

    Mode m_mode = Mode::X11;
    QString m_directory;
    QString m_error;
    QMap<QString, QString> m_variables;
    QStringList m_unset;
    std::vector<std::unique_ptr<QProcess>> m_launched;
};
