#pragma once

#include "onboarding/OnboardingFlow.h"

#include <QObject>

#include <functional>
#include <memory>

class QWidget;

// The window of the tour: 520 × 540, "Welcome to Quillfen", centred, the flow inside. Finishing
// the tour closes it. onClose runs after the window closed, however it was closed, from the
// event loop (so the owner may destroy the controller there).
class OnboardingWindowController final : public QObject {
    Q_OBJECT

public:
    static constexpr int windowWidth = 520;
    static constexpr int windowHeight = 540;
    static constexpr const char* windowTitle = "Welcome to Quillfen";

    explicit OnboardingWindowController(OnboardingFlow::Services services,
                                        QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    std::function<void()> onClose;

    // Shows the window (centred the first time) and brings it to the front.
    void show();
    void close();
    QWidget* window() const { return window_.get(); }
    OnboardingFlow* flow() const { return flow_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<QWidget> window_;
    OnboardingFlow* flow_;
    bool placed_ = false;
};
