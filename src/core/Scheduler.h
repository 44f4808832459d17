#pragma once

#include <functional>

class QObject;

// Runs a task on the main thread after a delay. Engines take one so that tests can drive time
// themselves; the process uses qtScheduler().
using Scheduler = std::function<void(int delayMs, std::function<void()> task)>;

// Single-shot Qt timers bound to `context`: a task whose context is gone never runs.
Scheduler qtScheduler(QObject* context);
