#pragma once

#include <QLoggingCategory>

// What every Linux session shares: notifications, the single instance, the colour scheme, the
// microphone and the accessibility bus's switches.
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)
