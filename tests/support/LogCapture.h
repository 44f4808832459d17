#pragma once

#include <QList>
#include <QString>
#include <QtMessageHandler>

#include <mutex>

// Collects every message that passes the logging filter while it exists (from any thread).
// Filter rules can be set for its lifetime; the previous handler and rules come back after.
class LogCapture final {
public:
    struct Entry {
        QtMsgType type;
        QString category;
        QString message;
    };

    // Rules as for QLoggingCategory::setFilterRules, e.g. "*.debug=true"; empty keeps the
    // current ones.
    explicit LogCapture(const QString& filterRules = {});
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<Entry> entries() const;
    // All messages, one per line.
    QString text() const;
    bool contains(const QString& fragment) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable std::mutex mutex_;
    QList<Entry> entries_;
    QtMessageHandler previous_ = nullptr;
    bool rulesChanged_ = false;
};
