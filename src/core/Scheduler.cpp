#include "core/Scheduler.h"

#include <QPointer>
#include <QTimer>

Scheduler qtScheduler(QObject* context)
{
    return [guard = QPointer<QObject>(context)](int delayMs, std::function<void()> task) {
        if (guard)
            QTimer::singleShot(delayMs, guard.data(), std::move(task));
    };
}
