#pragma once

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QString>

#include <memory>

class DesktopSession;

// The real quillfen binary on the private desktop, with its log collected, and the user's
// clipboard as the end-to-end tests set it up and check it.
class QuillfenApp final {
public:
    explicit QuillfenApp(DesktopSession& session);
    ~QuillfenApp();

    // Writes the preferences file of the desktop's XDG_CONFIG_HOME with these INI lines (under
    // [General]), as a user would by hand.
    static bool writePreferences(DesktopSession& session, const QByteArray& lines);
    // Stores the user's API key in the desktop's Secret Service, as the README tells users to.
    static bool storeKey(DesktopSession& session, const QString& key);

    // Starts the binary and waits until it reports that it started. Unless tourDone is false,
    // the preferences say the onboarding was completed before (as for any user but a new one).
    bool start(bool tourDone = true);
    // Sends SIGTERM and waits for the end; true on a clean exit.
    bool stop();
    // Waits for an exit asked for some other way (`quillfen --quit`); true once it has ended,
    // also when it ended before this is called (while another process was waited for).
    bool waitForExit(int timeoutMs);
    QProcess& process() { return *m_process; }

    const QByteArray& log() const { return m_log; }
    bool waitForLog(const QByteArray& line, qsizetype from, int timeoutMs) const;

    // Another application owns the clipboard with text and an image, as a user's clipboard would.
    // On Wayland the other application (wl-copy) offers one format: the text alone there.
    static bool setUserClipboard(DesktopSession& session);
    // The user's clipboard of setUserClipboard(), every format it offered, is on the clipboard.
    static bool userClipboardKept(DesktopSession& session);
    // Another application owns the clipboard with the image alone (image/png).
    static bool setUserImageClipboard(DesktopSession& session);
    // The image of setUserImageClipboard(), byte for byte, is on the clipboard.
    static bool userImageClipboardKept(DesktopSession& session);

private:
    DesktopSession& m_session;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_log;
    bool m_sanitizerReportChecked = false;
};
