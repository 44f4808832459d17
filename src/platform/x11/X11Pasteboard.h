#pragma once

#include "platform/Pasteboard.h"

#include <QStringList>

#include <memory>

class QClipboard;
class QMimeData;

// The CLIPBOARD selection through QClipboard. Qt serves our content to other clients; a native
// event filter only watches the selection requests to report who fetched what.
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
    PasteboardSnapshot snapshot() override;
    void restore(const PasteboardSnapshot& snapshot) override;

    void setSnapshotLimit(qsizetype bytes) { m_snapshotLimit = bytes; }

    // Which of the offered formats a snapshot fetches, in fetch order: meta-targets and
    // server-side formats left out, images last and only one of them.
    static QStringList formatsToSnapshot(const QStringList& offered);
    // Whether a request for this target asks for the text itself.
    static bool isTextTarget(const QString& target);

private:
    class RequestWatcher;

    void setOwnContent(QMimeData* data);

    QClipboard* m_clipboard;
    quint64 m_changeCount = 0;
    bool m_writing = false; // Qt reports our own writes as changes too
    qsizetype m_snapshotLimit = defaultSnapshotLimit;
    std::unique_ptr<RequestWatcher> m_watcher;
};
