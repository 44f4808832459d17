#include "correction/UndoRun.h"

#include "capture/KeyChord.h"
#include "correction/CorrectionLog.h"
#include "correction/RunEnvironment.h"
#include "correction/RunSession.h"
#include "platform/AccessibilityBridge.h"
#include "platform/AccessibleElement.h"
#include "platform/ModifierFlags.h"
#include "platform/Workspace.h"

namespace {
constexpr quint16 backspaceKey = 51;
const QString refusedTitle = QStringLiteral("↩️ Nothing undone");
} // namespace

UndoRun::UndoRun(RunEnvironment& environment, Replacement replacement, QObject* parent)
    : EngineRun(environment, QStringLiteral("Undo"), parent), replacement_(std::move(replacement))
{
}

void UndoRun::start()
{
    const RunEnvironment::AppContext context = env_.currentAppContext();
    const bool sameField = context.bundleIdentifier == replacement_.applicationId &&
                           (!context.elementIdentifier || !replacement_.elementIdentifier ||
                            context.elementIdentifier == replacement_.elementIdentifier);
    if (!sameField) {
        refuse(QStringLiteral("The text was replaced in another field. Click right after the "
                              "replaced text there, then undo again."));
        return;
    }
    const std::optional<RunningApplication> application = env_.workspace.frontmostApplication();
    if (!application) {
        refuse(QStringLiteral("Quillfen cannot tell which window has the focus."));
        return;
    }
    keys_.bindTo(application);
    keys_.whenReadyToType(guarded([this, application] {
        const std::unique_ptr<AccessibleElement> element =
            env_.accessibility.focusedElement(*application);
        const std::optional<bool> found =
            element ? element->selectBeforeCaret(replacement_.pasted) : std::nullopt;
        if (found) {
            if (!*found) {
                refuse(QStringLiteral("The text before the insertion point is no longer the "
                                      "text Quillfen put there, so it was left as it is."));
                return;
            }
            qCInfo(lcCorrection).noquote() << "↩️ The pasted text is selected (accessibility)";
            selectionMade_ = true;
            putOriginalBack();
            return;
        }
        // The field does not offer its text: select as many characters back and compare a copy.
        const qsizetype characters = replacement_.pasted.toStdU32String().size();
        if (characters > maxKeySelection) {
            refuse(QStringLiteral("The replaced text is too long to be selected key by key in "
                                  "this application."));
            return;
        }
        for (qsizetype i = 0; i < characters; ++i) {
            if (!keys_.postKeyPress(VirtualKeys::leftArrow, ModifierFlags::shift)) {
                selectionMade_ = i > 0;
                refuse(QStringLiteral("The keys to select the text could not be sent."));
                return;
            }
        }
        selectionMade_ = true;
        selectedByKeys();
    }));
}

void UndoRun::selectedByKeys()
{
    clipboard_.copy(
        KeyChord::copy(), guarded([this](ClipboardTransaction::CopyResult copied) {
            if (copied.text != replacement_.pasted) {
                refuse(QStringLiteral("The text before the insertion point is no longer the text "
                                      "Quillfen put there, so it was left as it is."));
                return;
            }
            putOriginalBack();
        }));
}

void UndoRun::putOriginalBack()
{
    if (replacement_.original.isEmpty()) {
        // Inserted text (a dictation): taken out again.
        if (!keys_.postKeyPress(backspaceKey, 0)) {
            refuse(QStringLiteral("The key to remove the text could not be sent."));
            return;
        }
        selectionMade_ = false;
        env_.session.showNotification(QStringLiteral("↩️ Undone"),
                                      QStringLiteral("The inserted text was removed."));
        emit undone();
        end();
        return;
    }
    clipboard_.paste(
        replacement_.original, KeyChord::paste(),
        guarded([this](ClipboardTransaction::PasteOutcome outcome) {
            if (outcome != ClipboardTransaction::PasteOutcome::served) {
                refuse(QStringLiteral("The application did not take the original text."));
                return;
            }
            selectionMade_ = false;
            qCInfo(lcCorrection).noquote() << "↩️ The replaced text is back";
            env_.session.showNotification(QStringLiteral("↩️ Undone"),
                                          QStringLiteral("The original text is back."));
            emit undone();
            end();
        }));
}

void UndoRun::refuse(const QString& why)
{
    qCWarning(lcCorrection).noquote() << "↩️ Not undone:" << why;
    collapseSelection();
    if (replacement_.original.isEmpty()) {
        fail(refusedTitle, why);
        return;
    }
    clipboard_.leaveText(replacement_.original);
    fail(refusedTitle, why + QStringLiteral(" The original text is on the clipboard."));
}

void UndoRun::collapseSelection()
{
    if (!selectionMade_)
        return;
    selectionMade_ = false;
    // Right collapses a selection at its end: where the insertion point was.
    keys_.postKeyPress(VirtualKeys::rightArrow, 0);
}
