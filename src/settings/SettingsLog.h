#pragma once

#include <QLoggingCategory>

// Appearance and launch at login.
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
