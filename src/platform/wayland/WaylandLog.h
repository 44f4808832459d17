#pragma once

#include <QLoggingCategory>

// Shortcuts, keys, the clipboard and windows in a Wayland session.
Q_DECLARE_LOGGING_CATEGORY(lcWayland)
