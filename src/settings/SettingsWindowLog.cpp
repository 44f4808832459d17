#include "settings/SettingsWindowLog.h"

Q_LOGGING_CATEGORY(lcSettingsWindow, "quillfen.settings.window", QtInfoMsg)
