#pragma once

#include "platform/Pasteboard.h"

#include <QElapsedTimer>
#include <QList>
#include <QStringList>

#include <memory>

class PipeSnapshotReader;
class WaylandConnection;
struct wl_registry;
struct zwlr_data_control_manager_v1;

// The clipboard of a Wayland session for a client without focus, through the compositor's
// data-control protocol (zwlr_data_control_manager_v1: wlroots compositors, KWin 5.27) on a
// connection of our own. Without a compositor or without that protocol, isAvailable() is false
// and every call is a no-op: no text, snapshots absent, writes dropped.
//
// The clipboard is the first seat's. Another client's content is read through pipes that the
// event loop watches: a snapshot never waits on the GUI thread, has one bound for all its formats
// and the same byte budget as on X11, and is absent when it could not be read whole. Our own
// content is served the same way: each request gets the bytes written to its pipe as the reader
// takes them, then dataRequested().
//
// Our own content carries a private format (application/x-quillfen-source;id=<pid>.<object>.<n>) so
// that the compositor's announcement of it is known for ours and not counted as a change; another
// client taking the clipboard (our source cancelled, or its content announced) is counted once.
// When another client's content arrives, its text is read before changed() is emitted, so that
// text() answers at once after the signal (changeCount() moves as soon as the change is seen).
//
// Who fetched. The compositor does not say which client asks for our content. A clipboard manager
// (Klipper on every Plasma desktop, most others too) fetches as soon as the selection changes: it
// reacts to the same announcement as everybody else, so its requests come within milliseconds of
// our write (1-5 ms for a watching wl-paste on the headless KWin). A paste comes only after the
// paste key, which a run posts after writing. So the rule is by time:
//
//   a request counts as the focused application's (a paste) when it arrives managerWindow() or
//   later after our content went on the clipboard; before that, as a clipboard manager's.
//
// A caller that waits for a paste therefore posts the paste key only once
// msUntilFetchesCountAsPaste() is 0. Then a fetch inside the window cannot be the paste, and a
// manager's fetch in time is never taken for it (which would put the user's content back before
// the target has fetched the text, and the target would paste the old content). A key posted
// earlier gets its fetch reported as a manager's: the paste is missed (the run's text stays on the
// clipboard), never confused. A manager slower than the window would count as a paste: the
// window is settable.
class WaylandPasteboard final : public Pasteboard {
    Q_OBJECT

public:
    // Snapshots keep at most this many bytes in total; larger formats are left out.
    static constexpr qsizetype defaultSnapshotLimit = 64 * 1024 * 1024;
    // A snapshot gets this long, in all, from another client.
    static constexpr int defaultSnapshotTimeoutMs = 1500;
    // See the class comment: requests this soon after our write are a clipboard manager's.
    static constexpr int defaultManagerWindowMs = 200;
    // A reader that takes our content gets this long for all of it.
    static constexpr int serveTimeoutMs = 10000;

    // Connects to the compositor named by WAYLAND_DISPLAY.
    explicit WaylandPasteboard(QObject* parent = nullptr);
    // Connects to the compositor listening on socketName (tests).
    explicit WaylandPasteboard(const QString& socketName, QObject* parent = nullptr);
    // On a connection the caller keeps (and keeps alive longer than this).
    explicit WaylandPasteboard(WaylandConnection& connection, QObject* parent = nullptr);
    ~WaylandPasteboard() override;

    bool isAvailable() const override;

    std::optional<QString> text() override;
    void setText(const QString& text) override;
    void clear() override;
    quint64 changeCount() override { return m_changeCount; }
    void takeSnapshot(std::function<void(std::optional<PasteboardSnapshot>)> done) override;
    void restore(const PasteboardSnapshot& snapshot) override;

    void setSnapshotLimit(qsizetype bytes) { m_snapshotLimit = bytes; }
    void setSnapshotTimeout(int milliseconds) { m_snapshotTimeoutMs = milliseconds; }
    int managerWindow() const { return m_managerWindowMs; }
    void setManagerWindow(int milliseconds) { m_managerWindowMs = milliseconds; }
    // How long from now until a request for our current content counts as a paste (0 when it
    // already does, or when the content is not ours): what a paste key should wait for.
    int msUntilFetchesCountAsPaste() const override;

private:
    struct Seat;
    struct Offer;
    struct Source;
    using SnapshotDone = std::function<void(std::optional<PasteboardSnapshot>)>;

    void connectToCompositor();
    void disconnectFromCompositor();
    void addSeat(wl_registry* registry, uint32_t name, uint32_t version);
    void removeGlobal(uint32_t name);
    Seat* clipboardSeat() const;
    void selectionAnnounced(Seat* seat, Offer* offer);
    void sourceCancelled(Source* source);
    void sourceSend(Source* source, const char* mimeType, int fd);
    // Another client's content is on the clipboard: counted now, changed() once its text is read.
    void foreignChange(bool count);
    void ownChange(std::unique_ptr<Source> source);
    void setOwnContent(const QList<std::pair<QString, QByteArray>>& formats);
    void abortReaders();
    PipeSnapshotReader* startReader(const QStringList& formats, SnapshotDone done);

    WaylandConnection* m_connection = nullptr;
    bool m_ownsConnection = false;
    wl_registry* m_registry = nullptr;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    QList<Seat*> m_seats;
    bool m_settingUp = false;

    quint64 m_changeCount = 0;
    quint64 m_nextToken = 0;
    QString m_marker;                 // our marker's prefix: ...;id=<pid>.<object>.
    std::unique_ptr<Source> m_source; // our content, while it is (or is about to be) the clipboard
    QList<Source*> m_oldSources;      // replaced by another client's, until cancelled
    // A foreign change noticed through our source's cancellation, waiting for the compositor's
    // announcement of the new content (which then carries it).
    bool m_cancelAwaitingAnnouncement = false;
    // The clipboard is empty because of our clear(): an empty selection announced now is ours.
    bool m_emptiedByUs = false;

    // The text of another client's content, read when it arrived.
    std::optional<QString> m_foreignText;
    quint64 m_textGeneration = 0; // moves with every content; a read for an older one is dropped
    QList<PipeSnapshotReader*> m_readers;

    qsizetype m_snapshotLimit = defaultSnapshotLimit;
    int m_snapshotTimeoutMs = defaultSnapshotTimeoutMs;
    int m_managerWindowMs = defaultManagerWindowMs;
};
