#include "core/Preferences.h"

#include "core/AtomicFile.h"
#include "core/IniEncoder.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

// On disk (INI) a boolean is the word true or false, a string is stored as is and data as
// @ByteArray(...), so the file stays readable and editable by hand.

namespace {
Q_LOGGING_CATEGORY(lcPreferences, "quillfen.preferences")

// Whether two values would be written as the same text.
bool sameOnDisk(const std::optional<QVariant>& a, const std::optional<QVariant>& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    const QString key = QStringLiteral("k");
    return IniEncoder::encode({{key, *a}}) == IniEncoder::encode({{key, *b}});
}
} // namespace

QString Preferences::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/quillfen/quillfen.conf");
}

Preferences::Preferences(const QString& filePath)
    : filePath_(QFileInfo(filePath).absoluteFilePath())
{
    std::lock_guard lock(mutex_);
    refresh();
}

Preferences::~Preferences()
{
    std::lock_guard lock(mutex_);
    // A last try for changes a failed write left in memory; nobody is left to tell.
    if (!pending_.isEmpty())
        write();
}

Preferences::Stamp Preferences::stampOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {true, info.size(), info.fileTime(QFileDevice::FileModificationTime),
            info.fileTime(QFileDevice::FileMetadataChangeTime)};
}

void Preferences::refresh() const
{
    const Stamp now = stampOf(filePath_);
    if (loaded_ && now == stamp_)
        return;
    loaded_ = true;
    stamp_ = now;

    QByteArray content;
    bool readable = true;
    if (now.exists) {
        QFile file(filePath_);
        readable = file.open(QIODevice::ReadOnly);
        if (readable) {
            content = file.readAll();
            readable = file.error() == QFileDevice::NoError;
        }
    }
    // Touched, but the same text (our own write, or a save without a change).
    if (readable && now.exists && content == content_ && !unreadable_)
        return;
    content_ = content;
    stored_.clear();
    unreadable_ = false;
    if (!now.exists)
        return;
    if (!readable) {
        unreadable_ = true;
        qCWarning(lcPreferences).noquote()
            << "⚠️ The preferences file" << filePath_ << "could not be read";
        return;
    }

    // QSettings parses a private copy: it caches what it read of a file by path, size and time,
    // and would answer a rewrite of the same size within the same millisecond from that cache.
    QTemporaryFile copy;
    const bool copied = copy.open() && copy.write(content) == content.size() && copy.flush();
    const QSettings settings(copied ? copy.fileName() : filePath_, QSettings::IniFormat);
    for (const QString& key : settings.allKeys())
        stored_.insert(key, settings.value(key));
    unreadable_ = settings.status() != QSettings::NoError;
    if (unreadable_)
        qCWarning(lcPreferences).noquote() << "⚠️ The preferences file" << filePath_
                                           << "could not be read whole; what could be read is used";
}

std::optional<QVariant> Preferences::value(const QString& key) const
{
    std::lock_guard lock(mutex_);
    refresh();
    if (const auto it = pending_.constFind(key); it != pending_.cend())
        return *it;
    if (const auto it = stored_.constFind(key); it != stored_.cend())
        return *it;
    return std::nullopt;
}

bool Preferences::contains(const QString& key) const
{
    return value(key).has_value();
}

std::optional<bool> Preferences::optionalBool(const QString& key) const
{
    const QVariant stored = value(key).value_or(QVariant());
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = stored.toString().trimmed().toLower();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

bool Preferences::boolForKey(const QString& key) const
{
    return optionalBool(key).value_or(false);
}

std::optional<QString> Preferences::stringForKey(const QString& key) const
{
    const QVariant stored = value(key).value_or(QVariant());
    // A value written by hand with commas in it ("a, b") is read by QSettings as a list.
    if (stored.typeId() == QMetaType::QStringList)
        return stored.toStringList().join(QStringLiteral(", "));
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return stored.toString();
}

std::optional<QByteArray> Preferences::dataForKey(const QString& key) const
{
    const QVariant stored = value(key).value_or(QVariant());
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return stored.toByteArray();
}

void Preferences::setBool(const QString& key, bool value)
{
    change(key, QVariant(value));
}

void Preferences::setString(const QString& key, const QString& value)
{
    change(key, QVariant(value));
}

void Preferences::setData(const QString& key, const QByteArray& value)
{
    change(key, QVariant(value));
}

void Preferences::remove(const QString& key)
{
    change(key, std::nullopt);
}

void Preferences::change(const QString& key, const std::optional<QVariant>& newValue)
{
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        refresh();
        const auto pending = pending_.constFind(key);
        const std::optional<QVariant> current = pending != pending_.cend() ? *pending
                                                : stored_.contains(key)
                                                    ? std::optional<QVariant>(stored_.value(key))
                                                    : std::nullopt;
        // What the file already says is not written again.
        if (sameOnDisk(current, newValue) && pending == pending_.cend())
            return;
        pending_.insert(key, newValue);
        outcome = write();
    }
    announce(outcome);
}

void Preferences::sync()
{
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        refresh();
        if (pending_.isEmpty())
            return;
        outcome = write();
    }
    announce(outcome);
}

Preferences::Outcome Preferences::write()
{
    Outcome outcome;
    QMap<QString, QVariant> next = stored_;
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
        if (it.value())
            next.insert(it.key(), *it.value());
        else
            next.remove(it.key());
    }

    if (unreadable_ && QFileInfo(filePath_).isFile()) {
        // A copy, so that the file stays in place until the new one replaces it.
        const QString keptAs = AtomicFile::brokenCopyPath(filePath_);
        QFile original(filePath_);
        if (!original.copy(keptAs)) {
            outcome.failure = QStringLiteral("the unreadable file could not be kept as %1 (%2)")
                                  .arg(keptAs, original.errorString());
        } else {
            unreadable_ = false;
            outcome.kept = keptAs;
        }
    }
    const QByteArray encoded = IniEncoder::encode(next);
    if (outcome.failure.isEmpty())
        outcome.failure = AtomicFile::write(filePath_, encoded);

    if (outcome.failure.isEmpty()) {
        stored_ = next;
        content_ = encoded;
        pending_.clear();
        stamp_ = stampOf(filePath_);
        failureReported_ = false;
    } else if (!failureReported_) {
        failureReported_ = true;
        outcome.announceFailure = true;
    }
    return outcome;
}

void Preferences::announce(const Outcome& outcome)
{
    if (!outcome.kept.isEmpty()) {
        qCWarning(lcPreferences).noquote()
            << "⚠️ Kept the preferences file that could not be read whole as" << outcome.kept;
        emit unreadableFileKept(outcome.kept);
    }
    if (!outcome.failure.isEmpty()) {
        qCWarning(lcPreferences).noquote()
            << "❌ Could not save the preferences to" << filePath_
            << "(" + outcome.failure + "); the changes are kept in memory";
        if (outcome.announceFailure)
            emit saveFailed(outcome.failure);
    }
}
