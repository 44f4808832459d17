#include "ai/AiLog.h"

Q_LOGGING_CATEGORY(lcAi, "quillfen.ai", QtInfoMsg)
