#pragma once

#include "platform/Pasteboard.h"

#include <QList>
#include <QStringList>

// An in-memory clipboard. Tests play the other clients: setExternal() is another application
// taking the clipboard, fetchAsClient() another application reading our content.
class FakePasteboard final : public Pasteboard {
    Q_OBJECT
public:
    // False: a desktop that gives no clipboard at all.
    bool available = true;
    bool isAvailable() const override { return available; }

    // How takeSnapshot() answers.
    enum class SnapshotAnswer {
        atOnce,     // with the current content, before returning
        held,       // when the test calls answerSnapshots() (an owner that is slow to answer)
        incomplete, // absent, before returning (an owner that never answers a format)
    };

    std::optional<QString> text() override;
    void setText(const QString& text) override;
    void clear() override;
    quint64 changeCount() override { return changeCount_; }
    void takeSnapshot(std::function<void(std::optional<PasteboardSnapshot>)> done) override;
    void restore(const PasteboardSnapshot& snapshot) override;
    int msUntilFetchesCountAsPaste() const override { return pasteWindowMs; }

    // What msUntilFetchesCountAsPaste() answers (a platform that tells a paste by its time).
    int pasteWindowMs = 0;

    // The current content, every format.
    PasteboardSnapshot snapshot() const { return content_; }

    // Another application writes the clipboard.
    void setExternal(const PasteboardSnapshot& content);
    // Another application asks for the text and gets it: the focused application (a paste) or
    // another one (a clipboard manager).
    std::optional<QString> fetchAsClient(bool focusedApplication = true);
    // Another application asks only for the list of formats.
    void fetchTargetsAsClient(bool focusedApplication = true);

    SnapshotAnswer snapshotAnswer = SnapshotAnswer::atOnce;
    // Answers every held takeSnapshot() with the content as it is now (complete), or absent.
    void answerSnapshots(bool complete = true);
    int snapshotsTaken = 0;

    // Every text written through setText, in order.
    QStringList writtenTexts;
    int restoreCount = 0;

private:
    PasteboardSnapshot content_;
    quint64 changeCount_ = 0;
    QList<std::function<void(std::optional<PasteboardSnapshot>)>> heldSnapshots_;
};
