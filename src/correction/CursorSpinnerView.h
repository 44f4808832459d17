#pragma once

#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <functional>

// A rotating three-quarter circle in the theme's accent colour, on a transparent background.
// It redraws about 60 times a second while it is visible and not at all while it is hidden.
class CursorSpinnerView final : public QWidget {
    Q_OBJECT

public:
    // isDark decides the theme at every redraw; empty: the application's palette decides.
    explicit CursorSpinnerView(std::function<bool()> isDark = {}, QWidget* parent = nullptr);

    // Without window blending the transparent corners would show as a solid square: the window
    // is then cut to the arc's outline, which follows the arc as it turns.
    void setShapedToArc(bool shaped);
    bool isShapedToArc() const { return shapedToArc_; }

    double spinnerAngle() const { return spinnerAngle_; }
    bool isAnimating() const { return frameTimer_.isActive(); }
    // The colour the next redraw strokes with.
    QColor strokeColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void strokeArc(QPainter& painter, const QColor& color, double startAngle) const;
    void nextFrame();

    double spinnerAngle_ = 0;
    bool shapedToArc_ = false;
    QTimer frameTimer_;
    std::function<bool()> isDark_;
};
