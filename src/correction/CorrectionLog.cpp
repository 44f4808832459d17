#include "correction/CorrectionLog.h"

Q_LOGGING_CATEGORY(lcCorrection, "quillfen.correction", QtInfoMsg)
