#include "permissions/AccessibilityPermissionWatcher.h"

#include "permissions/PermissionsLog.h"
#include "platform/Notifier.h"

#include <QStringList>

AccessibilityPermissionWatcher::AccessibilityPermissionWatcher(AccessibilityStatus& status,
                                                               Notifier& notifier, QObject* parent)
    : QObject(parent), status_(status), notifier_(notifier)
{
}

void AccessibilityPermissionWatcher::start()
{
    if (started_)
        return;
    started_ = true;
    connect(&status_, &AccessibilityStatus::changed, this,
            &AccessibilityPermissionWatcher::statusChanged);
    if (status_.isKnown())
        statusChanged();
    status_.refresh();
}

void AccessibilityPermissionWatcher::statusChanged()
{
    if (!status_.isKnown())
        return;
    const bool trusted = status_.parts().trusted();
    if (lastTrusted_ == trusted)
        return;
    const bool arrived = lastTrusted_ == false && trusted;
    lastTrusted_ = trusted;
    qCInfo(lcPermissions).noquote()
        << (trusted ? "✅" : "⚠️")
        << "Accessibility permission changed:" << (trusted ? "true" : "false") << "-" << reason();
    if (arrived && !notified_) {
        notified_ = true;
        notifier_.notify(QString::fromUtf8(grantedTitle), QString::fromUtf8(grantedMessage));
    }
    emit trustedChanged(trusted);
}

QString AccessibilityPermissionWatcher::reasonText(const AccessibilityStatus& status)
{
    if (!status.isKnown())
        return QStringLiteral("The accessibility state has not been read yet.");
    const AccessibilityStatus::Parts parts = status.parts();
    if (parts.trusted())
        return QStringLiteral("Quillfen can read and replace text in other applications.");
    QStringList missing;
    if (!parts.inputSynthesis)
        missing << QStringLiteral("The X server has no XTEST extension, so Quillfen cannot "
                                  "type into other applications.");
    if (!parts.busAvailable)
        missing << QStringLiteral("The desktop's accessibility bus does not answer (is "
                                  "at-spi2-core installed?).");
    else if (!parts.enabled)
        missing << QStringLiteral("The desktop's accessibility support is switched off.");
    return missing.join(u' ');
}
