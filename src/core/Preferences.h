#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <mutex>
#include <optional>

// The per-user preference store: typed booleans, strings and data in an INI file. An absent key
// is distinct from a stored false, empty string or empty data. Thread-safe.
//
// QSettings reads the file (picking up edits made by hand or by another process); every change is
// written as a whole new file through a checked, atomic write, so a full disk never leaves a
// truncated file. A change that cannot be written stays in memory for the rest of the run and is
// written with the next one; the first failure is announced once, until a write succeeds again.
// A file that QSettings cannot read whole is kept as "<file>.broken-<time>" before the first
// change replaces it with everything that could be read.
class Preferences final : public QObject {
    Q_OBJECT

public:
    // Where the user's store lives: $XDG_CONFIG_HOME/quillfen/quillfen.conf, where QSettings keeps
    // the settings of organisation and application "quillfen".
    static QString defaultFilePath();

    // A store on an explicit file (the application's own, tests, tools).
    explicit Preferences(const QString& filePath);
    ~Preferences() override;
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    QString filePath() const { return filePath_; }

    bool contains(const QString& key) const;

    // Absent (or not a boolean) reads as false.
    bool boolForKey(const QString& key) const;
    std::optional<bool> optionalBool(const QString& key) const;
    std::optional<QString> stringForKey(const QString& key) const;
    std::optional<QByteArray> dataForKey(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);
    void remove(const QString& key);

    // Reads outside changes now, and writes changes still held in memory.
    void sync();

signals:
    // Writing the file failed; it is as it was before, and the changes stay in memory. Emitted
    // once until a write succeeds again.
    void saveFailed(const QString& reason);
    // The file could not be read whole and has been moved to `keptAs`; the new file holds
    // everything that could be read from it.
    void unreadableFileKept(const QString& keptAs);

private:
    struct Stamp {
        bool exists = false;
        qint64 size = -1;
        QDateTime modified;
        QDateTime changed;
        bool operator==(const Stamp&) const = default;
    };
    // What a write did, announced once the lock is released.
    struct Outcome {
        QString failure; // empty: written (or nothing to write)
        QString kept;    // where an unreadable file was kept, when it was
        bool announceFailure = false;
    };

    // The store's value for a key, changes not yet written included; absent when unset.
    std::optional<QVariant> value(const QString& key) const;
    // Reads the file again when it changed on disk since it was last read or written. Lock held.
    void refresh() const;
    // Applies a change (nullopt: removal) and writes the file.
    void change(const QString& key, const std::optional<QVariant>& value);
    // Writes what was read with the pending changes applied. Lock held.
    Outcome write();
    void announce(const Outcome& outcome);
    static Stamp stampOf(const QString& path);

    const QString filePath_;
    mutable std::mutex mutex_;
    // The file's text and keys as last read or written.
    mutable QByteArray content_;
    mutable QMap<QString, QVariant> stored_;
    mutable Stamp stamp_;
    mutable bool loaded_ = false;
    // QSettings found the file unreadable or malformed when it was last read.
    mutable bool unreadable_ = false;
    // Changes that have not reached the file yet (nullopt: a removal).
    QMap<QString, std::optional<QVariant>> pending_;
    bool failureReported_ = false;
};
