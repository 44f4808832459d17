#pragma once

#include <QLoggingCategory>

// Recording, transcription and the dictation overlay.
Q_DECLARE_LOGGING_CATEGORY(lcDictation)
