#pragma once

#include "platform/Pasteboard.h"

#include <QStringList>

// An in-memory clipboard. Waits return at once: a change is seen when the count moved, a paste
// counts as served when `pasteServed` is true.
class FakePasteboard final : public Pasteboard {
public:
    std::optional<QString> text() override;
    void setText(const QString& text) override;
    void clear() override;
    quint64 changeCount() override { return changeCount_; }
    bool waitForChange(quint64 since, int timeoutMs) override;
    PasteboardSnapshot snapshot() override { return content_; }
    void restore(const PasteboardSnapshot& snapshot) override;
    bool waitForPasteServed(int timeoutMs) override;

    // Another application writes the clipboard.
    void setExternal(const PasteboardSnapshot& content);

    bool pasteServed = true;
    int waitForChangeCalls = 0;
    int waitForPasteServedCalls = 0;
    // Every text written through setText, in order.
    QStringList writtenTexts;

private:
    PasteboardSnapshot content_;
    quint64 changeCount_ = 0;
};
