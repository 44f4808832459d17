#pragma once

#include "platform/Pasteboard.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QObject>

#include <memory>

class QClipboard;
class QMimeData;

// The CLIPBOARD selection through QClipboard. Qt serves our content to other clients; a native
// event filter only watches the selection requests to learn when a paste has fetched it.
class X11Pasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // Snapshots keep at most this many bytes in total; larger formats are left out.
    static constexpr qsizetype defaultSnapshotLimit = 64 * 1024 * 1024;
    // After the first request of a paste, this long without another one means it is done.
    static constexpr int pasteQuietMs = 100;

    explicit X11Pasteboard(QObject* parent = nullptr);
    ~X11Pasteboard() override;

    std::optional<QString> text() override;
    void setText(const QString& text) override;
    void clear() override;
    quint64 changeCount() override { return m_changeCount; }
    bool waitForChange(quint64 since, int timeoutMs) override;
    PasteboardSnapshot snapshot() override;
    void restore(const PasteboardSnapshot& snapshot) override;
    bool waitForPasteServed(int timeoutMs) override;

    void setSnapshotLimit(qsizetype bytes) { m_snapshotLimit = bytes; }

    // Which of the offered formats a snapshot fetches, in fetch order: meta-targets and
    // server-side formats left out, images last and only one of them.
    static QStringList formatsToSnapshot(const QStringList& offered);

private:
    class RequestWatcher;

    void setOwnContent(QMimeData* data);

    QClipboard* m_clipboard;
    quint64 m_changeCount = 0;
    qsizetype m_snapshotLimit = defaultSnapshotLimit;
    std::unique_ptr<RequestWatcher> m_watcher;
};
