#pragma once

#include "capture/Replacement.h"
#include "history/HistoryStore.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

class HistoryWindow;
class Pasteboard;
class Preferences;

// The history of finished runs as the application keeps it: the store opened on first use (not
// at start-up), each run recorded as it ends, the retention from the preferences applied before
// anything is written and again when it changes, expired entries dropped when they expire (one
// timer for the next expiry, no periodic wakeups), and the History window made on first use.
class RunHistory final : public QObject {
    Q_OBJECT

public:
    // `filePath` empty: the default place ($XDG_DATA_HOME/quillfen/history.sqlite).
    RunHistory(Preferences& preferences, Pasteboard& pasteboard, QString filePath = {},
               QObject* parent = nullptr);
    ~RunHistory() override;

    // The retention the preferences hold ("off", "1", "7" or "30" days; 7 when unset).
    static HistoryStore::Retention storedRetention(const Preferences& preferences);
    static QString retentionValue(HistoryStore::Retention retention);
    HistoryStore::Retention retention() const { return storedRetention(preferences_); }
    // Stores the choice and applies it at once (off removes what is stored).
    void setRetention(HistoryStore::Retention retention);

    void record(const Replacement& replacement);
    // The result of the newest entry, if any.
    std::optional<QString> newestResult();
    bool clear();

    HistoryStore& store();
    HistoryWindow& window();

private:
    void scheduleExpiry();

    Preferences& preferences_;
    Pasteboard& pasteboard_;
    QString filePath_;
    std::unique_ptr<HistoryStore> store_;
    std::unique_ptr<HistoryWindow> window_;
    QTimer expiry_;
};
