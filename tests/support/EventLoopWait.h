#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

// Waiting in tests with the event loop running, so this process keeps serving the X server, the
// clipboard and D-Bus while it waits.
namespace EventLoopWait {

inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Polls `condition` until it holds, bounded.
template <typename F> bool eventually(F condition, int timeoutMs = 10000, int pollMs = 20)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        spin(pollMs);
    }
    return true;
}

} // namespace EventLoopWait
