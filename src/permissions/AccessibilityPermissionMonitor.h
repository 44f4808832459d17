#pragma once

#include <QObject>
#include <QString>

class AccessibilityStatus;

// The accessibility state for a window that shows it live (the onboarding's accessibility
// card): isGranted() follows the desktop's state while monitoring, and requestAccess() switches
// the desktop's accessibility support on. Nothing is polled; changes arrive as they happen.
class AccessibilityPermissionMonitor final : public QObject {
    Q_OBJECT

public:
    explicit AccessibilityPermissionMonitor(AccessibilityStatus& status, QObject* parent = nullptr);
    ~AccessibilityPermissionMonitor() override;

    bool isGranted() const { return isGranted_; }
    bool isMonitoring() const { return isMonitoring_; }
    // What is missing, in words (empty when granted).
    QString missingText() const;
    // True when switching the desktop's accessibility support on would grant access (the rest
    // is in place, or not known yet).
    bool canRequestAccess() const;

    // Follows the state until stopMonitoring(); asks for it at once. Again: nothing.
    void startMonitoring();
    void stopMonitoring();
    // Asks the desktop again (a manual refresh); the answer arrives later.
    void checkPermission();
    // Switches the desktop's accessibility support on; requestFailed() when it cannot.
    void requestAccess();

signals:
    void isGrantedChanged(bool granted);
    // The state changed in any of its parts (missingText() may read differently).
    void stateChanged();
    void requestFailed(const QString& error);

private:
    void update();

    AccessibilityStatus& status_;
    bool isGranted_ = false;
    bool isMonitoring_ = false;
    QMetaObject::Connection changedConnection_;
};
