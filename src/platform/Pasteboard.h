#pragma once

#include "platform/PasteboardSnapshot.h"

#include <QString>

#include <optional>

// The general clipboard (CLIPBOARD on X11). All calls are made on the main thread. The waits
// run the event loop (never a blocking sleep), so the process keeps answering the X server and
// other clients while it waits.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // The plain-text content, absent when the clipboard holds no text.
    virtual std::optional<QString> text() = 0;
    // Clears the clipboard, then offers text as its only content.
    virtual void setText(const QString& text) = 0;
    virtual void clear() = 0;

    // Increases every time the clipboard changes owner or content (ours or another client's).
    virtual quint64 changeCount() = 0;
    // Waits until changeCount() differs from `since` (a copy landed). False on timeout.
    virtual bool waitForChange(quint64 since, int timeoutMs) = 0;

    // Every format of the current content (meta-targets skipped, size bounded).
    virtual PasteboardSnapshot snapshot() = 0;
    // Puts a snapshot back; an empty snapshot clears the clipboard.
    virtual void restore(const PasteboardSnapshot& snapshot) = 0;

    // After we wrote the clipboard and synthesized a paste: waits until another client has
    // fetched our data and then no further request came for a short quiet period. False when no
    // client asked before the timeout (the paste did not happen or has not happened yet).
    virtual bool waitForPasteServed(int timeoutMs) = 0;

protected:
    Pasteboard() = default;
    Pasteboard(const Pasteboard&) = delete;
    Pasteboard& operator=(const Pasteboard&) = delete;
};
