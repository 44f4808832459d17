#include "ui/AppearanceLog.h"

Q_LOGGING_CATEGORY(lcAppearance, "quillfen.settings", QtInfoMsg)
