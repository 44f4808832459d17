#pragma once

#include <QLoggingCategory>

// The appearance's changes. The category keeps the name it had under settings, so logging rules
// written for it still apply.
Q_DECLARE_LOGGING_CATEGORY(lcAppearance)
