#include "hotkeys/HotkeysLog.h"

Q_LOGGING_CATEGORY(lcHotkeys, "quillfen.hotkeys", QtInfoMsg)
