#include "settings/SettingsView.h"

#include "settings/AISettingsView.h"
#include "settings/AboutSettingsView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/HotkeysSettingsView.h"
#include "settings/SettingsStyle.h"
#include "settings/SettingsTabBar.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeySequence>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
const QList<SettingsTabBar::Item> tabItems{
    {QStringLiteral("General"), QStringLiteral("⚙")},
    {QStringLiteral("Hotkeys"), QStringLiteral("⌨")},
    {QStringLiteral("AI"), QStringLiteral("✦")},
    {QStringLiteral("About"), QString::fromLatin1(SettingsTabBar::infoGlyph)},
};
} // namespace

SettingsView::SettingsView(const SettingsDependencies& dependencies, const QString& feedbackURL,
                           QWidget* parent)
    : QWidget(parent), root_(new QWidget(this)), tabBar_(new SettingsTabBar(tabItems, root_)),
      divider_(new QFrame(root_)), pages_(new QStackedWidget(root_)),
      general_(new GeneralSettingsView(*dependencies.preferences, *dependencies.appearance,
                                       *dependencies.launchAtLogin, *dependencies.microphones,
                                       dependencies.history)),
      hotkeys_(new HotkeysSettingsView(*dependencies.preferences, *dependencies.hotkeys,
                                       dependencies.bindings)),
      ai_(new AISettingsView(*dependencies.preferences, dependencies.credentials,
                             *dependencies.keys)),
      about_(new AboutSettingsView(dependencies.workspace, feedbackURL))
{
    setAccessibleName(QStringLiteral("Settings"));
    setMinimumSize(SettingsStyle::points(this, minimumContentSize));
    // The theme's palette goes on this inner widget: the view itself keeps the application's,
    // so that it hears when that one changes.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(root_);
    auto* column = new QVBoxLayout(root_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(tabBar_);
    divider_->setFrameShape(QFrame::NoFrame);
    divider_->setFixedHeight(1);
    divider_->setAutoFillBackground(true);
    column->addWidget(divider_);
    pages_->addWidget(general_);
    pages_->addWidget(hotkeys_);
    pages_->addWidget(ai_);
    pages_->addWidget(about_);
    column->addWidget(pages_, 1);
    connect(tabBar_, &SettingsTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
    const auto step = [this](int by) {
        const int count = tabBar_->count();
        tabBar_->setCurrentIndex((tabBar_->currentIndex() + by + count) % count);
    };
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [step] { step(1); });
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                     QKeySequence(Qt::CTRL | Qt::Key_PageUp)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [step] { step(-1); });
    applyTheme();
}

SettingsView::~SettingsView() = default;

SettingsView::Tab SettingsView::currentTab() const
{
    return Tab(pages_->currentIndex());
}

void SettingsView::setCurrentTab(Tab tab)
{
    tabBar_->setCurrentIndex(int(tab));
}

QString SettingsView::label(Tab tab)
{
    return tabItems.value(int(tab)).label;
}

void SettingsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The application palette follows the light or dark appearance; so does the theme.
    if ((event->type() == QEvent::PaletteChange ||
         event->type() == QEvent::ApplicationPaletteChange) &&
        !applyingTheme_)
        applyTheme();
}

void SettingsView::applyTheme()
{
    applyingTheme_ = true;
    dark_ = Theme::isDarkAppearance();
    const Theme theme = Theme::forAppearance(dark_);

    QPalette colors = QApplication::palette();
    colors.setColor(QPalette::Window, theme.background());
    colors.setColor(QPalette::WindowText, theme.primaryText());
    colors.setColor(QPalette::Base, theme.background());
    colors.setColor(QPalette::AlternateBase, theme.cardBackground());
    colors.setColor(QPalette::Text, theme.primaryText());
    colors.setColor(QPalette::Button, theme.background());
    colors.setColor(QPalette::ButtonText, theme.primaryText());
    colors.setColor(QPalette::Highlight, theme.accent());
    colors.setColor(QPalette::HighlightedText, theme.accentText());
    colors.setColor(QPalette::PlaceholderText, theme.secondaryText());
    root_->setPalette(colors);
    root_->setAutoFillBackground(true);

    QPalette line = divider_->palette();
    QColor lineColor = theme.secondaryText();
    lineColor.setAlphaF(0.25f);
    line.setColor(QPalette::Window, lineColor);
    divider_->setPalette(line);

    tabBar_->applyTheme(theme);
    general_->applyTheme(theme);
    hotkeys_->applyTheme(theme);
    ai_->applyTheme(theme);
    about_->applyTheme(theme);
    applyingTheme_ = false;
}
