#pragma once

#include "platform/Pasteboard.h"

#include <QList>
#include <QStringList>

#include <memory>

class QClipboard;
class QMimeData;
class X11SelectionReader;

// The CLIPBOARD selection through QClipboard. Qt serves our content to other clients; a native
// event filter only watches the selection requests to report who fetched what. Another client's
// content is saved with an X11SelectionReader, which never blocks the GUI thread.
class X11Pasteboard final : public Pasteboard {
    Q_OBJECT
public:
    // Snapshots keep at most this many bytes in total; larger formats are left out.
    static constexpr qsizetype defaultSnapshotLimit = 64 * 1024 * 1024;

    explicit X11Pasteboard(QObject* parent = nullptr);
    ~X11Pasteboard() override;

    std::optional<QString> text() override;
    void setText(const QString& text) override;
    void clear() override;
    quint64 changeCount() override { return m_changeCount; }
    void takeSnapshot(std::function<void(std::optional<PasteboardSnapshot>)> done) override;
    void restore(const PasteboardSnapshot& snapshot) override;

    // A snapshot gets this long, in all, from another client: an owner that answers at all
    // answers within milliseconds (a GTK editor needs under 10 ms for its text), and the run
    // that waits for it has the user waiting too.
    static constexpr int defaultSnapshotTimeoutMs = 1500;

    void setSnapshotLimit(qsizetype bytes) { m_snapshotLimit = bytes; }
    void setSnapshotTimeout(int milliseconds) { m_snapshotTimeoutMs = milliseconds; }

    // Which of the offered formats a snapshot fetches, in fetch order: meta-targets and
    // server-side formats left out, images last and only one of them.
    static QStringList formatsToSnapshot(const QStringList& offered);
    // Whether a request for this target asks for the text itself.
    static bool isTextTarget(const QString& target);
    // The format name a snapshot keeps for an offered X target (the plain-text targets are all
    // "text/plain", as Qt names them), and the targets to ask for it, the preferred first.
    static QString formatForTarget(const QString& target);
    static QStringList targetsForFormat(const QString& format, const QStringList& offered);

private:
    class RequestWatcher;

    void setOwnContent(QMimeData* data);
    PasteboardSnapshot snapshotOfOwnContent() const;
    void startReading();

    using SnapshotDone = std::function<void(std::optional<PasteboardSnapshot>)>;

    QClipboard* m_clipboard;
    quint64 m_changeCount = 0;
    bool m_writing = false; // Qt reports our own writes as changes too
    qsizetype m_snapshotLimit = defaultSnapshotLimit;
    int m_snapshotTimeoutMs = defaultSnapshotTimeoutMs;
    // The read in progress, those waiting for it, and those who asked after the clipboard
    // changed (their read starts when this one ends).
    X11SelectionReader* m_reader = nullptr;
    quint64 m_readerChangeCount = 0;
    QList<SnapshotDone> m_readerWaiting;
    QList<SnapshotDone> m_nextWaiting;
    std::unique_ptr<RequestWatcher> m_watcher;
};
