#pragma once

#include "capture/ClipboardTransaction.h"
#include "correction/CorrectionCacheEntry.h"
#include "platform/RunningApplication.h"

#include <QObject>
#include <QString>

#include <optional>

class RunEnvironment;

// One correction of the current line: select from the insertion point to the line start, copy
// it, answer from the cache or the AI, paste the answer over the selection. Each wait is a step
// of its own; the user's clipboard is held by the run's clipboard transaction throughout.
class LineCorrection final : public QObject {
    Q_OBJECT

public:
    explicit LineCorrection(RunEnvironment& environment, QObject* parent = nullptr);

    void start();
    // Stops the run where it is: nothing more is typed or pasted, the clipboard goes back.
    void cancel();

signals:
    // The run has reached its end (the session is finishing it).
    void ended();

private:
    void selectLine();
    void copied(const ClipboardTransaction::CopyResult& copy);
    void answered(const QString& originalText, std::optional<QString> answer);
    void useCachedCorrection(const QString& originalText, const CorrectionCacheEntry& entry);
    void performTextReplacement(const QString& originalText, const QString& correctedText);
    void pasteCorrection(const QString& originalText, const QString& correctedText);
    void pasted(const QString& originalText, const QString& correctedText,
                ClipboardTransaction::PasteOutcome outcome);
    void fail(const QString& title, const QString& message);
    void end();
    // Wraps a continuation so that it does nothing once the run is cancelled or gone.
    template <typename F> auto guarded(F step);

    RunEnvironment& env_;
    ClipboardTransaction clipboard_;
    std::optional<RunningApplication> runWindow_;
    bool cancelled_ = false;
    bool ended_ = false;
};
