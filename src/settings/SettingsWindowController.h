#pragma once

#include "settings/SettingsDependencies.h"
#include "settings/SettingsView.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

// Owns the settings window: made on the first show(), then kept for the life of the process.
// Closing the window hides it; the next show() brings back the same window with the tab last
// chosen.
class SettingsWindowController final : public QObject {
    Q_OBJECT

public:
    // In points (see SettingsStyle::points); never below the view's minimum.
    static constexpr QSize contentSize{420, 400};

    // feedbackURL: the web form "Send Feedback" opens (empty: none).
    SettingsWindowController(const SettingsDependencies& dependencies, QString feedbackURL,
                             QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // Shows the window (making it on first use), raises it and gives it the keyboard.
    void show();
    // The same, on the page of `tab`.
    void show(SettingsView::Tab tab);
    bool isWindowVisible() const;
    // The window; null before the first show().
    SettingsView* window() const { return window_.get(); }

private:
    SettingsDependencies dependencies_;
    QString feedbackURL_;
    std::unique_ptr<SettingsView> window_;
};
