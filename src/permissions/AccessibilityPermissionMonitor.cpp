#include "permissions/AccessibilityPermissionMonitor.h"

#include "permissions/AccessibilityPermissionWatcher.h"
#include "permissions/PermissionsLog.h"
#include "platform/AccessibilityStatus.h"

AccessibilityPermissionMonitor::AccessibilityPermissionMonitor(AccessibilityStatus& status,
                                                               QObject* parent)
    : QObject(parent), status_(status)
{
    connect(&status_, &AccessibilityStatus::enableFinished, this,
            [this](bool enabled, const QString& error) {
                if (enabled && !error.isEmpty())
                    emit requestFailed(error);
            });
}

AccessibilityPermissionMonitor::~AccessibilityPermissionMonitor()
{
    stopMonitoring();
}

QString AccessibilityPermissionMonitor::missingText() const
{
    if (isGranted_)
        return QString();
    return AccessibilityPermissionWatcher::reasonText(status_);
}

bool AccessibilityPermissionMonitor::canRequestAccess() const
{
    if (!status_.isKnown())
        return true;
    const AccessibilityStatus::Parts parts = status_.parts();
    return parts.inputSynthesis && parts.busAvailable;
}

void AccessibilityPermissionMonitor::startMonitoring()
{
    if (isMonitoring_)
        return;
    isMonitoring_ = true;
    changedConnection_ = connect(&status_, &AccessibilityStatus::changed, this,
                                 &AccessibilityPermissionMonitor::update);
    update();
    status_.refresh();
}

void AccessibilityPermissionMonitor::stopMonitoring()
{
    if (!isMonitoring_)
        return;
    isMonitoring_ = false;
    disconnect(changedConnection_);
}

void AccessibilityPermissionMonitor::checkPermission()
{
    qCInfo(lcPermissions) << "ℹ️ Force refreshing permission status";
    status_.refresh();
}

void AccessibilityPermissionMonitor::requestAccess()
{
    qCInfo(lcPermissions) << "🚀 Switching the desktop's accessibility support on";
    status_.setEnabled(true);
}

void AccessibilityPermissionMonitor::update()
{
    const bool granted = status_.parts().trusted();
    if (granted != isGranted_) {
        qCInfo(lcPermissions).noquote()
            << "ℹ️ Permission state changed:" << (isGranted_ ? "true" : "false") << "->"
            << (granted ? "true" : "false");
        isGranted_ = granted;
        emit isGrantedChanged(granted);
    }
    emit stateChanged();
}
