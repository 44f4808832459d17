#include "prompts/PromptsLog.h"

Q_LOGGING_CATEGORY(lcPrompts, "quillfen.prompts", QtInfoMsg)
