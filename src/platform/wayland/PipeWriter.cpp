#include "platform/wayland/PipeWriter.h"

#include "platform/wayland/WaylandLog.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// write() that reports a reader which went away as EPIPE instead of killing the process with
// SIGPIPE (the signal is held back for this thread and a SIGPIPE it raised is taken back).
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size)
{
    sigset_t pipeOnly;
    sigset_t previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t written = ::write(fd, data, size);
    const int error = errno;
    if (written < 0 && error == EPIPE && !wasPending) {
        const timespec now{0, 0};
        sigtimedwait(&pipeOnly, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

} // namespace

PipeWriter::PipeWriter(int fd, QByteArray bytes, int timeoutMs, std::function<void()> finished,
                       QObject* parent)
    : QObject(parent), m_fd(fd), m_bytes(std::move(bytes)), m_finished(std::move(finished))
{
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        qCWarning(lcWayland).noquote() << "⚠️ A client did not take our clipboard content "
                                          "within"
                                       << m_deadline.interval() << "ms";
        finish();
    });
    m_deadline.setInterval(timeoutMs);
    m_deadline.start();
    writeSome();
}

PipeWriter::~PipeWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void PipeWriter::writeSome()
{
    while (m_offset < m_bytes.size()) {
        const ssize_t n = writeWithoutSigpipe(m_fd, m_bytes.constData() + m_offset,
                                              size_t(m_bytes.size() - m_offset));
        if (n > 0) {
            m_offset += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            if (!m_notifier) {
                m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
                connect(m_notifier, &QSocketNotifier::activated, this, &PipeWriter::writeSome);
            }
            return;
        }
        break; // the reader went away
    }
    finish();
}

void PipeWriter::finish()
{
    if (m_done)
        return;
    m_done = true;
    m_deadline.stop();
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    m_finished();
    deleteLater();
}
