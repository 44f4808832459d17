#pragma once

#include <QImage>
#include <QPoint>

// A picture above every window that never takes the keyboard focus and lets the mouse through
// (the spinner, the dictation pill where a window of ours would be focused). The owner draws each
// frame itself and hands it over; hidden until the first frame.
class OverlaySurface {
public:
    virtual ~OverlaySurface() = default;

    // Shows `frame` with its top left corner at `position` (global coordinates, in the logical
    // pixels of the screen). Its size on screen is its deviceIndependentSize(): a frame drawn at
    // the screen's device pixel ratio stays sharp. Replaces the frame shown before.
    virtual void showFrame(const QImage& frame, QPoint position) = 0;
    // Moves the frame shown now.
    virtual void move(QPoint position) = 0;
    // Takes the frame off the screen; the next showFrame() shows it again.
    virtual void hide() = 0;
    virtual bool isShown() const = 0;

protected:
    OverlaySurface() = default;
    OverlaySurface(const OverlaySurface&) = delete;
    OverlaySurface& operator=(const OverlaySurface&) = delete;
};
