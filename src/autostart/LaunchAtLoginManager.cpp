#include "autostart/LaunchAtLoginManager.h"

#include "autostart/AutostartLog.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/LoginItems.h"
#include "platform/Notifier.h"

namespace {

const QString launchKey = QString::fromLatin1(PreferenceKeys::launchAtLogin);
} // namespace

LaunchAtLoginManager::LaunchAtLoginManager(Preferences& preferences, LoginItems& loginItems,
                                           Notifier* notifier)
    : preferences_(preferences), loginItems_(loginItems), notifier_(notifier)
{
}

void LaunchAtLoginManager::readDesktopChoice()
{
    const bool registered = loginItems_.isRegistered();
    // Only a difference is written: the preferences file is not rewritten at every start.
    if (preferences_.optionalBool(launchKey) != registered)
        preferences_.setBool(launchKey, registered);
}

bool LaunchAtLoginManager::setEnabled(bool enabled)
{
    QString error;
    const bool done = loginItems_.setRegistered(enabled, &error);
    readDesktopChoice();
    if (done)
        return true;

    qCWarning(lcAutostart).noquote()
        << QStringLiteral("❌ Failed to update launch-at-login status: ") + error;
    if (notifier_) {
        notifier_->notify(
            QStringLiteral("Launch at login could not be changed"),
            QStringLiteral("The desktop's startup entry could not be changed (%1), so Quillfen %2 "
                           "at login as before.")
                .arg(error, loginItems_.isRegistered() ? QStringLiteral("still starts")
                                                       : QStringLiteral("does not start")));
    }
    return false;
}

bool LaunchAtLoginManager::isEnabled() const
{
    return loginItems_.isRegistered();
}
