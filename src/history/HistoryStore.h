#pragma once

#include "core/Clock.h"
#include "history/HistoryEntry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The private record of finished runs: a SQLite file readable by the user only
// ($XDG_DATA_HOME/quillfen/history.sqlite, mode 0600 in a folder of mode 0700), holding each run's
// time, application, prompt title, original text, result and a dictation's recording; never a key
// nor anything of a request. Entries older than the retention go (when the store opens, on every
// add() and when the owner calls purgeExpired()), each with its recording.
//
// Removing an entry or clearing the history overwrites the removed text in the file and its
// write-ahead log ("history.sqlite-wal", same permissions) at once.
//
// A file that cannot be opened, fails SQLite's integrity check or holds tables of another layout
// is kept as "history.sqlite.broken-<yyyyMMdd-HHmmss>" and a new, empty one started. Everything
// runs on the main thread.
class HistoryStore final : public QObject {
    Q_OBJECT

public:
    enum class Retention { off, oneDay, sevenDays, thirtyDays };
    static constexpr Retention defaultRetention = Retention::sevenDays;
    // How long an entry is kept, in seconds; 0 for off.
    static double seconds(Retention retention);

    static QString defaultFilePath();

    // Opens (or creates) the file at filePath; its recordings folder is "recordings" beside it.
    HistoryStore(QString filePath, Clock clock, QObject* parent = nullptr);
    ~HistoryStore() override;
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    QString filePath() const { return filePath_; }
    QString recordingsDirectory() const { return recordingsDirectory_; }
    // False when no file could be opened (no SQLite driver, a folder that cannot be written):
    // then nothing is recorded and every list is empty.
    bool isOpen() const { return open_; }

    Retention retention() const { return retention_; }
    // Off also removes every stored entry; a shorter bound removes the entries past it at once.
    void setRetention(Retention retention);

    // Records a finished run and gives `entry` its id (and its time, when it has none). False
    // when nothing was recorded (retention off, the file not open or a write failed): then the
    // recording named in the entry is left as it is, the caller's to remove.
    bool add(HistoryEntry& entry);

    // The entries, newest first; with `search`, only those whose original, result, prompt title
    // or application contain it, letter case ignored.
    QList<HistoryEntry> entries(const QString& search = {}) const;
    std::optional<HistoryEntry> newest() const;
    std::optional<HistoryEntry> entry(qint64 id) const;

    // Removes one entry and its recording; false when there was no such entry.
    bool remove(qint64 id);
    // Removes every entry and its recording; false when the file could not be written.
    bool clear();

    // Removes the entries older than the retention allows; how many went.
    int purgeExpired();
    // The clock time (seconds since 1970) at which the oldest stored entry expires; absent when
    // nothing is stored. For the owner's timer, so that it runs only when something is due.
    std::optional<double> nextExpiry() const;

signals:
    // The entries changed: one was added, removed or expired, or all were cleared.
    void changed();

private:
    bool openFile();
    bool openConnection(QString* problem);
    bool checkFile(QString* problem);
    bool createSchema();
    void configureConnection();
    void checkpoint();
    void closeConnection();
    void removeRecording(const QString& path) const;
    bool deleteWhere(const QString& condition, const QVariantList& values, int* count);

    QString filePath_;
    QString recordingsDirectory_;
    Clock clock_;
    QString connectionName_;
    bool open_ = false;
    Retention retention_ = defaultRetention;
};
