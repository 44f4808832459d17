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
    if (guide_.runInTerminal) {
        lines_->setCaption(QStringLiteral("1. Copy this command"));
        addInstruction(QStringLiteral("2. Run it in a terminal: it adds the shortcuts to %1")
                           .arg(guide_.configFile));
    } else {
        addInstruction(QStringLiteral("2. Paste them at the end of %1").arg(guide_.configFile));
    }
    addInstruction(QStringLiteral("3. ") + guide_.reloadHint);
    addNote(
        guide_.dictationToggles
            ? QStringLiteral("🎙️ %1 reports only the press of these keys: press the dictation "
                             "keys once to start dictating and once more to stop. Changed a "
                             "shortcut later? Run the command again.")
                  .arg(guide_.desktopName)
            : QStringLiteral("🎙️ Hold the dictation keys to dictate. Changed a shortcut "
                             "later? Settings → Hotkeys has the new lines."));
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
