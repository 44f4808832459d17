#include "autostart/AutostartLog.h"

Q_LOGGING_CATEGORY(lcAutostart, "quillfen.settings", QtInfoMsg)
