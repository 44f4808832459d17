#pragma once

#include "platform/Pasteboard.h"

#include <QStringList>

// An in-memory clipboard. Tests play the other clients: setExternal() is another application
// taking the clipboard, fetchAsClient() another application reading our content.
class FakePasteboard final : public Pasteboard {
    Q_OBJECT
public:
    std::optional<QString> text() override;
    void setText(const QString& text) override;
    void clear() override;
    quint64 changeCount() override { return changeCount_; }
    PasteboardSnapshot snapshot() override { return content_; }
    void restore(const PasteboardSnapshot& snapshot) override;

    // Another application writes the clipboard.
    void setExternal(const PasteboardSnapshot& content);
    // Another application asks for the text and gets it: the focused application (a paste) or
    // another one (a clipboard manager).
    std::optional<QString> fetchAsClient(bool focusedApplication = true);
    // Another application asks only for the list of formats.
    void fetchTargetsAsClient(bool focusedApplication = true);

    // Every text written through setText, in order.
    QStringList writtenTexts;
    int restoreCount = 0;

private:
    PasteboardSnapshot content_;
    quint64 changeCount_ = 0;
};
