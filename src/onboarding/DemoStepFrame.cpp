#include "onboarding/DemoStepFrame.h"

#include "onboarding/OnboardingButton.h"
#include "onboarding/ShortcutDisplay.h"
#include "ui/StyleColor.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
QString colorCss(const QColor& color)
{
    return QStringLiteral("color: %1;").arg(StyleColor::css(color));
}
} // namespace

DemoStepFrame::DemoStepFrame(const QString& title, const QString& successText, Scheduler scheduler,
                             QWidget* parent)
    : OnboardingStep(parent), scheduler_(std::move(scheduler))
{
    setAccessibleName(title);
    title_ = new QLabel(title, this);
    title_->setFont(themeSystemFont(20, QFont::Bold));
    title_->setAlignment(Qt::AlignCenter);
    title_->setAccessibleName(title);
    title_->setWordWrap(true);

    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(8);

    success_ = new QLabel(QStringLiteral("✅ ") + successText, this);
    success_->setFont(themeSystemFont(14, QFont::DemiBold));
    success_->setAlignment(Qt::AlignCenter);
    success_->setAccessibleName(successText);
    success_->setWordWrap(true);
    success_->hide();

    back_ = new OnboardingButton(QStringLiteral("←  Back"), this);
    back_->setAccessibleName(QStringLiteral("Back"));
    next_ = new OnboardingButton(QStringLiteral("Next  →"), this);
    next_->setAccessibleName(QStringLiteral("Next"));
    next_->setEnabled(false);
    connect(back_, &QPushButton::clicked, this, &DemoStepFrame::back);
    connect(next_, &QPushButton::clicked, this, [this] {
        if (showSuccess_ || nextAlways_)
            emit next();
    });

    buttons_ = new QHBoxLayout;
    buttons_->addWidget(back_);
    buttons_->addStretch(1);
    buttons_->addWidget(next_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);
    layout->addWidget(title_);
    layout->addLayout(body_);
    layout->addWidget(success_);
    layout->addStretch(1);
    layout->addLayout(buttons_);
}

void DemoStepFrame::addSkipButton()
{
    if (skip_)
        return;
    skip_ = new OnboardingButton(QStringLiteral("Skip"), this);
    skip_->setAccessibleName(QStringLiteral("Skip"));
    connect(skip_, &QPushButton::clicked, this, &DemoStepFrame::next);
    buttons_->insertWidget(buttons_->indexOf(next_), skip_);
    if (theme_)
        applyTheme(*theme_);
}

void DemoStepFrame::addSubtitle(const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(themeSystemFont(12, QFont::Normal));
    label->setAccessibleName(text);
    body_->addWidget(label);
    notes_.append(label);
}

void DemoStepFrame::addInstruction(const QString& before, const QString& shortcut,
                                   const QString& after)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto addText = [&](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setFont(themeSystemFont(12, QFont::Normal));
        label->setAccessibleName(text);
        label->setWordWrap(shortcut.isEmpty());
        row->addWidget(label, shortcut.isEmpty() ? 1 : 0);
        texts_.append(label);
    };
    addText(before);
    if (!shortcut.isEmpty()) {
        auto* badge = new ShortcutDisplay(shortcut, this);
        row->addWidget(badge);
        badges_.append(badge);
        if (!after.isEmpty())
            addText(after);
        row->addStretch(1);
    }
    body_->addLayout(row);
}

void DemoStepFrame::addNote(const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    label->setFont(themeSystemFont(11, QFont::Normal));
    label->setAccessibleName(text);
    body_->addWidget(label);
    notes_.append(label);
}

void DemoStepFrame::setDemoArea(QWidget* area)
{
    area->setParent(this);
    body_->addSpacing(4);
    body_->addWidget(area);
}

void DemoStepFrame::setShowSuccess(bool show)
{
    showSuccess_ = show;
    success_->setVisible(show);
    next_->setEnabled(show || nextAlways_);
}

void DemoStepFrame::enableNextAlways()
{
    nextAlways_ = true;
    next_->setEnabled(true);
}

void DemoStepFrame::later(int delayMs, std::function<void()> task)
{
    const quint64 generation = generation_;
    scheduler_(delayMs, [this, generation, task = std::move(task)] {
        if (generation == generation_)
            task();
    });
}

void DemoStepFrame::applyTheme(const Theme& theme)
{
    theme_ = theme;
    title_->setStyleSheet(colorCss(theme.primaryText()));
    for (QLabel* label : texts_)
        label->setStyleSheet(colorCss(theme.primaryText()));
    for (QLabel* label : notes_)
        label->setStyleSheet(colorCss(theme.secondaryText()));
    for (ShortcutDisplay* badge : badges_)
        badge->setColors(theme.cardBackground(), theme.primaryText());
    success_->setStyleSheet(colorCss(QColor(0x34, 0xC7, 0x59)));
    back_->setButtonStyle(
        {theme.cardBackground(), theme.primaryText(), theme.secondaryText(), 16, 40});
    next_->setButtonStyle({theme.accent(), theme.accentText(), std::nullopt, 16, 40});
    if (skip_)
        skip_->setButtonStyle(back_->buttonStyle());
    themeChanged();
}
