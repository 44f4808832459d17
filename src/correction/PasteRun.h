#pragma once

#include "correction/EngineRun.h"

class RunEnvironment;

// Paste Last Result: pastes a text into the focused field through the clipboard transaction of
// every run (the user's clipboard goes back after). Into a terminal only text without a line
// break or another control character, which would run or change a command there; otherwise the
// text is left on the clipboard for the user.
class PasteRun final : public EngineRun {
    Q_OBJECT

public:
    PasteRun(RunEnvironment& environment, QString text, QObject* parent = nullptr);

    void start() override;

private:
    const QString text_;
};
