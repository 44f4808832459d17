#include "onboarding/OnboardingWindowController.h"

#include "onboarding/OnboardingLog.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

OnboardingWindowController::OnboardingWindowController(OnboardingFlow::Services services,
                                                       QObject* parent)
    : QObject(parent), window_(std::make_unique<QWidget>(nullptr, Qt::Window))
{
    window_->setWindowTitle(QString::fromUtf8(windowTitle));
    window_->setAccessibleName(QString::fromUtf8(windowTitle));
    window_->resize(windowWidth, windowHeight);
    window_->setMinimumSize(460, 420);
    flow_ = new OnboardingFlow(std::move(services), window_.get());
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(flow_);
    window_->installEventFilter(this);

    // The flow's completion closes this window; the controller may be gone by then.
    QPointer<QWidget> window = window_.get();
    flow_->onCompleted = [window] {
        if (window)
            window->close();
    };
}

OnboardingWindowController::~OnboardingWindowController()
{
    if (window_)
        window_->removeEventFilter(this);
}

void OnboardingWindowController::show()
{
    if (!placed_) {
        placed_ = true;
        WindowPlacement::centre(*window_, QGuiApplication::primaryScreen());
    }
    WindowPlacement::bringToFront(*window_);
}

void OnboardingWindowController::close()
{
    window_->close();
}

bool OnboardingWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_.get() && event->type() == QEvent::Close) {
        // Run once the close has been dealt with: from the application's queue, so the owner
        // may destroy this controller (and the window) in onClose.
        QPointer<OnboardingWindowController> self(this);
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (!self || self->window_->isVisible())
                    return;
                qCInfo(lcOnboarding) << "ℹ️ Onboarding window closed";
                if (std::function<void()> callback = self->onClose)
                    callback();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}
