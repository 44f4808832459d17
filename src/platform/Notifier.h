#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Transient desktop notifications.
class Notifier {
public:
    virtual ~Notifier() = default;

    // Shows a notification; returns an id for close(). The call returns at once.
    virtual quint32 notify(const QString& title, const QString& message) = 0;
    // Shows a notification carrying one action button labelled actionLabel; `invoked` runs on the
    // main thread, at most once, when the user chooses it. Returns an id for close().
    virtual quint32 notifyWithAction(const QString& title, const QString& message,
                                     const QString& actionLabel, std::function<void()> invoked) = 0;
    // Removes a notification shown by notify(); unknown or expired ids are ignored.
    virtual void close(quint32 id) = 0;

protected:
    Notifier() = default;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;
};
