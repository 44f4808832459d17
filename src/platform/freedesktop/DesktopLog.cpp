#include "platform/freedesktop/DesktopLog.h"

Q_LOGGING_CATEGORY(lcDesktop, "quillfen.platform.desktop", QtInfoMsg)
