#include "settings/SettingsCard.h"

#include "settings/SettingsStyle.h"
#include "ui/StyleColor.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

SettingsCard::SettingsCard(const QString& title, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), content_(new QVBoxLayout)
{
    setAccessibleName(title);
    title_->setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->addWidget(title_);
    column->addLayout(content_);
    content_->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QString SettingsCard::title() const
{
    return title_->text();
}

void SettingsCard::applyTheme(const Theme& theme)
{
    background_ = theme.cardBackground();
    cornerRadius_ = theme.cornerRadius();
    const int spacing = int(theme.spacing());
    layout()->setContentsMargins(spacing + 4, spacing + 4, spacing + 4, spacing + 4);
    layout()->setSpacing(spacing);
    content_->setSpacing(spacing);
    QFont font = theme.body();
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(StyleColor::css(theme.primaryText())));
    update();
}

void SettingsCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    painter.fillPath(path, background_);
}
