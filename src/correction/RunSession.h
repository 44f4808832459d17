#pragma once

#include "core/Clock.h"
#include "core/Scheduler.h"

#include <QObject>
#include <QString>

#include <map>
#include <optional>

class Notifier;
class ProgressSpinner;

// What every run of the engine shares: one run at a time, the spinner shown for at least a
// second, notifications that go away by themselves, the phase timings, and the finishing
// sequence that ends with finished(). Main thread only.
class RunSession final : public QObject {
    Q_OBJECT

public:
    static constexpr double minimumSpinnerSeconds = 1.0;
    static constexpr int notificationLifetimeMs = 2000;

    RunSession(ProgressSpinner& spinner, Notifier& notifier, Clock clock, Scheduler scheduler,
               QObject* parent = nullptr);

    void setScheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }

    // Starts a run: false (and a log line) while another one runs or finishes.
    bool begin(const QString& startLine);
    bool isProcessing() const { return isProcessing_; }
    std::optional<double> startTime() const { return startTime_; }
    double now() const { return clock_(); }

    // Shows a notification and removes it notificationLifetimeMs later.
    void showNotification(const QString& title, const QString& message);
    // Shows a failure for want of an API key, with an action that asks for the AI settings
    // (aiSettingsRequested). It stays as long as the notification service keeps it, so there is
    // time to choose the action.
    void showAPIKeyNeeded(const QString& title, const QString& message);
    static constexpr const char* openSettingsLabel = "Open Settings";

    void startTiming(const QString& phase);
    double endTiming(const QString& phase);
    void printPerformanceSummary();

    // Ends the run: the spinner goes once it has been shown for a second, then finished().
    void finishCorrectionAndHideSpinner();
    // Ends the run at once (the application quits).
    void abort();

signals:
    void finished();
    // The user chose the action of showAPIKeyNeeded's notification.
    void aiSettingsRequested();

private:
    void hideSpinnerAndReset();

    ProgressSpinner& spinner_;
    Notifier& notifier_;
    Clock clock_;
    Scheduler scheduler_;
    bool isProcessing_ = false;
    bool finishing_ = false;
    quint64 runNumber_ = 0;
    std::optional<double> startTime_;
    std::map<QString, double> performanceTimes_;
};
