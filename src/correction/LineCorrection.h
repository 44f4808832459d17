#pragma once

#include "capture/ClipboardTransaction.h"
#include "correction/CorrectionCacheEntry.h"
#include "correction/EngineRun.h"
#include "platform/RunningApplication.h"

#include <QObject>
#include <QString>

#include <optional>

class RunEnvironment;

// One correction of the current line: the text from the line start to the insertion point is
// answered from the cache or the AI, then selected with Shift+Home and replaced by a paste (one
// undo step in every editor). Where the focused element tells the line through its accessible
// text, that is where it is read: nothing is selected and the clipboard is not touched before
// the answer is pasted. Elsewhere (terminals, applications without an editable text interface)
// the line is selected and copied at the start. Each wait is a step of its own; the user's
// clipboard is held by the run's clipboard transaction whenever the run uses it.
class LineCorrection final : public EngineRun {
    Q_OBJECT

public:
    explicit LineCorrection(RunEnvironment& environment, QObject* parent = nullptr);

    void start() override;

protected:
    // A run that selected the line and did not paste collapses the selection.
    void ending() override;

private:
    // Reads the line through accessibility and goes on with it; false when it cannot be read.
    bool readLine();
    void selectLine();
    void copied(const ClipboardTransaction::CopyResult& copy);
    void captured(const QString& originalText);
    void answered(const QString& originalText, std::optional<QString> answer);
    void useCachedCorrection(const QString& originalText, const CorrectionCacheEntry& entry);
    void performTextReplacement(const QString& originalText, const QString& correctedText);
    void pasteCorrection(const QString& originalText, const QString& correctedText);
    // The line read through accessibility is selected now and the correction pasted over it,
    // when it is still the line that was read.
    void selectReadLineAndPaste(const QString& originalText, const QString& correctedText);
    void paste(const QString& originalText, const QString& correctedText);
    void pasted(const QString& originalText, const QString& correctedText,
                ClipboardTransaction::PasteOutcome outcome);

    std::optional<RunningApplication> runWindow_;
    // The line as read through accessibility (untrimmed); absent on the copy path.
    std::optional<QString> lineRead_;
    bool selectionPending_ = false;  // the line is selected and nothing has replaced it
    bool selectedSomething_ = false; // the line selected holds text (copied, or read before)
    bool pasteStarted_ = false;      // the paste key may have gone out
};
