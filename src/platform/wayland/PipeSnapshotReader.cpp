#include "platform/wayland/PipeSnapshotReader.h"

#include "platform/wayland/WaylandLog.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

PipeSnapshotReader::PipeSnapshotReader(Opener opener, QStringList formats, qsizetype budget,
                                       int timeoutMs, QObject* parent)
    : QObject(parent), m_opener(std::move(opener)), m_formats(std::move(formats)), m_budget(budget)
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(timeoutMs);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        qCWarning(lcWayland).noquote()
            << "⚠️ The clipboard's owner did not hand over"
            << (m_index < m_formats.size() ? m_formats.at(m_index) : QStringLiteral("a format"))
            << "within" << m_deadline.interval() << "ms";
        finish(false);
    });
}

PipeSnapshotReader::~PipeSnapshotReader()
{
    closePipe();
}

void PipeSnapshotReader::start(Done done)
{

    m_done = std::move(done);
    m_deadline.start();
    m_index = -1;
    next();
}

void PipeSnapshotReader::next()
{

    closePipe();
    if (++m_index >= m_formats.size()) {
        // An owner that offers formats of which none could be read is not an empty clipboard.
        const bool complete = m_formats.isEmpty() || !m_snapshot.isEmpty();
        if (!complete)
            qCWarning(lcWayland).noquote()
                << "⚠️ None of the clipboard's formats could be read";
        finish(complete);
        return;
    }
    const int index = static_cast<int>(m_index);
    QPointer<PipeSnapshotReader> self(this);
    m_opener(m_formats.at(m_index), [self, index](int fd) {
        if (self)
            self->opened(index, fd);
        else if (fd >= 0)
            ::close(fd);
    });
}

void PipeSnapshotReader::opened(int index, int fd)
{
    // A pipe that comes after the read moved on (or ended) is not ours to read.
    if (m_finished || index != m_index || m_fd >= 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    if (fd < 0) {
        next();
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_fd = fd;
    m_data.clear();
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PipeSnapshotReader::readSome);
}

void PipeSnapshotReader::readSome()
{

    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            m_data.append(buffer, n);
            if (m_kept + m_data.size() > m_budget) {
                qCWarning(lcWayland).noquote() << "⚠️ Clipboard format" << m_formats.at(m_index)
                                               << "left out of the snapshot (at least"
                                               << m_data.size() << "bytes, over the limit)";
                next();
                return;
            }
            continue;
        }
        if (n == 0) {
            if (!m_data.isEmpty()) {
                m_kept += m_data.size();
                m_snapshot.formats.append({m_formats.at(m_index), std::exchange(m_data, {})});
            }
            next();
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return; // more when the owner writes it
        qCInfo(lcWayland).noquote() << "ℹ️ Reading clipboard format" << m_formats.at(m_index)
                                    << "failed:" << QString::fromLocal8Bit(std::strerror(errno));
        next();
        return;
    }
}

void PipeSnapshotReader::closePipe()
{

    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void PipeSnapshotReader::finish(bool complete)
{

    if (m_finished)
        return;
    m_finished = true;
    m_deadline.stop();
    closePipe();
    std::optional<PasteboardSnapshot> result;
    if (complete)
        result = std::move(m_snapshot);
    QMetaObject::invokeMethod(
        this,
        [this, result = std::move(result)] {
            if (m_done)
                std::exchange(m_done, {})(result);
        },
        Qt::QueuedConnection);
}
