#include "app/RunHistory.h"

#include "core/Clock.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "history/HistoryWindow.h"

#include <cmath>

namespace {
const QString retentionKey = QString::fromLatin1(PreferenceKeys::historyRetention);

HistoryEntry::Kind entryKind(Replacement::Kind kind)
{
    switch (kind) {
    case Replacement::Kind::correction:
        return HistoryEntry::Kind::correction;
    case Replacement::Kind::prompt:
        return HistoryEntry::Kind::prompt;
    case Replacement::Kind::dictation:
        return HistoryEntry::Kind::dictation;
    }
    return HistoryEntry::Kind::correction;
}
} // namespace

RunHistory::RunHistory(Preferences& preferences, Pasteboard& pasteboard, QString filePath,
                       QObject* parent)
    : QObject(parent), preferences_(preferences), pasteboard_(pasteboard),
      filePath_(filePath.isEmpty() ? HistoryStore::defaultFilePath() : std::move(filePath))
{
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, [this] {
        if (store_)
            store_->purgeExpired();
        scheduleExpiry();
    });
}

RunHistory::~RunHistory() = default;

HistoryStore::Retention RunHistory::storedRetention(const Preferences& preferences)
{
    const QString value = preferences.stringForKey(retentionKey).value_or(QString());
    using Retention = HistoryStore::Retention;
    for (const Retention retention :
         {Retention::off, Retention::oneDay, Retention::sevenDays, Retention::thirtyDays}) {
        if (value == retentionValue(retention))
            return retention;
    }
    return HistoryStore::defaultRetention;
}

QString RunHistory::retentionValue(HistoryStore::Retention retention)
{
    switch (retention) {
    case HistoryStore::Retention::off:
        return QStringLiteral("off");
    case HistoryStore::Retention::oneDay:
        return QStringLiteral("1");
    case HistoryStore::Retention::sevenDays:
        return QStringLiteral("7");
    case HistoryStore::Retention::thirtyDays:
        return QStringLiteral("30");
    }
    return QStringLiteral("7");
}

void RunHistory::setRetention(HistoryStore::Retention retention)
{
    preferences_.setString(retentionKey, retentionValue(retention));
    // Off removes what is stored: the file is opened for that too.
    if (store_ || retention == HistoryStore::Retention::off)
        store().setRetention(retention);
    scheduleExpiry();
}

HistoryStore& RunHistory::store()
{
    if (!store_) {
        store_ = std::make_unique<HistoryStore>(filePath_, systemClockSeconds);
        store_->setRetention(retention());
        connect(store_.get(), &HistoryStore::changed, this, &RunHistory::scheduleExpiry);
        scheduleExpiry();
    }
    return *store_;
}

void RunHistory::record(const Replacement& replacement)
{
    if (retention() == HistoryStore::Retention::off)
        return;
    HistoryEntry entry;
    entry.time = replacement.time.isValid() ? replacement.time : QDateTime::currentDateTimeUtc();
    entry.kind = entryKind(replacement.kind);
    entry.application = replacement.applicationId;
    entry.promptTitle = replacement.promptTitle;
    entry.original = replacement.original;
    entry.result = replacement.pasted;
    store().add(entry);
}

std::optional<QString> RunHistory::newestResult()
{
    const std::optional<HistoryEntry> newest = store().newest();
    if (!newest)
        return std::nullopt;
    return newest->result;
}

bool RunHistory::clear()
{
    return store().clear();
}

HistoryWindow& RunHistory::window()
{
    if (!window_)
        window_ = std::make_unique<HistoryWindow>(store(), pasteboard_);
    return *window_;
}

void RunHistory::scheduleExpiry()
{
    expiry_.stop();
    if (!store_)
        return;
    const std::optional<double> next = store_->nextExpiry();
    if (!next)
        return;
    const double seconds = std::max(0.0, *next - systemClockSeconds());
    // A timer's bound; an entry further out is looked at again then.
    expiry_.start(int(std::min(seconds * 1000.0 + 1000.0, 24.0 * 3600.0 * 1000.0)));
}
