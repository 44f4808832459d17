#pragma once

#include <QLoggingCategory>

// Launch at login. The category keeps the name it had under settings, so logging rules written
// for it still apply.
Q_DECLARE_LOGGING_CATEGORY(lcAutostart)
