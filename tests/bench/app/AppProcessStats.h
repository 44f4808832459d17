#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// What the whole-app benchmarks read about the running quillfen process: /proc figures and the
// stamps of its log lines.
class AppProcessStats final {
public:
    static QByteArray readFile(const QString& path);
    // A "Field: value" line's number in /proc/<pid>/status (kB for sizes); -1 when absent.
    static qint64 statusField(const QByteArray& status, const QByteArray& field);
    // Voluntary context switches per thread ("<tid> <name>"), as the kernel counts them.
    static QMap<QString, qint64> voluntarySwitches(qint64 pid);
    // Wakeups of the process over a quiet span (the event loop runs meanwhile); names the
    // threads that woke.
    static qint64 wakeupsOver(qint64 pid, int ms, const char* what);
    // The monotonic stamp, in ms, of the first log line from `from` on that contains the text
    // (the app's lines start with "%{time boot}"); -1 when there is none.
    static double stampOf(const QByteArray& log, const QByteArray& text, qsizetype from = 0);
};
