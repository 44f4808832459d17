#pragma once

#include <QColor>
#include <QWidget>

// A row of dots, one per step of the tour: the steps reached are filled with the accent colour.
class ProgressBar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int dotSize = 12;

    explicit ProgressBar(int totalSteps, QWidget* parent = nullptr);

    void setCurrentStep(int step);
    void setTotalSteps(int count);
    int currentStep() const { return currentStep_; }
    int totalSteps() const { return totalSteps_; }
    void setColors(const QColor& reached, const QColor& ahead, qreal spacing);
    // Whether dot `index` shows as reached.
    bool isReached(int index) const { return index <= currentStep_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int totalSteps_;
    int currentStep_ = 0;
    QColor reached_;
    QColor ahead_;
    qreal spacing_ = 8;
};
