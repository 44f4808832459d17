#pragma once

#include <QLoggingCategory>

// The first-run guided tour.
Q_DECLARE_LOGGING_CATEGORY(lcOnboarding)
