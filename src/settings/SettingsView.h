#pragma once

#include "settings/SettingsDependencies.h"

#include <QSize>
#include <QWidget>

class AISettingsView;
class AboutSettingsView;
class GeneralSettingsView;
class HotkeysSettingsView;
class QFrame;
class QStackedWidget;
class SettingsTabBar;

// The settings window's content: the tab bar, a divider and the page of the chosen tab. It
// restyles itself and its pages whenever the application palette changes (dark or light).
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    enum class Tab { general, hotkeys, ai, about };
    // In points (see SettingsStyle::points).
    static constexpr QSize minimumContentSize{480, 384};

    // feedbackURL: the web form "Send Feedback" opens (empty: none).
    SettingsView(const SettingsDependencies& dependencies, const QString& feedbackURL,
                 QWidget* parent = nullptr);
    ~SettingsView() override;

    Tab currentTab() const;
    void setCurrentTab(Tab tab);
    static QString label(Tab tab);

    SettingsTabBar* tabBar() const { return tabBar_; }
    GeneralSettingsView* generalPage() const { return general_; }
    HotkeysSettingsView* hotkeysPage() const { return hotkeys_; }
    AISettingsView* aiPage() const { return ai_; }
    AboutSettingsView* aboutPage() const { return about_; }
    // Whether the dark theme is in use.
    bool isDarkTheme() const { return dark_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTheme();

    QWidget* root_;
    SettingsTabBar* tabBar_;
    QFrame* divider_;
    QStackedWidget* pages_;
    GeneralSettingsView* general_;
    HotkeysSettingsView* hotkeys_;
    AISettingsView* ai_;
    AboutSettingsView* about_;
    bool dark_ = false;
    bool applyingTheme_ = false;
};
