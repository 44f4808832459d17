#include "settings/SettingsWindowController.h"

#include "BuildConfig.h"
#include "ai/APIKeyProvider.h"
#include "autostart/LaunchAtLoginManager.h"
#include "core/Preferences.h"
#include "dictation/MicrophoneInputSourceManager.h"
#include "hotkeys/GlobalHotkeyManager.h"
#include "settings/SettingsStyle.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowLog.h"
#include "ui/AppearanceManager.h"
#include "ui/WindowPlacement.h"

SettingsWindowController::SettingsWindowController(const SettingsDependencies& dependencies,
                                                   QString feedbackURL, QObject* parent)
    : QObject(parent), dependencies_(dependencies), feedbackURL_(std::move(feedbackURL))
{
}

SettingsWindowController::~SettingsWindowController() = default;

bool SettingsWindowController::isWindowVisible() const
{
    return window_ && window_->isVisible();
}

void SettingsWindowController::show()
{
    const bool firstShow = !window_;
    if (firstShow) {
        window_ = std::make_unique<SettingsView>(dependencies_, feedbackURL_);
        window_->setWindowFlag(Qt::Window);
        window_->setWindowTitle(QStringLiteral("Settings"));
        window_->resize(SettingsStyle::points(
            window_.get(), contentSize.expandedTo(SettingsView::minimumContentSize)));
        // Centred on the screen under the pointer, once.
        WindowPlacement::centre(*window_, WindowPlacement::screenUnderPointer());
        qCInfo(lcSettingsWindow) << "ℹ️ Settings window created";
    }
    WindowPlacement::bringToFront(*window_);
}

void SettingsWindowController::show(SettingsView::Tab tab)
{
    show();
    window_->setCurrentTab(tab);
}
