#include "onboarding/PermissionCard.h"

#include "onboarding/OnboardingButton.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

PermissionCard::PermissionCard(const QString& icon, const QString& title,
                               const QString& description, QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(title);
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("permissionCard"));

    icon_ = new QLabel(icon, this);
    icon_->setFont(themeSystemFont(22, QFont::Normal));
    icon_->setAccessibleName(QStringLiteral("%1 icon").arg(title));
    title_ = new QLabel(title, this);
    title_->setFont(themeSystemFont(14, QFont::DemiBold));
    title_->setAccessibleName(title);
    title_->setWordWrap(true);
    description_ = new QLabel(description, this);
    description_->setWordWrap(true);
    description_->setFont(themeSystemFont(11, QFont::Normal));
    description_->setAccessibleName(QStringLiteral("%1 details").arg(title));
    note_ = new QLabel(this);
    note_->setWordWrap(true);
    note_->setFont(themeSystemFont(11, QFont::DemiBold));
    note_->setAccessibleName(QStringLiteral("%1 status").arg(title));
    note_->hide();
    button_ = new OnboardingButton(QString(), this);
    connect(button_, &QPushButton::clicked, this, &PermissionCard::buttonTapped);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(icon_, 0, Qt::AlignTop);
    header->addWidget(title_, 1, Qt::AlignVCenter);

    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(8);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    layout->addLayout(header);
    layout->addWidget(description_);
    layout->addWidget(note_);
    layout->addLayout(content_);
    layout->addWidget(button_, 0, Qt::AlignLeft);
}

void PermissionCard::setButtonTitle(const QString& title)
{
    button_->setText(title);
    button_->setAccessibleName(title);
    button_->updateGeometry();
}

void PermissionCard::setGranted(bool granted)
{
    granted_ = granted;
    restyleButton();
}

void PermissionCard::setNote(const QString& note)
{
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
}

QString PermissionCard::note() const
{
    return note_->isVisible() ? note_->text() : QString();
}

void PermissionCard::addContent(QWidget* widget)
{
    widget->setParent(this);
    content_->addWidget(widget);
}

void PermissionCard::applyTheme(const Theme& theme)
{
    setStyleSheet(QStringLiteral("#permissionCard { background: %1; border-radius: %2px; }")
                      .arg(theme.cardBackground().name(QColor::HexArgb))
                      .arg(theme.cornerRadius()));
    title_->setStyleSheet(
        QStringLiteral("color: %1;").arg(theme.primaryText().name(QColor::HexArgb)));
    description_->setStyleSheet(
        QStringLiteral("color: %1;").arg(theme.secondaryText().name(QColor::HexArgb)));
    note_->setStyleSheet(
        QStringLiteral("color: %1;").arg(theme.primaryText().name(QColor::HexArgb)));
    accent_ = theme.accent();
    accentText_ = theme.accentText();
    restyleButton();
}

void PermissionCard::restyleButton()
{
    OnboardingButton::Style style;
    if (granted_) {
        style.background = QColor(0x34, 0xC7, 0x59);
        style.foreground = Qt::white;
    } else {
        style.background = accent_;
        style.foreground = accentText_;
    }
    style.cornerRadius = 12;
    style.height = 34;
    button_->setButtonStyle(style);
}
