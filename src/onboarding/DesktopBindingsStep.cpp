#include "onboarding/DesktopBindingsStep.h"

#include "ui/BindingLinesView.h"
#include "ui/Theme.h"

DesktopBindingsStep::DesktopBindingsStep(DesktopBindingGuide guide, Scheduler scheduler,
                                         QWidget* parent)
    : DemoStepFrame(QStringLiteral("⌨️ Bind Quillfen's shortcuts in %1").arg(guide.desktopName),
                    QString(), std::move(scheduler), parent),
      guide_(std::move(guide))
{
    addSubtitle(QStringLiteral("On %1 the desktop keeps shortcut keys to itself: it runs Quillfen "
                               "when you press them, once they are in its configuration.")
                    .arg(guide_.desktopName));
    addInstruction(QStringLiteral("1. Copy these lines"));
    lines_ = new BindingLinesView;
    setDemoArea(lines_);
    addInstruction(QStringLiteral("2. Paste them at the end of %1").arg(guide_.configFile));
    addInstruction(QStringLiteral("3. ") + guide_.reloadHint);
    addNote(QStringLiteral("🎙️ Hold the dictation keys to dictate: what you say is typed when "
                           "you let go."));
    addNote(QStringLiteral("💡 Changed a shortcut in Settings → Hotkeys? Copy the new lines "
                           "from there."));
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
