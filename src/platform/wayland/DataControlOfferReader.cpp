#include "platform/wayland/DataControlOfferReader.h"

#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandLog.h"

#include <QSocketNotifier>

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

DataControlOfferReader::DataControlOfferReader(WaylandConnection* connection,
                                               zwlr_data_control_offer_v1* offer,
                                               QStringList formats, qsizetype budget, int timeoutMs,
                                               QObject* parent)
    : QObject(parent), m_connection(connection), m_offer(offer), m_formats(std::move(formats)),
      m_budget(budget)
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

DataControlOfferReader::~DataControlOfferReader()
{
    closePipe();
}

void DataControlOfferReader::start(Done done)
{

    m_done = std::move(done);
    m_deadline.start();
    m_index = -1;
    next();
}

void DataControlOfferReader::next()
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
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcWayland).noquote()
            << "⚠️ No pipe for the clipboard:" << QString::fromLocal8Bit(std::strerror(errno));
        finish(false);
        return;
    }
    zwlr_data_control_offer_v1_receive(m_offer, m_formats.at(m_index).toUtf8().constData(), fds[1]);
    ::close(fds[1]); // the request carries a duplicate of it
    m_connection->flush();
    m_fd = fds[0];
    m_data.clear();
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DataControlOfferReader::readSome);
}

void DataControlOfferReader::readSome()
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

void DataControlOfferReader::closePipe()
{

    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void DataControlOfferReader::finish(bool complete)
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
