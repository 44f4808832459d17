#include "WaylandBenchKeys.h"

#include "BenchKeys.h"

#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

std::optional<double> WaylandBenchKeys::send(const QString& verb, const QString& chord) const
{
    const QByteArray path = m_socketPath.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    std::optional<double> answeredAt;
    // A command is "VERB ARGUMENT" ended by a NUL byte; the answer is one line.
    const QByteArray message = (verb + u' ' + chord).toUtf8() + '\0';
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) == message.size()) {
        std::string answer;
        pollfd readable{fd, POLLIN, 0};
        while (answer.find('\n') == std::string::npos && ::poll(&readable, 1, 10000) > 0) {
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            answer.append(buffer, size_t(n));
        }
        if (answer == "ok\n")
            answeredAt = BenchKeys::monotonicMs();
        else
            std::fprintf(stderr, "the input tool answered \"%s\" to %s %s\n", answer.c_str(),
                         qPrintable(verb), qPrintable(chord));
    }
    ::close(fd);
    return answeredAt;
}

std::optional<WaylandBenchKeys::Times> WaylandBenchKeys::tap(const QString& chord, int holdMs) const
{
    Times times;
    const auto pressed = send(QStringLiteral("down"), chord);
    if (!pressed)
        return std::nullopt;
    times.pressed = *pressed;
    if (holdMs > 0)
        QTest::qWait(holdMs);
    const auto released = send(QStringLiteral("up"), chord);
    if (!released)
        return std::nullopt;
    times.released = *released;
    return times;
}
