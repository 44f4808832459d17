#pragma once

#include "platform/PasteboardSnapshot.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <xcb/xcb.h>

#include <functional>
#include <optional>

// Reads what another client owns in a selection, with raw XCB requests on an input-only window
// of its own: TARGETS first, then each wanted format one at a time. The owner's answers arrive as
// X events (SelectionNotify; PropertyNotify for INCR transfers) through a native event filter,
// so the GUI thread never waits for the owner; the only round trips are to the X server.
//
// One bound covers the whole read. A format the owner refuses is left out; a format over the
// byte budget is left out too, and when an INCR transfer announces its size, without reading
// any of it. The read is incomplete when the bound passes, on an error, or when the owner offered
// formats and none could be read. One reader, one read.
class X11SelectionReader final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // The offered target names (X atom names) -> the formats to read, in order: the name a
    // format is stored under, and the targets that may deliver it, the preferred first.
    struct Format {
        QString name;
        QStringList targets;
    };
    using Chooser = std::function<QList<Format>(const QStringList& offered)>;
    using Done = std::function<void(std::optional<PasteboardSnapshot>)>;

    X11SelectionReader(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t selection,
                       Chooser choose, qsizetype byteBudget, int timeoutMs,
                       QObject* parent = nullptr);
    ~X11SelectionReader() override;

    // Starts the read; done runs once, later (or at once when nobody owns the selection).
    void start(Done done);
    // Ends the read now as incomplete (the selection changed owner meanwhile).
    void abort();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override;

private:
    enum class Stage { idle, targets, format, incr, finished };

    void createWindow();
    void destroyWindow();
    void request(xcb_atom_t target);
    void nextFormat();
    void selectionNotified(xcb_atom_t property);
    void readProperty();
    void readIncrChunk();
    void keep(QByteArray bytes, xcb_atom_t type);
    void skip(const char* why, qsizetype bytes);
    void finish(bool complete);
    QStringList targetNames(const QByteArray& atoms);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_atom_t selection_;
    xcb_atom_t property_;
    xcb_atom_t incrAtom_;
    Chooser choose_;
    qsizetype budget_;
    QTimer deadline_;
    Done done_;

    xcb_window_t window_ = XCB_NONE;
    Stage stage_ = Stage::idle;
    QList<Format> formats_;
    qsizetype formatIndex_ = -1;
    qsizetype targetIndex_ = 0;
    QByteArray incrData_;
    PasteboardSnapshot snapshot_;
    qsizetype kept_ = 0;
};
