#pragma once

#include "platform/Notifier.h"

#include <QObject>

#include <functional>
#include <memory>

class QSystemTrayIcon;

// Notifications as balloon messages of the tray icon, for desktops without a notification
// service. A balloon goes away by itself after its display time; close() has nothing to do. A
// balloon with an action runs it when clicked (the icon's messageClicked).
class TrayMessageNotifier final : public Notifier {
public:
    using ShowMessage = std::function<void(const QString& title, const QString& message)>;

    static constexpr int displayTimeMs = 2000;
    // Long enough to read the message and reach for it.
    static constexpr int actionDisplayTimeMs = 10000;

    explicit TrayMessageNotifier(ShowMessage showMessage);
    // Shows the messages on this icon (which must outlive the notifier).
    explicit TrayMessageNotifier(QSystemTrayIcon& icon);
    ~TrayMessageNotifier() override;

    quint32 notify(const QString& title, const QString& message) override;
    // The balloon has no button: the action's label goes into the message, a click runs it.
    quint32 notifyWithAction(const QString& title, const QString& message,
                             const QString& actionLabel, std::function<void()> invoked) override;
    void close(quint32) override {}

    // The last balloon was clicked: runs its action, if it had one.
    void messageClicked();

private:
    std::function<void(const QString&, const QString&, int)> show_;
    std::function<void()> pendingAction_; // of the last balloon shown
    std::unique_ptr<QObject> context_;    // ends the icon connection with the notifier
    quint32 nextId_ = 1;
};
