#include "onboarding/CommandPaletteDemo.h"

#include "onboarding/CommandPalettePreview.h"
#include "onboarding/OnboardingLog.h"
#include "ui/Theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

CommandPaletteDemo::CommandPaletteDemo(Scheduler scheduler, QWidget* parent)
    : DemoStepFrame(QStringLiteral("🎯 Discover the Command Palette"),
                    QStringLiteral("Great! You opened the Command Palette."), std::move(scheduler),
                    parent)
{
    addSubtitle(QStringLiteral("Transform any text with AI-powered commands!"));
    addInstruction(QStringLiteral("1. Select the text below"));
    addInstruction(QStringLiteral("2. Press "), QStringLiteral("Alt + J"));
    addInstruction(QStringLiteral("3. Choose from powerful AI commands and hit Enter to apply"));
    addInstruction(QStringLiteral(
        "4. If you type a command that won't match, that mean you're typing a custom prompt"));

    auto* area = new QWidget;
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    placeholder_ =
        new QLabel(QStringLiteral("Press Alt + J to open the Command Palette demo"), area);
    placeholder_->setAccessibleName(placeholder_->text());
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setMinimumHeight(170);
    placeholder_->setFont(themeSystemFont(12, QFont::Normal));
    placeholder_->setObjectName(QStringLiteral("placeholder"));
    preview_ = new CommandPalettePreview(area);
    preview_->hide();
    layout->addWidget(placeholder_);
    layout->addWidget(preview_, 0, Qt::AlignHCenter);
    setDemoArea(area);
}

bool CommandPaletteDemo::handleRehearsalKey(QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress || event->key() != Qt::Key_J ||
        !(event->modifiers() & Qt::AltModifier))
        return false;
    if (!showDemoImage_) {
        qCInfo(lcOnboarding) << "🔥 Rehearsal: command palette";
        showDemoImage_ = true;
        placeholder_->hide();
        preview_->show();
        later(400, [this] { setShowSuccess(true); });
    }
    return true;
}

void CommandPaletteDemo::stepHidden()
{
    if (showDemoImage_ && !showsSuccess()) {
        cancelLater();
        setShowSuccess(true);
    }
}

void CommandPaletteDemo::themeChanged()
{
    const Theme& t = *theme();
    QColor dashed = t.secondaryText();
    dashed.setAlphaF(0.4f);
    placeholder_->setStyleSheet(QStringLiteral("#placeholder { color: %1; background: %2;"
                                               " border: 1px dashed %3; border-radius: 12px; }")
                                    .arg(t.secondaryText().name(QColor::HexArgb),
                                         t.cardBackground().name(QColor::HexArgb),
                                         dashed.name(QColor::HexArgb)));
    preview_->setColors(t.cardBackground(), t.primaryText(), t.secondaryText(), t.accent(),
                        t.accentText());
}
