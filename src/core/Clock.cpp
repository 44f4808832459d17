#include "core/Clock.h"

#include <QDateTime>

double systemClockSeconds()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}
