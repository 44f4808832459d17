#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// The turning three-quarter circle that says "working": the cursor spinner, the palette while a
// prompt runs and the dictation pill while it transcribes all draw it. The arc sits centred in its
// bounds with a radius of 0.35 of their smaller side, and advances six degrees every 16 ms frame.
class SpinningArc final {
public:
    static constexpr int frameIntervalMs = 16;
    static constexpr double degreesPerFrame = 6;
    static constexpr double sweepDegrees = 270;

    // The angle of the next frame, from 0 up to 360.
    static double advanced(double angle);
    // The arc from startAngle over sweep degrees (both counter-clockwise on screen, as Qt counts;
    // a negative sweep runs clockwise).
    static QPainterPath path(const QRectF& bounds, double startAngle, double sweep);
    // Strokes the arc with flat ends in the colour, lineWidth wide.
    static void stroke(QPainter& painter, const QRectF& bounds, const QColor& color,
                       double lineWidth, double startAngle, double sweep);
};
