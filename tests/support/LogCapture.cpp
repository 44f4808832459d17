#include "support/LogCapture.h"

#include <QLoggingCategory>

namespace {
LogCapture* active = nullptr;
}

LogCapture::LogCapture(const QString& filterRules)
{
    active = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
    if (!filterRules.isEmpty()) {
        QLoggingCategory::setFilterRules(filterRules);
        rulesChanged_ = true;
    }
}

LogCapture::~LogCapture()
{
    if (rulesChanged_)
        QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous_);
    active = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!active)
        return;
    std::lock_guard lock(active->mutex_);
    active->entries_.append(
        {type, QString::fromLatin1(context.category ? context.category : ""), message});
}

QList<LogCapture::Entry> LogCapture::entries() const
{
    std::lock_guard lock(mutex_);
    return entries_;
}

QString LogCapture::text() const
{
    QStringList lines;
    for (const Entry& entry : entries())
        lines << entry.category + QStringLiteral(": ") + entry.message;
    return lines.join(QLatin1Char('\n'));
}

bool LogCapture::contains(const QString& fragment) const
{
    for (const Entry& entry : entries()) {
        if (entry.message.contains(fragment))
            return true;
    }
    return false;
}
