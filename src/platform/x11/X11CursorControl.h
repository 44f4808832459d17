#pragma once

#include "platform/CursorControl.h"

#include <QByteArray>

struct xcb_connection_t;

// The X pointer: its position, and hiding it on the whole screen with the XFixes extension.
// The server undoes our hides when our connection closes, so a crash never leaves the pointer
// hidden. When Qt runs on X11 its connection is shared; otherwise (another platform plugin, or
// an explicit display) the object opens and owns a connection of its own.
class X11CursorControl final : public CursorControl {
public:
    // displayName empty: Qt's connection when Qt runs on X11, otherwise $DISPLAY.
    explicit X11CursorControl(const QByteArray& displayName = {});
    ~X11CursorControl() override;

    QPoint pointerPosition() override;
    void hidePointer() override;
    void showPointer() override;
    // Asks the server whether a compositing manager owns the screen's _NET_WM_CM_S selection.
    bool translucentWindowsSupported() override;

    // True when connected to a server that has XFixes (hides and shows take effect).
    bool isAvailable() const { return connection_ && xfixes_; }
    // Outstanding hides made through this object.
    int hiddenCount() const { return hidden_; }

private:
    bool sendVisibility(bool hide);

    xcb_connection_t* connection_ = nullptr;
    bool ownsConnection_ = false;
    bool usesQtConnection_ = false;
    quint32 root_ = 0;
    int screenNumber_ = 0;
    bool xfixes_ = false;
    int hidden_ = 0;
};
