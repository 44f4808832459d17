#pragma once

#include "core/Scheduler.h"

#include <QList>
#include <QPointF>
#include <QWidget>

class QVariantAnimation;

// Sixteen coloured dots that fall from the top and fade out, once, over the widget below; the
// mouse goes through. Animates only while it plays; the end of the play (the widget hides) comes
// from the scheduler, the frames from an animation.
class ConfettiView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int pieceCount = 16;
    static constexpr int fallMs = 2000;
    static constexpr int delayStepMs = 80;
    // From play() until the last piece has landed.
    static constexpr int playMs = fallMs + delayStepMs * (pieceCount - 1);

    // Empty scheduler: Qt timers.
    ConfettiView(Scheduler scheduler, QWidget* parent);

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

    Scheduler scheduler_;
    // Counts the plays started and stopped: only the end of the latest play still hides.
    quint64 generation_ = 0;
    bool playing_ = false;
    QList<Piece> pieces_;
    QVariantAnimation* animation_;
    qreal elapsedMs_ = 0;
};
