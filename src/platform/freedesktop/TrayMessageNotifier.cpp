#include "platform/freedesktop/TrayMessageNotifier.h"

#include <QSystemTrayIcon>

TrayMessageNotifier::TrayMessageNotifier(ShowMessage showMessage)
    : show_([showMessage = std::move(showMessage)](const QString& title, const QString& message,
                                                   int) {
          if (showMessage)
              showMessage(title, message);
      })
{
}

TrayMessageNotifier::TrayMessageNotifier(QSystemTrayIcon& icon)
    : show_([&icon](const QString& title, const QString& message, int displayMs) {
          icon.showMessage(title, message, QSystemTrayIcon::NoIcon, displayMs);
      }),
      context_(std::make_unique<QObject>())
{
    QObject::connect(&icon, &QSystemTrayIcon::messageClicked, context_.get(),
                     [this] { messageClicked(); });
}

TrayMessageNotifier::~TrayMessageNotifier() = default;

quint32 TrayMessageNotifier::notify(const QString& title, const QString& message)
{
    // A new balloon replaces the last one, and with it the last one's action.
    pendingAction_ = nullptr;
    show_(title, message, displayTimeMs);
    return nextId_++;
}

quint32 TrayMessageNotifier::notifyWithAction(const QString& title, const QString& message,
                                              const QString& actionLabel,
                                              std::function<void()> invoked)
{
    pendingAction_ = std::move(invoked);
    const QString hint = QStringLiteral("Click for %1.").arg(actionLabel);
    show_(title, message.isEmpty() ? hint : message + u'\n' + hint, actionDisplayTimeMs);
    return nextId_++;
}

void TrayMessageNotifier::messageClicked()
{
    if (!pendingAction_)
        return;
    const auto action = std::move(pendingAction_);
    pendingAction_ = nullptr;
    action();
}
