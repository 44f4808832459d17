#include "history/HistoryStore.h"

#include "core/AtomicFile.h"
#include "history/HistoryLog.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>

#include <cmath>

namespace {

constexpr QFileDevice::Permissions privateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The layout this code writes, in SQLite's user_version. A file with another number, or with
// tables but no number, is not ours to guess at.
constexpr int schemaVersion = 1;
const QStringList& columns()
{
    static const QStringList names{
        QStringLiteral("id"),          QStringLiteral("time_ms"),       QStringLiteral("kind"),
        QStringLiteral("application"), QStringLiteral("prompt_title"),  QStringLiteral("original"),
        QStringLiteral("result"),      QStringLiteral("recording_path")};
    return names;
}
const QString selectColumns = QStringLiteral(
    "SELECT id, time_ms, kind, application, prompt_title, original, result, recording_path "
    "FROM entries");

// SQLite's result codes for a file another connection holds: not damage, so never moved aside.
bool isBusy(const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6");
}

QString kindName(HistoryEntry::Kind kind)
{
    switch (kind) {
    case HistoryEntry::Kind::correction:
        return QStringLiteral("correction");
    case HistoryEntry::Kind::prompt:
        return QStringLiteral("prompt");
    case HistoryEntry::Kind::dictation:
        return QStringLiteral("dictation");
    }
    return QStringLiteral("correction");
}

HistoryEntry::Kind kindFromName(const QString& name)
{
    if (name == QLatin1String("prompt"))
        return HistoryEntry::Kind::prompt;
    if (name == QLatin1String("dictation"))
        return HistoryEntry::Kind::dictation;
    return HistoryEntry::Kind::correction;
}

HistoryEntry entryFrom(const QSqlQuery& query)
{
    HistoryEntry entry;
    entry.id = query.value(0).toLongLong();
    entry.time = QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong());
    entry.kind = kindFromName(query.value(2).toString());
    entry.application = query.value(3).toString();
    entry.promptTitle = query.value(4).toString();
    entry.original = query.value(5).toString();
    entry.result = query.value(6).toString();
    entry.recordingPath = query.value(7).toString();
    return entry;
}

// Qt binds a null string as SQL NULL; the columns hold text, empty when there is none.
QString notNull(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

bool matches(const HistoryEntry& entry, const QString& search)
{
    return entry.original.contains(search, Qt::CaseInsensitive) ||
           entry.result.contains(search, Qt::CaseInsensitive) ||
           entry.promptTitle.contains(search, Qt::CaseInsensitive) ||
           entry.application.contains(search, Qt::CaseInsensitive);
}

// Moves a file and the journal files SQLite may have left beside it (a journal left next to a
// new file would be played into it).
bool moveAside(const QString& path, QString* keptAs)
{
    const QString backup = AtomicFile::brokenCopyPath(path);
    if (!QFile::rename(path, backup))
        return false;
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const QString companion = path + QLatin1String(suffix);
        if (QFileInfo::exists(companion))
            QFile::rename(companion, backup + QLatin1String(suffix));
    }
    *keptAs = backup;
    return true;
}

} // namespace

double HistoryStore::seconds(Retention retention)
{
    constexpr double day = 24 * 60 * 60;
    switch (retention) {
    case Retention::off:
        return 0;
    case Retention::oneDay:
        return day;
    case Retention::sevenDays:
        return 7 * day;
    case Retention::thirtyDays:
        return 30 * day;
    }
    return 0;
}

QString HistoryStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/quillfen/history.sqlite");
}

HistoryStore::HistoryStore(QString filePath, Clock clock, QObject* parent)
    : QObject(parent), filePath_(QFileInfo(filePath).absoluteFilePath()), clock_(std::move(clock))
{
    recordingsDirectory_ = QFileInfo(filePath_).absolutePath() + QStringLiteral("/recordings");
    static QAtomicInteger<quint64> stores;
    connectionName_ = QStringLiteral("quillfen-history-%1").arg(stores.fetchAndAddRelaxed(1));
    open_ = openFile();
    if (open_) {
        // Nothing older than the longest retention is wanted under any setting; the owner's
        // setRetention() then applies the user's.
        const double cutoff = clock_() - seconds(Retention::thirtyDays);
        int count = 0;
        deleteWhere(QStringLiteral("time_ms < ?"), {static_cast<qint64>(std::floor(cutoff * 1000))},
                    &count);
    }
}

HistoryStore::~HistoryStore()
{
    closeConnection();
}

bool HistoryStore::openFile()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        qCWarning(lcHistory)
            << "⚠️ No SQLite driver for Qt SQL (libqt6sql6-sqlite): the run history"
               " is not kept";
        return false;
    }
    const QString folder = QFileInfo(filePath_).absolutePath();
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, privateFolder)) {
        qCWarning(lcHistory).noquote() << "⚠️ The history folder" << folder
                                       << "cannot be created or made private; no history is kept";
        return false;
    }

    for (int attempt = 0; attempt < 2; ++attempt) {
        QString problem;
        if (openConnection(&problem) && checkFile(&problem))
            return true;
        closeConnection();
        if (problem.isEmpty())
            return false; // Not the file's fault (said in the log): leave it as it is.
        QString keptAs;
        if (attempt > 0 || !moveAside(filePath_, &keptAs)) {
            qCWarning(lcHistory).noquote()
                << "⚠️ The history file" << filePath_
                << "cannot be used (" + problem + "); no history is kept";
            return false;
        }
        qCWarning(lcHistory).noquote()
            << "⚠️ The history file could not be read (" + problem + "); kept it as" << keptAs
            << "and started a new one";
    }
    return false;
}

bool HistoryStore::openConnection(QString* problem)
{
    // Created with its permissions before SQLite opens it, so it is never readable by others;
    // SQLite gives its journal the file's permissions.
    if (!QFileInfo::exists(filePath_)) {
        QFile file(filePath_);
        if (!file.open(QIODevice::WriteOnly, privateFile)) {
            qCWarning(lcHistory).noquote() << "⚠️ The history file" << filePath_
                                           << "cannot be created:" << file.errorString();
            return false;
        }
    } else if (!QFile::setPermissions(filePath_, privateFile)) {
        qCWarning(lcHistory).noquote()
            << "⚠️ The history file" << filePath_ << "cannot be made private; it is not used";
        return false;
    }

    QSqlDatabase db = QSqlDatabase::contains(connectionName_)
                          ? QSqlDatabase::database(connectionName_, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    db.setDatabaseName(filePath_);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
    if (!db.open()) {
        *problem = db.lastError().text();
        return false;
    }
    return true;
}

bool HistoryStore::checkFile(QString* problem)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA integrity_check")) || !query.next()) {
        if (isBusy(query.lastError())) {
            qCWarning(lcHistory)
                << "⚠️ The history file is held by another program; no history is"
                   " kept this time";
            return false;
        }
        *problem = query.lastError().text();
        return false;
    }
    if (query.value(0).toString() != QLatin1String("ok")) {
        *problem = QStringLiteral("integrity check: ") + query.value(0).toString();
        return false;
    }
    query.finish();
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        *problem = query.lastError().text();
        return false;
    }
    const int version = query.value(0).toInt();
    query.finish();
    const QStringList tables = db.tables();
    if (version == 0 && tables.isEmpty()) {
        if (!createSchema()) {
            *problem = QStringLiteral("cannot create the tables");
            return false;
        }
        configureConnection();
        return true;
    }
    if (version != schemaVersion || !tables.contains(QStringLiteral("entries"))) {
        *problem = QStringLiteral("unknown layout (version %1)").arg(version);
        return false;
    }
    const QSqlRecord record = db.record(QStringLiteral("entries"));
    for (const QString& column : columns()) {
        if (!record.contains(column)) {
            *problem = QStringLiteral("unknown layout (no column %1)").arg(column);
            return false;
        }
    }
    configureConnection();
    return true;
}

void HistoryStore::configureConnection()
{
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    // What is deleted is overwritten in the file, not only unlinked from it.
    query.exec(QStringLiteral("PRAGMA secure_delete = ON"));
    // A write-ahead log synced at checkpoints, not at every commit: a run is recorded in well
    // under a millisecond instead of about 11 ms of waiting for the disk on the main thread. A
    // power cut may lose the last runs, never the file's consistency.
    query.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    query.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
}

void HistoryStore::checkpoint()
{
    // Copies the log into the file and empties it, so a removed text is not left in the log.
    QSqlQuery(QSqlDatabase::database(connectionName_, false))
        .exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

bool HistoryStore::createSchema()
{
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    QSqlQuery query(db);
    const QStringList statements{
        QStringLiteral("CREATE TABLE entries (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "time_ms INTEGER NOT NULL, kind TEXT NOT NULL, application TEXT NOT NULL, "
                       "prompt_title TEXT NOT NULL, original TEXT NOT NULL, result TEXT NOT NULL, "
                       "recording_path TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX entries_by_time ON entries (time_ms)"),
        QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion)};
    if (!db.transaction())
        return false;
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            qCWarning(lcHistory).noquote()
                << "⚠️ Cannot set up the history file:" << query.lastError().text();
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

void HistoryStore::closeConnection()
{
    if (!QSqlDatabase::contains(connectionName_))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

void HistoryStore::setRetention(Retention retention)
{
    retention_ = retention;
    if (retention == Retention::off)
        clear();
    else
        purgeExpired();
}

bool HistoryStore::add(HistoryEntry& entry)
{
    if (!open_ || retention_ == Retention::off)
        return false;
    if (!entry.time.isValid())
        entry.time =
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(clock_() * 1000)));

    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.prepare(QStringLiteral(
        "INSERT INTO entries (time_ms, kind, application, prompt_title, original, result, "
        "recording_path) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(entry.time.toMSecsSinceEpoch());
    query.addBindValue(kindName(entry.kind));
    query.addBindValue(notNull(entry.application));
    query.addBindValue(notNull(entry.promptTitle));
    query.addBindValue(notNull(entry.original));
    query.addBindValue(notNull(entry.result));
    query.addBindValue(notNull(entry.recordingPath));
    if (!query.exec()) {
        qCWarning(lcHistory).noquote()
            << "⚠️ A run could not be recorded in the history:" << query.lastError().text();
        return false;
    }
    entry.id = query.lastInsertId().toLongLong();
    purgeExpired();
    emit changed();
    return true;
}

QList<HistoryEntry> HistoryStore::entries(const QString& search) const
{
    QList<HistoryEntry> result;
    if (!open_)
        return result;
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.setForwardOnly(true);
    // SQLite's own case folding knows ASCII only: the search is made here.
    if (!query.exec(selectColumns + QStringLiteral(" ORDER BY time_ms DESC, id DESC"))) {
        qCWarning(lcHistory).noquote()
            << "⚠️ The history could not be read:" << query.lastError().text();
        return result;
    }
    while (query.next()) {
        HistoryEntry entry = entryFrom(query);
        if (search.isEmpty() || matches(entry, search))
            result.append(std::move(entry));
    }
    return result;
}

std::optional<HistoryEntry> HistoryStore::newest() const
{
    if (!open_)
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    if (!query.exec(selectColumns + QStringLiteral(" ORDER BY time_ms DESC, id DESC LIMIT 1")) ||
        !query.next())
        return std::nullopt;
    return entryFrom(query);
}

std::optional<HistoryEntry> HistoryStore::entry(qint64 id) const
{
    if (!open_)
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.prepare(selectColumns + QStringLiteral(" WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return entryFrom(query);
}

bool HistoryStore::remove(qint64 id)
{
    int count = 0;
    if (!deleteWhere(QStringLiteral("id = ?"), {id}, &count) || count == 0)
        return false;
    checkpoint();
    emit changed();
    return true;
}

bool HistoryStore::clear()
{
    int count = 0;
    if (!deleteWhere(QStringLiteral("1"), {}, &count))
        return false;
    // Gives the freed pages back: the file keeps no trace of the entries, not even its size.
    QSqlQuery(QSqlDatabase::database(connectionName_, false)).exec(QStringLiteral("VACUUM"));
    checkpoint();
    if (count > 0)
        emit changed();
    return true;
}

int HistoryStore::purgeExpired()
{
    if (!open_ || retention_ == Retention::off)
        return 0;
    const double cutoff = clock_() - seconds(retention_);
    int count = 0;
    deleteWhere(QStringLiteral("time_ms < ?"), {static_cast<qint64>(std::floor(cutoff * 1000))},
                &count);
    if (count > 0) {
        checkpoint();
        qCInfo(lcHistory) << "🧹" << count << "history entries expired";
        emit changed();
    }
    return count;
}

std::optional<double> HistoryStore::nextExpiry() const
{
    if (!open_ || retention_ == Retention::off)
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    if (!query.exec(QStringLiteral("SELECT MIN(time_ms) FROM entries")) || !query.next() ||
        query.value(0).isNull())
        return std::nullopt;
    return query.value(0).toLongLong() / 1000.0 + seconds(retention_);
}

bool HistoryStore::deleteWhere(const QString& condition, const QVariantList& values, int* count)
{
    *count = 0;
    if (!open_)
        return false;
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    const auto bindAll = [&](QSqlQuery& query) {
        for (const QVariant& value : values)
            query.addBindValue(value);
    };
    QStringList recordings;
    if (!db.transaction())
        return false;
    QSqlQuery select(db);
    select.prepare(QStringLiteral("SELECT recording_path FROM entries WHERE ") + condition);
    bindAll(select);
    if (select.exec()) {
        while (select.next()) {
            if (const QString path = select.value(0).toString(); !path.isEmpty())
                recordings.append(path);
        }
    }
    select.finish();
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM entries WHERE ") + condition);
    bindAll(remove);
    if (!remove.exec()) {
        qCWarning(lcHistory).noquote()
            << "⚠️ History entries could not be removed:" << remove.lastError().text();
        db.rollback();
        return false;
    }
    *count = remove.numRowsAffected();
    remove.finish();
    if (!db.commit()) {
        qCWarning(lcHistory).noquote()
            << "⚠️ History entries could not be removed:" << db.lastError().text();
        db.rollback();
        *count = 0;
        return false;
    }
    for (const QString& path : recordings)
        removeRecording(path);
    return true;
}

void HistoryStore::removeRecording(const QString& path) const
{
    // Only a plain file directly inside our own recordings folder: a path stored from elsewhere
    // (or a link placed there) names nothing this store may delete.
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.exists())
        return;
    const QString folder = QFileInfo(recordingsDirectory_).canonicalFilePath();
    if (folder.isEmpty() || info.isSymLink() || !info.isFile() ||
        QFileInfo(info.absolutePath()).canonicalFilePath() != folder) {
        qCWarning(lcHistory).noquote() << "⚠️ Not removing" << path
                                       << "with its history entry: it is not a recording of ours";
        return;
    }
    if (!QFile::remove(path))
        qCWarning(lcHistory).noquote() << "⚠️ The recording" << info.fileName()
                                       << "of a removed history entry could not be removed";
}
