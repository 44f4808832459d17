#pragma once

#include <QList>
#include <QPointF>
#include <QWidget>

class QVariantAnimation;

// Sixteen coloured dots that fall from the top and fade out, once, over the widget below; the
// mouse goes through. Animates only while it plays.
class ConfettiView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int pieceCount = 16;
    static constexpr int fallMs = 2000;
    static constexpr int delayStepMs = 80;

    explicit ConfettiView(QWidget* parent);

    void play();
    void stop();
    bool isPlaying() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Piece {
        qreal x = 0;      // 0..1 of the width
        qreal startY = 0; // 0..0.2 of the height
    };

    QList<Piece> pieces_;
    QVariantAnimation* animation_;
    qreal elapsedMs_ = 0;
};
