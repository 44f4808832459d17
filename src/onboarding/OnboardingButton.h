#pragma once

#include <QColor>
#include <QPushButton>

#include <optional>

// The tour's button: a rounded filled shape with a semibold label, an optional border, a soft
// shadow in its own colour, slightly smaller while pressed; half transparent while disabled.
class OnboardingButton final : public QPushButton {
    Q_OBJECT

public:
    struct Style {
        QColor background;
        QColor foreground;
        std::optional<QColor> borderColor;
        qreal cornerRadius = 16;
        int height = 40;
    };

    explicit OnboardingButton(const QString& text, QWidget* parent = nullptr);

    void setButtonStyle(const Style& style);
    const Style& buttonStyle() const { return style_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
};
