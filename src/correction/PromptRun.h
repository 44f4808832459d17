#pragma once

#include "capture/ClipboardTransaction.h"
#include "capture/SelectedTextInfo.h"
#include "correction/EngineRun.h"
#include <memory>

#include <QObject>
#include <QString>

#include <optional>

class RunEnvironment;
class ReviewWindow;

// One run of a prompt on the selection captured before the palette or the prompt's shortcut
// took over: the instruction and the selection go to the AI (or the cache), the source window is
// brought back, the selection is copied (to see it is still there) and the answer pasted over it.
class PromptRun final : public EngineRun {
    Q_OBJECT

public:
    static constexpr int reactivationDelayMs = 200;

    // With `review`, the answer is shown with its change first (ReviewWindow) and replaces the
    // selection only when the user chooses Replace.
    PromptRun(RunEnvironment& environment, QString promptText, QString title, bool review = false,
              QObject* parent = nullptr);
    ~PromptRun() override;

    // The review window while it is up (tests); null otherwise.
    ReviewWindow* reviewWindow() const { return review_.get(); }

    void start() override;

private:
    void answered(const QString& bundleIdentifier, const QString& elementPart,
                  const QString& originalText, const std::optional<QString>& answer);
    void performPromptReplacement(const QString& originalText, const QString& processedText,
                                  bool fromCache);
    void replaceSelection(const QString& originalText, const QString& processedText,
                          bool fromCache);
    void showReview(const QString& originalText, const QString& processedText, bool fromCache);
    void ending() override;
    void pasted(const QString& originalText, const QString& processedText, bool fromCache,
                ClipboardTransaction::PasteOutcome outcome);

    const QString promptText_;
    const QString title_;
    const bool reviewFirst_;
    bool reviewed_ = false;
    std::unique_ptr<ReviewWindow> review_;
    // The selection and its window as they were when the run started.
    std::optional<SelectedTextInfo> capture_;
};
