#include "settings/LaunchAtLoginManager.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/LoginItems.h"
#include "platform/PlatformServices.h"
#include "settings/SettingsLog.h"

namespace {
// A process without a login-item service: every registration is refused.
class UnavailableLoginItems final : public LoginItems {
public:
    bool setRegistered(bool, QString* error) override
    {
        if (error)
            *error = QStringLiteral("no login-item service in this session");
        return false;
    }
    bool isRegistered() const override { return false; }
};
} // namespace

LaunchAtLoginManager& LaunchAtLoginManager::shared()
{
    static LaunchAtLoginManager* instance = [] {
        LoginItems* loginItems = PlatformServices::process().loginItems;
        if (!loginItems)
            loginItems = new UnavailableLoginItems;
        return new LaunchAtLoginManager(Preferences::shared(), *loginItems);
    }();
    return *instance;
}

LaunchAtLoginManager::LaunchAtLoginManager(Preferences& preferences, LoginItems& loginItems)
    : preferences_(preferences), loginItems_(loginItems)
{
}

void LaunchAtLoginManager::setEnabled(bool enabled)
{
    QString error;
    if (!loginItems_.setRegistered(enabled, &error))
        qCWarning(lcSettings).noquote()
            << QStringLiteral("❌ Failed to update launch-at-login status: ") + error;
    // The request is recorded also when it was refused: the next launch tries again.
    preferences_.setBool(QString::fromLatin1(PreferenceKeys::launchAtLogin), enabled);
}

bool LaunchAtLoginManager::isEnabled() const
{
    return loginItems_.isRegistered();
}
