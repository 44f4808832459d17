#pragma once

#include "core/Clock.h"
#include "core/Scheduler.h"

#include <QList>

#include <algorithm>
#include <functional>

// Time that moves only when the test says: delayed tasks run when their moment is reached.
class ManualTime {
public:
    double now = 1'000'000;

    Clock clock()
    {
        return [this] { return now; };
    }
    Scheduler scheduler()
    {
        return [this](int delayMs, std::function<void()> task) {
            tasks.append({now + delayMs / 1000.0, sequence++, std::move(task)});
        };
    }
    // Moves time forward, running every task that falls due on the way, in order.
    void advance(double seconds)
    {
        const double end = now + seconds;
        while (true) {
            auto next =
                std::min_element(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
                    return a.due < b.due || (a.due == b.due && a.order < b.order);
                });
            if (next == tasks.end() || next->due > end + 1e-9)
                break;
            Task task = std::move(*next);
            tasks.erase(next);
            now = std::max(now, task.due);
            task.run();
        }
        now = end;
    }
    // Delays of the tasks still waiting, in milliseconds.
    QList<int> pendingDelaysMs() const
    {
        QList<int> delays;
        for (const Task& task : tasks)
            delays.append(qRound((task.due - now) * 1000));
        return delays;
    }

private:
    struct Task {
        double due;
        int order;
        std::function<void()> run;
    };
    QList<Task> tasks;
    int sequence = 0;
};
