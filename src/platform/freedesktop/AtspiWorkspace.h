#pragma once

#include "platform/Workspace.h"

#include <QObject>
#include <QTimer>

#include <functional>

class AtspiAccessibilityBridge;

// The frontmost application where the display server does not tell a client which window is
// active nor lets it activate another's (Wayland): the accessibility bus says which window is
// active; this process's own windows are Qt's to know. Another application's window cannot be
// brought back by us; the compositor gives the focus back to it when our window goes, so
// activate() waits for that, bounded. Main thread only.
class AtspiWorkspace final : public QObject, public Workspace {
    Q_OBJECT

public:
    explicit AtspiWorkspace(AtspiAccessibilityBridge& accessibility, QObject* parent = nullptr);
    ~AtspiWorkspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    bool isOwnApplicationFrontmost() override;
    void activate(const RunningApplication& application,
                  std::function<void(bool active)> done) override;
    void activateOwnWindow(quint64 windowId, quint32 userTime) override;
    void watchActiveWindow(std::function<void(quint64 windowId)> observer) override;
    bool openURL(const QUrl& url) override;

    // How long activate() waits for the window to be active again.
    void setActivationTimeout(int milliseconds) { activationTimeoutMs_ = milliseconds; }
    static constexpr int defaultActivationTimeoutMs = 1000;

private:
    void checkPending();
    void settle(bool active);
    static bool isSameWindow(const RunningApplication& a, const RunningApplication& b);

    AtspiAccessibilityBridge& accessibility_;
    int activationTimeoutMs_ = defaultActivationTimeoutMs;
    // The window activate() waits for, its completion, and the bound.
    std::optional<RunningApplication> pending_;
    std::function<void(bool)> pendingDone_;
    QTimer deadline_;
    // The bus sends no event we listen to when another window becomes active: while a wait
    // runs, the bus is asked again at this interval.
    QTimer recheck_;
    std::function<void(quint64)> observer_;
    QMetaObject::Connection focusConnection_;
};
