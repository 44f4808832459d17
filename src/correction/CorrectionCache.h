#pragma once

#include "core/Clock.h"
#include "correction/CorrectionCacheEntry.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

// Remembers the AI's answers in memory for 30 minutes, per application, element and exact text
// (letter case counts: "US" and "us" are different texts). Safe to use from any thread.
class CorrectionCache final {
public:
    static constexpr double entryLifetimeSeconds = 1800;

    explicit CorrectionCache(Clock clock = systemClockSeconds);
    CorrectionCache(const CorrectionCache&) = delete;
    CorrectionCache& operator=(const CorrectionCache&) = delete;

    // SHA-256 of the text's UTF-8 bytes, as 64 lowercase hexadecimal digits.
    static QString computeTextHash(const QString& text);
    // appBundleId + ":" + (elementIdentifier or "unknown") + ":" + textHash.
    static QString makeKey(const QString& appBundleId,
                           const std::optional<QString>& elementIdentifier,
                           const QString& textHash);

    // The entry under key when it is younger than the lifetime; an expired entry is dropped.
    std::optional<CorrectionCacheEntry> lookup(const QString& key);
    // Remembers an answer, replacing any entry under the same key.
    void store(const QString& appBundleId, const std::optional<QString>& elementIdentifier,
               const QString& originalText, const QString& correctedText);
    // Drops every expired entry.
    void clearExpired();
    void clearAll();

    qsizetype count() const;

private:
    Clock clock_;
    mutable std::mutex mutex_;
    QHash<QString, CorrectionCacheEntry> cache_;
};
