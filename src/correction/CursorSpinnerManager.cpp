#include "correction/CursorSpinnerManager.h"

#include "correction/CursorSpinnerView.h"
#include "platform/CursorControl.h"
#include "platform/OverlaySurfaces.h"
#include "ui/WidgetFrame.h"

#include <QMetaObject>

namespace {
constexpr int trackingIntervalMs = 16;

QPoint windowOriginFor(QPoint place)
{
    // The window is an odd number of pixels wide, so its middle pixel sits on the place.
    const int half = CursorSpinnerManager::spinnerSize / 2;
    return place - QPoint(half, half);
}

} // namespace

CursorSpinnerManager::CursorSpinnerManager(CursorControl& cursor, std::function<bool()> isDark,
                                           QObject* parent)
    : QObject(parent), cursor_(cursor), isDark_(std::move(isDark))
{
    trackingTimer_.setInterval(trackingIntervalMs);
    connect(&trackingTimer_, &QTimer::timeout, this, &CursorSpinnerManager::followPointer);
}

CursorSpinnerManager::~CursorSpinnerManager()
{
    performHide();
}

CursorSpinnerView* CursorSpinnerManager::spinnerWindow() const
{
    return spinnerWindow_;
}

void CursorSpinnerManager::showSpinner()
{
    QMetaObject::invokeMethod(this, &CursorSpinnerManager::performShow, Qt::QueuedConnection);
}

void CursorSpinnerManager::hideSpinner()
{
    QMetaObject::invokeMethod(this, &CursorSpinnerManager::performHide, Qt::QueuedConnection);
}

void CursorSpinnerManager::performShow()
{
    if (spinnerWindow_)
        performHide();
    const bool throughSurface = !cursor_.unfocusedOverlaysSupported();
    if (throughSurface) {
        // A window would take the focus the run's keys are meant for.
        if (!overlays_ || !overlays_->available())
            return;
        surface_ = overlays_->create();
        if (!surface_)
            return;
    }

    // The pointer where its place is known; elsewhere where the user types.
    const QPoint place = cursor_.attentionPosition();
    auto* window = new CursorSpinnerView(isDark_);
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                           Qt::X11BypassWindowManagerHint);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setFocusPolicy(Qt::NoFocus);
    window->setFixedSize(spinnerSize, spinnerSize);
    window->move(windowOriginFor(place));
    window->setShapedToArc(!cursor_.translucentWindowsSupported());
    // Drawn and animated, but the surface shows it.
    window->setAttribute(Qt::WA_DontShowOnScreen, throughSurface);
    spinnerWindow_ = window;

    cursor_.hidePointer();
    pointerHidden_ = true;
    window->show();
    pushFrame();
    trackingTimer_.start();
}

void CursorSpinnerManager::performHide()
{
    trackingTimer_.stop();
    if (surface_) {
        surface_->hide();
        surface_.reset();
    }
    if (spinnerWindow_) {
        spinnerWindow_->hide();
        spinnerWindow_->deleteLater();
        spinnerWindow_ = nullptr;
    }
    if (pointerHidden_) {
        cursor_.showPointer();
        pointerHidden_ = false;
    }
}

void CursorSpinnerManager::followPointer()
{
    if (!spinnerWindow_)
        return;
    // A guessed pointer position is not followed: the spinner stays where the run began.
    if (cursor_.pointerPositionKnown()) {
        const QPoint origin = windowOriginFor(cursor_.pointerPosition());
        if (spinnerWindow_->pos() != origin)
            spinnerWindow_->move(origin);
    }
    pushFrame();
}

void CursorSpinnerManager::pushFrame()
{
    // At every tick: the arc turns whether or not the pointer moved.
    if (surface_ && spinnerWindow_)
        surface_->showFrame(WidgetFrame::render(*spinnerWindow_), spinnerWindow_->pos());
}
