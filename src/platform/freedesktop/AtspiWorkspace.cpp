#include "platform/freedesktop/AtspiWorkspace.h"

#include "platform/freedesktop/AtspiAccessibilityBridge.h"
#include "platform/freedesktop/DesktopLog.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QWindow>

namespace {

constexpr int recheckIntervalMs = 25;

} // namespace

AtspiWorkspace::AtspiWorkspace(AtspiAccessibilityBridge& accessibility, QObject* parent)
    : QObject(parent), accessibility_(accessibility)
{
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { settle(false); });
    recheck_.setInterval(recheckIntervalMs);
    connect(&recheck_, &QTimer::timeout, this, &AtspiWorkspace::checkPending);
    // Our window going away is when the compositor hands the focus back.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &AtspiWorkspace::checkPending);
}

AtspiWorkspace::~AtspiWorkspace()
{
    QObject::disconnect(focusConnection_);
}

std::optional<RunningApplication> AtspiWorkspace::frontmostApplication()
{
    if (QWindow* own = QGuiApplication::focusWindow()) {
        RunningApplication application;
        application.bundleIdentifier = QCoreApplication::applicationName();
        application.localizedName = QGuiApplication::applicationDisplayName();
        application.processIdentifier = QCoreApplication::applicationPid();
        application.windowId = own->winId();
        return application;
    }
    return accessibility_.activeApplication();
}

bool AtspiWorkspace::isOwnApplicationFrontmost()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool AtspiWorkspace::isSameWindow(const RunningApplication& a, const RunningApplication& b)
{
    if (a.windowId != 0 && b.windowId != 0)
        return a.windowId == b.windowId;
    return a.processIdentifier == b.processIdentifier;
}

void AtspiWorkspace::activate(const RunningApplication& application,
                              std::function<void(bool active)> done)
{
    if (pending_)
        settle(false);
    pending_ = application;
    pendingDone_ = std::move(done);
    deadline_.start(activationTimeoutMs_);
    recheck_.start();
    checkPending();
}

void AtspiWorkspace::checkPending()
{
    if (!pending_ || isOwnApplicationFrontmost())
        return;
    const std::optional<RunningApplication> frontmost = accessibility_.activeApplication();
    if (frontmost && isSameWindow(*frontmost, *pending_))
        settle(true);
}

void AtspiWorkspace::settle(bool active)
{
    if (!pending_)
        return;
    if (!active) {
        qCInfo(lcDesktop).noquote()
            << "ℹ️" << pending_->localizedName << "did not become active again in time";
    }
    deadline_.stop();
    recheck_.stop();
    pending_.reset();
    std::function<void(bool)> done = std::move(pendingDone_);
    if (done)
        done(active);
}

void AtspiWorkspace::activateOwnWindow(quint64 windowId, quint32)
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->handle() && window->winId() == windowId) {
            window->requestActivate();
            return;
        }
    }
}

void AtspiWorkspace::watchActiveWindow(std::function<void(quint64 windowId)> observer)
{
    QObject::disconnect(focusConnection_);
    observer_ = std::move(observer);
    if (!observer_)
        return;
    focusConnection_ =
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            // A copy: the observer may stop watching in the call.
            const std::function<void(quint64)> observer = observer_;
            if (observer)
                observer(window ? window->winId() : 0);
        });
}

bool AtspiWorkspace::openURL(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}
