#pragma once

#include "platform/Notifier.h"

#include <functional>

class QSystemTrayIcon;

// Notifications as balloon messages of the tray icon, for desktops without a notification
// service. A balloon goes away by itself after its display time; close() has nothing to do.
class TrayMessageNotifier final : public Notifier {
public:
    using ShowMessage = std::function<void(const QString& title, const QString& message)>;

    static constexpr int displayTimeMs = 2000;

    explicit TrayMessageNotifier(ShowMessage showMessage);
    // Shows the messages on this icon (which must outlive the notifier).
    explicit TrayMessageNotifier(QSystemTrayIcon& icon);

    quint32 notify(const QString& title, const QString& message) override;
    void close(quint32) override {}

private:
    ShowMessage showMessage_;
    quint32 nextId_ = 1;
};
