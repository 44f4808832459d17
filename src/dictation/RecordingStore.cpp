#include "dictation/RecordingStore.h"

#include "dictation/DictationLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace {
const QRegularExpression& recordingName()
{
    static const QRegularExpression pattern(QStringLiteral("^dictation_(\\d+)(?:-(\\d+))?\\.wav$"));
    return pattern;
}

constexpr QFileDevice::Permissions privateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions othersAccess = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                  QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                  QFileDevice::WriteOther | QFileDevice::ExeOther;
} // namespace

QString RecordingStore::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/quillfen/recordings");
}

RecordingStore::RecordingStore(QString directory, Clock clock)
    : directory_(std::move(directory)), clock_(std::move(clock))
{
}

bool RecordingStore::prepareDirectory(QString* error) const
{
    const QFileInfo info(directory_);
    if (!info.exists()) {
        const QString parent = info.absolutePath();
        if (!QDir().mkpath(parent) || !QDir().mkdir(directory_, privateFolder)) {
            if (error)
                *error = QStringLiteral("cannot create the folder %1").arg(directory_);
            return false;
        }
        return true;
    }
    if (!info.isDir()) {
        if (error)
            *error = QStringLiteral("%1 is not a folder").arg(directory_);
        return false;
    }
    if ((QFile::permissions(directory_) & othersAccess) &&
        !QFile::setPermissions(directory_, privateFolder)) {
        if (error)
            *error = QStringLiteral("cannot make the folder %1 private").arg(directory_);
        return false;
    }
    return true;
}

QString RecordingStore::newRecordingPath() const
{
    const auto milliseconds = static_cast<qint64>(std::floor(clock_() * 1000));
    const QString stem = directory_ + QStringLiteral("/dictation_") + QString::number(milliseconds);
    QString path = stem + QStringLiteral(".wav");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + QStringLiteral("-%1.wav").arg(n);
    return path;
}

QStringList RecordingStore::recordings() const
{
    struct Entry {
        qint64 milliseconds;
        int number;
        QString path;
    };
    QList<Entry> entries;
    const QStringList names =
        QDir(directory_)
            .entryList({QStringLiteral("dictation_*.wav")}, QDir::Files | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = recordingName().match(name);
        if (!match.hasMatch())
            continue;
        entries.append({match.captured(1).toLongLong(),
                        match.captured(2).isEmpty() ? 1 : match.captured(2).toInt(),
                        directory_ + QLatin1Char('/') + name});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.milliseconds != b.milliseconds ? a.milliseconds > b.milliseconds
                                                : a.number > b.number;
    });
    QStringList paths;
    for (const Entry& entry : entries)
        paths.append(entry.path);
    return paths;
}

void RecordingStore::prune(const QString& inUse) const
{
    int kept = 0;
    for (const QString& path : recordings()) {
        if (path == inUse)
            continue;
        if (++kept > keptLimit) {
            qCInfo(lcDictation).noquote()
                << "🧹 Removing an older failed recording: " + QFileInfo(path).fileName();
            remove(path);
        }
    }
}

bool RecordingStore::remove(const QString& path) const
{
    QFile file(path);
    if (!file.exists() || file.remove())
        return true;
    qCWarning(lcDictation).noquote()
        << "⚠️ Failed to cleanup recording file: " + file.errorString();
    return false;
}
