#pragma once

#include "platform/RunningApplication.h"

#include <QString>

#include <optional>

// Text captured from another application and the application (with its window) it came from.
struct SelectedTextInfo {
    QString text; // exactly as reported; empty when nothing could be captured
    std::optional<RunningApplication> sourceApp;
};
