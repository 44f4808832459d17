#include "platform/x11/TrayMessageNotifier.h"

#include <QSystemTrayIcon>

TrayMessageNotifier::TrayMessageNotifier(ShowMessage showMessage)
    : showMessage_(std::move(showMessage))
{
}

TrayMessageNotifier::TrayMessageNotifier(QSystemTrayIcon& icon)
    : showMessage_([&icon](const QString& title, const QString& message) {
          icon.showMessage(title, message, QSystemTrayIcon::NoIcon, displayTimeMs);
      })
{
}

quint32 TrayMessageNotifier::notify(const QString& title, const QString& message)
{
    if (showMessage_)
        showMessage_(title, message);
    return nextId_++;
}
