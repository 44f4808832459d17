#include "correction/PasteRun.h"

#include "capture/KeyChord.h"
#include "core/UserText.h"
#include "correction/CorrectionLog.h"
#include "correction/RunEnvironment.h"
#include "correction/RunSession.h"
#include "platform/Workspace.h"

PasteRun::PasteRun(RunEnvironment& environment, QString text, QObject* parent)
    : EngineRun(environment, QStringLiteral("Paste"), parent), text_(std::move(text))
{
}

void PasteRun::start()
{
    keys_.bindTo(env_.workspace.frontmostApplication());
    if (keys_.targetIsTerminal() && UserText::hasControlCharacters(text_)) {
        qCWarning(lcCorrection).noquote()
            << "🚫 The result holds a line break; not pasting it into a terminal";
        clipboard_.leaveText(text_);
        fail(QStringLiteral("❌ Not pasted into the terminal"),
             QStringLiteral("The result has a line break, which would run a command in the "
                            "terminal. It is on the clipboard: paste it with Ctrl+Shift+V if you "
                            "mean to."));
        return;
    }
    clipboard_.paste(text_, KeyChord::paste(),
                     guarded([this](ClipboardTransaction::PasteOutcome outcome) {
                         if (outcome != ClipboardTransaction::PasteOutcome::served) {
                             if (keys_.focusMoved()) {
                                 failFocusMoved(text_);
                                 return;
                             }
                             clipboard_.leaveText(text_);
                             fail(QStringLiteral("❌ Paste failed"),
                                  QStringLiteral("The application did not take the text. It is "
                                                 "on the clipboard: paste it with Ctrl+V"));
                             return;
                         }
                         qCInfo(lcCorrection).noquote() << "📋 Pasted the last result";
                         env_.session.showNotification(QStringLiteral("📋 Pasted"),
                                                       QStringLiteral("The last result is in."));
                         end();
                     }));
}
