#pragma once

#include "platform/PasteboardSnapshot.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The general clipboard (CLIPBOARD on X11). All calls are made on the main thread; nothing here
// waits for another client: what needs one answers through a completion. What happens later is
// reported by the signals: a change of content or owner, and each
// request another client makes for the content we own.
class Pasteboard : public QObject {
    Q_OBJECT

public:
    ~Pasteboard() override = default;

    // The plain-text content, absent when the clipboard holds no text.
    virtual std::optional<QString> text() = 0;
    // Clears the clipboard, then offers text as its only content.
    virtual void setText(const QString& text) = 0;
    virtual void clear() = 0;

    // Increases every time the clipboard changes owner or content: at once for our own writes,
    // when the change is seen for another client's.
    virtual quint64 changeCount() = 0;

    // Reads every format of the current content (meta-targets skipped, formats over the size
    // budget left out) and calls done once, on the main thread, possibly before returning.
    // Absent when the content could not be read whole within the implementation's bound (an
    // owner that does not answer, an error): then nothing of it may be relied on. An empty
    // clipboard (nobody owns it) gives an empty snapshot.
    virtual void takeSnapshot(std::function<void(std::optional<PasteboardSnapshot>)> done) = 0;
    // Puts a snapshot back; an empty snapshot clears the clipboard.
    virtual void restore(const PasteboardSnapshot& snapshot) = 0;

    // How long from now until a request for our content can be told for the focused
    // application's (dataRequested's `focusedApplication`): a paste key posted sooner may have
    // its fetch taken for a clipboard manager's. 0 where the platform names the requestor (X11).
    virtual int msUntilFetchesCountAsPaste() const { return 0; }

    // False where the desktop gives a background application no clipboard at all (GNOME on
    // Wayland): nothing above does anything then.
    virtual bool isAvailable() const { return true; }

signals:
    // changeCount() moved because another client took the clipboard or changed its content.
    void changed();
    // Another client asked for the content we own; `text` when it asked for text data, not for
    // the list of formats or other meta data; `focusedApplication` when the client is the
    // application that has the keyboard focus (a paste there), not another one such as a
    // clipboard manager. Delivered after the request has been answered.
    void dataRequested(bool text, bool focusedApplication);

protected:
    Pasteboard() = default;
    Pasteboard(const Pasteboard&) = delete;
    Pasteboard& operator=(const Pasteboard&) = delete;
};
