#pragma once

#include "platform/PasteboardSnapshot.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class QSocketNotifier;

// Reads formats of another client's clipboard content one at a time, each through a pipe the
// event loop watches, within one bound and a byte budget. How a format's pipe is had is the
// caller's (a data-control offer's receive request, the Clipboard portal's SelectionRead): the
// opener is asked for one format and hands back the read end, now or later, or -1 when there is
// none. A format the owner closes without data, or over the budget, or without a pipe, is left
// out; the read is incomplete when the bound passes, when it is aborted (the content was
// replaced), or when formats were wanted and none could be read. The result is delivered from the
// event loop.
class PipeSnapshotReader final : public QObject {
public:
    using Done = std::function<void(std::optional<PasteboardSnapshot>)>;
    // Called with the read end (taken over by the reader) or -1; at most once per opening.
    using Opened = std::function<void(int fd)>;
    using Opener = std::function<void(const QString& format, Opened opened)>;

    PipeSnapshotReader(Opener opener, QStringList formats, qsizetype budget, int timeoutMs,
                       QObject* parent = nullptr);
    ~PipeSnapshotReader() override;

    void start(Done done);
    void abort() { finish(false); }

private:
    void next();
    void opened(int index, int fd);
    void readSome();
    void closePipe();
    void finish(bool complete);

    Opener m_opener;
    QStringList m_formats;
    qsizetype m_budget;
    QTimer m_deadline;
    Done m_done;
    bool m_finished = false;
    qsizetype m_index = -1;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_data;
    qsizetype m_kept = 0;
    PasteboardSnapshot m_snapshot;
};
