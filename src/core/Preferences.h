#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class QSettings;

// The per-user preference store: typed booleans, strings and data over QSettings. An absent key
// is distinct from a stored false, empty string or empty data. Thread-safe.
class Preferences final {
public:
    // The process store: QSettings' native location for organisation/application "quillfen"
    // ($XDG_CONFIG_HOME/quillfen/quillfen.conf).
    static Preferences& shared();

    // A store on an explicit file (tests, tools).
    explicit Preferences(const QString& filePath);
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    QString filePath() const;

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

    // Writes pending changes to disk.
    void sync();

private:
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
};
