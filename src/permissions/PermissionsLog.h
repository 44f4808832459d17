#pragma once

#include <QLoggingCategory>

// The accessibility and microphone permissions.
Q_DECLARE_LOGGING_CATEGORY(lcPermissions)
