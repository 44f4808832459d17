#include "onboarding/CompletionStep.h"

#include "onboarding/ConfettiView.h"
#include "onboarding/OnboardingButton.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

CompletionStep::CompletionStep(Scheduler scheduler, QWidget* parent)
    : OnboardingStep(parent), scheduler_(std::move(scheduler)),
      checklistStates_(featureCount, false)
{
    setAccessibleName(QStringLiteral("You're all set"));
    symbol_ = new QLabel(QStringLiteral("🏅"), this);
    symbol_->setFont(themeSystemFont(40, QFont::Normal));
    symbol_->setAlignment(Qt::AlignCenter);
    symbol_->setAccessibleName(QStringLiteral("Done"));
    title_ = new QLabel(QStringLiteral("🎉 You're all set!"), this);
    title_->setFont(themeSystemFont(22, QFont::Bold));
    title_->setAlignment(Qt::AlignCenter);
    title_->setAccessibleName(title_->text());
    learned_ = new QLabel(QStringLiteral("Here's what you've learned:"), this);
    learned_->setFont(themeSystemFont(13, QFont::Normal));
    learned_->setAlignment(Qt::AlignCenter);
    learned_->setAccessibleName(learned_->text());

    auto* list = new QVBoxLayout;
    list->setSpacing(10);
    const QStringList features{QStringLiteral("Accessibility & Microphone permissions granted"),
                               QStringLiteral("Text correction with Alt + S"),
                               QStringLiteral("Command palette with Alt + J"),
                               QStringLiteral("Voice dictation with Ctrl + Alt + Space (hold)")};
    for (const QString& feature : features) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* check = new QLabel(QStringLiteral("✔"), this);
        check->setFixedSize(22, 22);
        check->setAlignment(Qt::AlignCenter);
        check->setFont(themeSystemFont(11, QFont::Bold));
        auto* label = new QLabel(feature, this);
        label->setFont(themeSystemFont(13, QFont::Normal));
        label->setAccessibleName(feature);
        label->setWordWrap(true);
        row->addWidget(check);
        row->addWidget(label, 1);
        list->addLayout(row);
        checks_.append(check);
        features_.append(label);
    }
    auto* listBox = new QWidget(this);
    listBox->setLayout(list);
    listBox->setMaximumWidth(400);

    dontShowAgain_ = new QCheckBox(QStringLiteral("Don't show this onboarding again"), this);
    dontShowAgain_->setAccessibleName(dontShowAgain_->text());
    dontShowAgain_->setChecked(true);
    getStarted_ = new OnboardingButton(QStringLiteral("Get Started  →"), this);
    getStarted_->setAccessibleName(QStringLiteral("Get Started"));
    connect(getStarted_, &QPushButton::clicked, this, &CompletionStep::finish);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);
    layout->addWidget(symbol_);
    layout->addWidget(title_);
    layout->addWidget(learned_);
    layout->addWidget(listBox, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    layout->addWidget(dontShowAgain_, 0, Qt::AlignHCenter);
    layout->addWidget(getStarted_, 0, Qt::AlignHCenter);

    confetti_ = new ConfettiView(scheduler_, this);

    for (int i = 0; i < featureCount; ++i)
        updateRow(i);
}

void CompletionStep::resizeEvent(QResizeEvent* event)
{
    OnboardingStep::resizeEvent(event);
    confetti_->setGeometry(rect());
}

void CompletionStep::stepHidden()
{
    confetti_->stop();
}

void CompletionStep::stepShown()
{
    confetti_->play();
    const quint64 generation = ++generation_;
    for (int i = 0; i < featureCount; ++i) {
        checklistStates_[i] = false;
        updateRow(i);
        scheduler_(500 + 350 * i, [this, generation, i] {
            if (generation != generation_)
                return;
            checklistStates_[i] = true;
            updateRow(i);
        });
    }
}

void CompletionStep::updateRow(int feature)
{
    const bool done = checklistStates_.value(feature);
    QLabel* check = checks_.at(feature);
    check->setAccessibleName(done ? QStringLiteral("Done") : QStringLiteral("Not yet"));
    if (!theme_)
        return;
    const QColor green(0x34, 0xC7, 0x59);
    QColor dim = theme_->secondaryText();
    dim.setAlphaF(0.25f);
    check->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border-radius: 11px;")
            .arg((done ? green : dim).name(QColor::HexArgb),
                 (done ? QColor(Qt::white) : theme_->cardBackground()).name(QColor::HexArgb)));
    features_.at(feature)->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg((done ? theme_->primaryText() : theme_->secondaryText()).name(QColor::HexArgb)));
}

void CompletionStep::applyTheme(const Theme& theme)
{
    theme_ = theme;
    const auto color = [](const QColor& c) {
        return QStringLiteral("color: %1;").arg(c.name(QColor::HexArgb));
    };
    title_->setStyleSheet(color(theme.primaryText()));
    learned_->setStyleSheet(color(theme.secondaryText()));
    dontShowAgain_->setStyleSheet(color(theme.primaryText()));
    getStarted_->setButtonStyle({theme.accent(), theme.accentText(), std::nullopt, 16, 40});
    for (int i = 0; i < featureCount; ++i)
        updateRow(i);
}
