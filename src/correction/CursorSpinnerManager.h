#pragma once

#include "correction/ProgressSpinner.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class CursorControl;
class CursorSpinnerView;
class OverlaySurface;
class OverlaySurfaces;

// Replaces the mouse pointer with a spinning arc while a run is in progress: the pointer is
// hidden and a small click-through window that never takes focus follows it. Where the session
// does not tell where the pointer is, the arc sits where the user looks (the insertion point) and
// stays there. Show and hide may
// be requested from any thread; the work happens on the main thread, in request order. Where such
// a window would take the focus, the spinner is drawn offscreen and shown on an overlay surface
// of the session, or not at all when it has none.
class CursorSpinnerManager final : public QObject, public ProgressSpinner {
    Q_OBJECT

public:
    // isDark decides the theme of the arc; empty: the application's palette decides.
    explicit CursorSpinnerManager(CursorControl& cursor, std::function<bool()> isDark = {},
                                  QObject* parent = nullptr);
    ~CursorSpinnerManager() override;

    void showSpinner() override;
    void hideSpinner() override;

    // Where the spinner goes when a window of ours would take the focus; null: nowhere. Must
    // outlive this manager.
    void setOverlays(OverlaySurfaces* overlays) { overlays_ = overlays; }

    static constexpr int spinnerSize = 51;

    // The spinner window while it is shown (offscreen when an overlay surface shows it), null
    // otherwise.
    CursorSpinnerView* spinnerWindow() const;
    bool isTracking() const { return trackingTimer_.isActive(); }

private:
    void performShow();
    void performHide();
    void followPointer();
    void pushFrame();

    CursorControl& cursor_;
    std::function<bool()> isDark_;
    QPointer<CursorSpinnerView> spinnerWindow_;
    OverlaySurfaces* overlays_ = nullptr;
    // What shows the spinner in place of its window, while it is shown.
    std::unique_ptr<OverlaySurface> surface_;
    QTimer trackingTimer_;
    bool pointerHidden_ = false;
};
