#pragma once

#include "platform/AccessibilityStatus.h"

#include <QObject>
#include <QString>

#include <optional>

class Notifier;

// Follows the accessibility state for the whole run: keeps the last known state for the
// diagnostics, announces every change, and when access arrives while Quillfen runs tells the
// user (once per run) that applications started before may need a restart to share their text.
// Main thread only.
class AccessibilityPermissionWatcher final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* grantedTitle = "Accessibility Permission Granted";
    static constexpr const char* grantedMessage =
        "Applications that were already running may need to be restarted before Quillfen can "
        "read their selected text.";

    AccessibilityPermissionWatcher(AccessibilityStatus& status, Notifier& notifier,
                                   QObject* parent = nullptr);

    // Starts following the state (asks for it at once). Calling it again does nothing.
    void start();
    bool isStarted() const { return started_; }

    // The last known state: false until the first answer.
    bool isTrusted() const { return status_.parts().trusted(); }
    // What is missing, in words, for the diagnostics and the alerts.
    QString reason() const { return reasonText(status_); }
    static QString reasonText(const AccessibilityStatus& status);

signals:
    void trustedChanged(bool trusted);

private:
    void statusChanged();

    AccessibilityStatus& status_;
    Notifier& notifier_;
    bool started_ = false;
    // Unknown until the first answer, which is the baseline: being trusted from the start is
    // no news.
    std::optional<bool> lastTrusted_;
    bool notified_ = false;
};
