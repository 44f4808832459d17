#pragma once

#include <QLoggingCategory>

// The run history: its file, retention and window.
Q_DECLARE_LOGGING_CATEGORY(lcHistory)
