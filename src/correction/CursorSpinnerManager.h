#pragma once

#include "correction/ProgressSpinner.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class CursorControl;
class CursorSpinnerView;

// Replaces the mouse pointer with a spinning arc while a run is in progress: the pointer is
// hidden and a small click-through window that never takes focus follows it. Show and hide may
// be requested from any thread; the work happens on the main thread, in request order.
class CursorSpinnerManager final : public QObject, public ProgressSpinner {
    Q_OBJECT

public:
    // isDark decides the theme of the arc; empty: the application's palette decides.
    explicit CursorSpinnerManager(CursorControl& cursor, std::function<bool()> isDark = {},
                                  QObject* parent = nullptr);
    ~CursorSpinnerManager() override;

    void showSpinner() override;
    void hideSpinner() override;

    static constexpr int spinnerSize = 51;

    // The spinner window while it is shown, null otherwise.
    CursorSpinnerView* spinnerWindow() const;
    bool isTracking() const { return trackingTimer_.isActive(); }

private:
    void performShow();
    void performHide();
    void followPointer();

    CursorControl& cursor_;
    std::function<bool()> isDark_;
    QPointer<CursorSpinnerView> spinnerWindow_;
    QTimer trackingTimer_;
    bool pointerHidden_ = false;
};
