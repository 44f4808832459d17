#include "settings/SettingsTabBar.h"

#include "settings/SettingsStyle.h"
#include "ui/StyleColor.h"
#include "ui/Theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QToolButton>

namespace {
constexpr int glyphSize = 20;

// The glyph drawn in one colour at the system font's 14 points, semibold.
QIcon glyphIcon(const QString& glyph, const QColor& color, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(glyphSize, glyphSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = themeSystemFont(14, QFont::DemiBold);
    if (glyph == QLatin1String(SettingsTabBar::infoGlyph)) {
        QPen pen(color, 1.6);
        painter.setPen(pen);
        painter.drawEllipse(QRectF(2.5, 2.5, glyphSize - 5, glyphSize - 5));
        font.setPixelSize(glyphSize / 2);
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.drawText(QRect(0, 0, glyphSize, glyphSize), Qt::AlignCenter, QStringLiteral("i"));
    } else {
        painter.setPen(color);
        painter.setFont(font);
        painter.drawText(QRect(0, 0, glyphSize, glyphSize), Qt::AlignCenter, glyph);
    }
    painter.end();
    return QIcon(pixmap);
}
} // namespace

SettingsTabBar::SettingsTabBar(const QList<Item>& items, QWidget* parent)
    : QWidget(parent), items_(items), group_(new QButtonGroup(this))
{
    setAccessibleName(QStringLiteral("Settings tabs"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(0);
    for (int index = 0; index < items_.size(); ++index) {
        auto* button = new QToolButton(this);
        button->setText(items_[index].label);
        button->setAccessibleName(items_[index].label);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(glyphSize, glyphSize));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Reached with Ctrl+Tab and Ctrl+Shift+Tab (see SettingsView), so the first tab does not
        // take the keyboard focus, and a focus mark beside the selected tab, when the window opens.
        button->setFocusPolicy(Qt::NoFocus);
        group_->addButton(button, index);
        buttons_.append(button);
        row->addWidget(button, 1);
    }
    group_->setExclusive(true);
    if (!buttons_.isEmpty())
        buttons_.first()->setChecked(true);
    // The state change, not the click: a screen reader's Toggle action selects a tab too.
    connect(group_, &QButtonGroup::idToggled, this, [this](int index, bool checked) {
        if (!checked || index == current_)
            return;
        current_ = index;
        restyle();
        emit currentChanged(index);
    });
}

int SettingsTabBar::count() const
{
    return buttons_.size();
}

QToolButton* SettingsTabBar::button(int index) const
{
    return buttons_.value(index);
}

void SettingsTabBar::setCurrentIndex(int index)
{
    if (index < 0 || index >= buttons_.size() || index == current_)
        return;
    current_ = index;
    buttons_[index]->setChecked(true);
    restyle();
    emit currentChanged(index);
}

void SettingsTabBar::applyTheme(const Theme& theme)
{
    background_ = theme.background();
    accent_ = theme.accent();
    secondary_ = theme.secondaryText();
    labelFont_ = theme.caption();
    labelFont_.setWeight(QFont::DemiBold);
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, background_);
    setPalette(colors);
    restyle();
}

void SettingsTabBar::restyle()
{
    using StyleColor::css;
    for (int index = 0; index < buttons_.size(); ++index) {
        QToolButton* button = buttons_[index];
        const QColor color = index == current_ ? accent_ : secondary_;
        button->setIcon(glyphIcon(items_[index].glyph, color, devicePixelRatioF()));
        button->setFont(labelFont_);
        // The item's column: 4 points between glyph and label, padded 6 by 8.
        button->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; background: transparent; border: none;"
                           " padding: 6px 8px; }"
                           " QToolButton:hover { background: %2; border-radius: 6px; }")
                .arg(css(color), css(StyleColor::withAlpha(secondary_, 0.12))));
    }
}
