#include "dictation/DictationLog.h"

Q_LOGGING_CATEGORY(lcDictation, "quillfen.dictation", QtInfoMsg)
