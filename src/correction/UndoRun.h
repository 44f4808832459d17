#pragma once

#include "capture/Replacement.h"
#include "correction/EngineRun.h"

class RunEnvironment;

// Undo Last Replacement: puts back the text a run replaced, if what it pasted is still there,
// just before the insertion point, in the same application and field. The pasted text is found
// through the accessibility bus where the field offers it (read and selected there), else
// selected back from the insertion point key by key and copied to compare. Only an exact match is
// replaced, through the same clipboard transaction as every run; otherwise nothing in the field
// changes, the user is told why, and the original text is left on the clipboard.
class UndoRun final : public EngineRun {
    Q_OBJECT

public:
    // Selecting back by keys: one press per character, so only up to this many.
    static constexpr int maxKeySelection = 2000;

    UndoRun(RunEnvironment& environment, Replacement replacement, QObject* parent = nullptr);

    void start() override;

signals:
    // The original is back in place of the pasted text.
    void undone();

private:
    void ending() override { collapseSelection(); }
    void selectedByKeys();
    void putOriginalBack();
    void refuse(const QString& why);
    void collapseSelection();

    const Replacement replacement_;
    bool selectionMade_ = false;
};
