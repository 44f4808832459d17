#include "correction/CorrectionCache.h"

#include "correction/CorrectionLog.h"

#include <QCryptographicHash>

CorrectionCache::CorrectionCache(Clock clock) : clock_(std::move(clock)) {}

QString CorrectionCache::computeTextHash(const QString& text)
{
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex());
}

QString CorrectionCache::makeKey(const QString& appBundleId,
                                 const std::optional<QString>& elementIdentifier,
                                 const QString& textHash)
{
    return appBundleId + u':' + elementIdentifier.value_or(QStringLiteral("unknown")) + u':' +
           textHash;
}

std::optional<CorrectionCacheEntry> CorrectionCache::lookup(const QString& key)
{
    const std::lock_guard lock(mutex_);
    const auto it = cache_.constFind(key);
    if (it == cache_.constEnd())
        return std::nullopt;
    if (clock_() - it->timestamp < entryLifetimeSeconds)
        return *it;
    cache_.erase(it);
    return std::nullopt;
}

void CorrectionCache::store(const QString& appBundleId,
                            const std::optional<QString>& elementIdentifier,
                            const QString& originalText, const QString& correctedText)
{
    CorrectionCacheEntry entry{originalText, correctedText,     computeTextHash(originalText),
                               appBundleId,  elementIdentifier, clock_()};
    const QString key = makeKey(appBundleId, elementIdentifier, entry.textHash);
    {
        const std::lock_guard lock(mutex_);
        cache_.insert(key, std::move(entry));
    }
    // The line carries the user's text, so it stays at debug level.
    qCDebug(lcCorrection).noquote()
        << "📦 Cached correction for " + appBundleId + ": " + originalText.left(30) + "...";
}

void CorrectionCache::clearExpired()
{
    const double now = clock_();
    qsizetype removed = 0;
    {
        const std::lock_guard lock(mutex_);
        removed = cache_.removeIf([now](const auto& item) {
            return now - item.value().timestamp >= entryLifetimeSeconds;
        });
    }
    if (removed > 0)
        qCInfo(lcCorrection).noquote()
            << QStringLiteral("🧹 Cleared %1 expired cache entries").arg(removed);
}

void CorrectionCache::clearAll()
{
    {
        const std::lock_guard lock(mutex_);
        cache_.clear();
    }
    qCInfo(lcCorrection).noquote() << "🧹 Cleared entire correction cache";
}

qsizetype CorrectionCache::count() const
{
    const std::lock_guard lock(mutex_);
    return cache_.size();
}
