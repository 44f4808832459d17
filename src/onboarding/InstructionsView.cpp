#include "onboarding/InstructionsView.h"

#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

InstructionsView::InstructionsView(const QString& accessibleName, const QStringList& steps,
                                   QWidget* parent)
    : QWidget(parent), steps_(steps)
{
    setAccessibleName(accessibleName);
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("instructions"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(12, 10, 12, 10);
    layout_->setSpacing(6);

    heading_ = new QLabel(QStringLiteral("ℹ️ Follow these steps:"), this);
    heading_->setFont(themeSystemFont(12, QFont::DemiBold));
    heading_->setAccessibleName(QStringLiteral("Follow these steps:"));
    layout_->addWidget(heading_);

    for (qsizetype i = 0; i < steps.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* number = new QLabel(QString::number(i + 1), this);
        number->setFixedSize(20, 20);
        number->setAlignment(Qt::AlignCenter);
        number->setFont(themeSystemFont(10, QFont::Bold));
        number->setAccessibleName(QStringLiteral("Step %1").arg(i + 1));
        auto* text = new QLabel(steps.at(i), this);
        text->setWordWrap(true);
        text->setFont(themeSystemFont(11, QFont::Normal));
        text->setAccessibleName(steps.at(i));
        row->addWidget(number, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        layout_->addLayout(row);
        numbers_.append(number);
        rows_.append(text);
    }
}

void InstructionsView::addFooter(QWidget* widget)
{
    widget->setParent(this);
    layout_->addWidget(widget, 0, Qt::AlignLeft);
}

void InstructionsView::setColors(const QColor& plate, const QColor& text, const QColor& secondary,
                                 const QColor& accent, const QColor& accentText)
{
    setStyleSheet(QStringLiteral("#instructions { background: %1; border-radius: 10px; }")
                      .arg(plate.name(QColor::HexArgb)));
    heading_->setStyleSheet(QStringLiteral("color: %1;").arg(text.name(QColor::HexArgb)));
    for (QLabel* row : rows_)
        row->setStyleSheet(QStringLiteral("color: %1;").arg(secondary.name(QColor::HexArgb)));
    for (QLabel* number : numbers_)
        number->setStyleSheet(
            QStringLiteral("background: %1; color: %2; border-radius: 10px;")
                .arg(accent.name(QColor::HexArgb), accentText.name(QColor::HexArgb)));
}
