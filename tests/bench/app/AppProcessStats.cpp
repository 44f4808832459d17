#include "AppProcessStats.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <cstdio>

QByteArray AppProcessStats::readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 AppProcessStats::statusField(const QByteArray& status, const QByteArray& field)
{
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QMap<QString, qint64> AppProcessStats::voluntarySwitches(qint64 pid)
{
    QMap<QString, qint64> switches;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = readFile(tasks + u'/' + tid + QStringLiteral("/status"));
        const QString name =
            QString::fromUtf8(status.split('\n').value(0).mid(qstrlen("Name:")).trimmed());
        switches.insert(tid + u' ' + name, statusField(status, "voluntary_ctxt_switches:"));
    }
    return switches;
}

qint64 AppProcessStats::wakeupsOver(qint64 pid, int ms, const char* what)
{
    const QMap<QString, qint64> before = voluntarySwitches(pid);
    QTest::qWait(ms);
    const QMap<QString, qint64> after = voluntarySwitches(pid);
    qint64 total = 0;
    QStringList woke;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const qint64 delta = it.value() - before.value(it.key(), 0);
        total += delta;
        if (delta > 0)
            woke << QStringLiteral("%1: %2").arg(it.key()).arg(delta);
    }
    if (!woke.isEmpty())
        std::printf("  %s, threads that woke: %s\n", what, qPrintable(woke.join(u", ")));
    return total;
}

double AppProcessStats::stampOf(const QByteArray& log, const QByteArray& text, qsizetype from)
{
    static const QRegularExpression stamp(QStringLiteral(R"(^\s*(\d+)\.(\d{3})\s)"));
    for (const QByteArray& line : log.mid(from).split('\n')) {
        if (!line.contains(text))
            continue;
        const auto match = stamp.match(QString::fromUtf8(line));
        if (match.hasMatch())
            return match.captured(1).toDouble() * 1e3 + match.captured(2).toDouble();
    }
    return -1;
}
