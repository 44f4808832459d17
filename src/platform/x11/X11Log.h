#pragma once

#include <QLoggingCategory>

// Key synthesis, clipboard and window activation on X11.
Q_DECLARE_LOGGING_CATEGORY(lcX11)
