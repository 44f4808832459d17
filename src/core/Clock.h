#pragma once

#include <functional>

// Wall-clock time in seconds since 1970, injectable so that expiry and minimum durations can be
// tested without waiting.
using Clock = std::function<double()>;

// The real clock.
double systemClockSeconds();
