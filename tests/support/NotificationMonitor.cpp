#include "support/NotificationMonitor.h"

#include <QRegularExpression>
#include <QTest>

#include <csignal>

NotificationMonitor::NotificationMonitor(const QProcessEnvironment& environment)
{
    process_.setProcessEnvironment(environment);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read(); });
    process_.start(
        QStringLiteral("dbus-monitor"),
        {QStringLiteral("--session"), QStringLiteral("interface='org.freedesktop.Notifications'")});
    process_.waitForStarted(5000);
    // dbus-monitor needs a moment to install its match rule.
    QTest::qWait(300);
}

NotificationMonitor::~NotificationMonitor()
{
    if (process_.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        process_.waitForFinished(3000);
    }
}

std::optional<NotificationCall> NotificationMonitor::notifyWithTitle(const QString& title) const
{
    for (const auto& call : calls_) {
        if (call.member == QLatin1String("Notify") && call.strings.size() >= 3 &&
            call.strings.at(2) == title)
            return call;
    }
    return std::nullopt;
}

bool NotificationMonitor::waitForTitle(const QString& title, int timeoutMs)
{
    return QTest::qWaitFor([&] { return notifyWithTitle(title).has_value(); }, timeoutMs);
}

void NotificationMonitor::read()
{
    buffer_ += QString::fromUtf8(process_.readAllStandardOutput());
    const QStringList lines = buffer_.split(QLatin1Char('\n'));
    buffer_ = lines.last();
    static const QRegularExpression header(
        QStringLiteral(R"re(^method call time=([0-9.]+) .*member=(\w+))re"));
    static const QRegularExpression text(QStringLiteral(R"re(^\s+string "(.*)"$)re"));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (const auto match = header.match(line); match.hasMatch()) {
            calls_.append({match.captured(1).toDouble(), match.captured(2), {}});
        } else if (const auto match = text.match(line); match.hasMatch() && !calls_.isEmpty()) {
            calls_.last().strings.append(match.captured(1));
        }
    }
}
