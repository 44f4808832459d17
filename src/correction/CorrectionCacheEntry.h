#pragma once

#include <QString>

#include <optional>

// One remembered answer: what was sent, what came back, and where and when.
struct CorrectionCacheEntry {
    QString originalText;
    QString correctedText;
    QString textHash; // CorrectionCache::computeTextHash(originalText)
    QString appBundleId;
    std::optional<QString> elementIdentifier;
    double timestamp = 0; // seconds since 1970

    bool operator==(const CorrectionCacheEntry&) const = default;
};
