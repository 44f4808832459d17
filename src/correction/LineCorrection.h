#pragma once

#include "capture/ClipboardTransaction.h"
#include "correction/CorrectionCacheEntry.h"
#include "correction/EngineRun.h"
#include "platform/RunningApplication.h"

#include <QObject>
#include <QString>

#include <optional>

class RunEnvironment;

// One correction of the current line: select from the insertion point to the line start, copy
// it, answer from the cache or the AI, paste the answer over the selection. Each wait is a step
// of its own; the user's clipboard is held by the run's clipboard transaction throughout.
class LineCorrection final : public EngineRun {
    Q_OBJECT

public:
    explicit LineCorrection(RunEnvironment& environment, QObject* parent = nullptr);

    void start() override;

protected:
    // A run that selected the line and did not paste collapses the selection.
    void ending() override;

private:
    void selectLine();
    void copied(const ClipboardTransaction::CopyResult& copy);
    void answered(const QString& originalText, std::optional<QString> answer);
    void useCachedCorrection(const QString& originalText, const CorrectionCacheEntry& entry);
    void performTextReplacement(const QString& originalText, const QString& correctedText);
    void pasteCorrection(const QString& originalText, const QString& correctedText);
    void pasted(const QString& originalText, const QString& correctedText,
                ClipboardTransaction::PasteOutcome outcome);

    std::optional<RunningApplication> runWindow_;
    bool selectionPending_ = false; // the line is selected and nothing has replaced it
    bool copiedSomething_ = false;  // the copy of the selection brought text
    bool pasteStarted_ = false;     // the paste key may have gone out
};
