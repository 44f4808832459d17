#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>

class QSocketNotifier;

// Writes bytes into a pipe as fast as its reader takes them, without blocking the event loop,
// then closes it and deletes itself; a reader that goes away or does not take everything within
// the bound ends it too. `finished` runs once, at the end.
class PipeWriter final : public QObject {
public:
    // Takes over fd.
    PipeWriter(int fd, QByteArray bytes, int timeoutMs, std::function<void()> finished,
               QObject* parent = nullptr);
    ~PipeWriter() override;

private:
    void writeSome();
    void finish();

    int m_fd;
    QByteArray m_bytes;
    qsizetype m_offset = 0;
    std::function<void()> m_finished;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_deadline;
    bool m_done = false;
};
