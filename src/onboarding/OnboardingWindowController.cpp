#include "onboarding/OnboardingWindowController.h"

#include "ai/APIKeyProvider.h"
#include "core/Preferences.h"
#include "dictation/MicrophoneInputSourceManager.h"
#include "onboarding/OnboardingLog.h"
#include "permissions/MicrophonePermissionManager.h"
#include "platform/PlatformServices.h"
#include "settings/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

OnboardingFlow::Services OnboardingWindowController::processServices()
{
    OnboardingFlow::Services services;
    services.preferences = &Preferences::shared();
    services.accessibility = PlatformServices::process().accessibilityStatus;
    services.microphone = &MicrophonePermissionManager::shared();
    services.audio = PlatformServices::process().audioInput;
    services.keys = &APIKeyProvider::shared();
    services.credentials = PlatformServices::process().credentials;
    services.chosenMicrophone = [] {
        const std::optional<AVAudioDevice>& device =
            MicrophoneInputSourceManager::shared().selectedInputDevice();
        return device ? device->deviceID : QString();
    };
    return services;
}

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
