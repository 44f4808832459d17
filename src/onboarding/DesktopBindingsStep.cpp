#include "onboarding/DesktopBindingsStep.h"

#include "ui/BindingLinesView.h"
#include "ui/Theme.h"

#include <QLabel>

DesktopBindingsStep::DesktopBindingsStep(DesktopBindingGuide guide, Scheduler scheduler,
                                         QWidget* parent)
    : DemoStepFrame(QStringLiteral("⌨️ Bind Quillfen's shortcuts in %1").arg(guide.desktopName),
                    QString(), std::move(scheduler), parent),
      guide_(std::move(guide))
{
    addSubtitle(QStringLiteral("On %1 shortcut keys are bound in the desktop's own configuration.")
                    .arg(guide_.desktopName));
    lines_ = new BindingLinesView;
    lines_->setCaption(QStringLiteral("1. Copy these lines"));
    lines_->captionLabel()->setFont(themeSystemFont(12, QFont::Normal));
    setDemoArea(lines_);
    addInstruction(QStringLiteral("2. Paste them at the end of %1").arg(guide_.configFile));
    addInstruction(QStringLiteral("3. ") + guide_.reloadHint);
    addNote(QStringLiteral("🎙️ Hold the dictation keys to dictate. Changed a shortcut later? "
                           "Settings → Hotkeys has the new lines."));
    enableNextAlways();
    if (guide_.lines)
        lines_->setLines(guide_.lines());
}

void DesktopBindingsStep::stepShown()
{
    if (guide_.lines)
        lines_->setLines(guide_.lines());
}

void DesktopBindingsStep::themeChanged()
{
    if (theme())
        lines_->applyTheme(*theme());
}
