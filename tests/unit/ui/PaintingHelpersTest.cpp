#include "ui/GlyphPixmapCache.h"
#include "ui/SpinningArc.h"
#include "ui/StyleColor.h"

#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// What a style sheet makes of the text: the colour a label then draws its text in.
QColor drawnByStyleSheet(const QString& css)
{
    QLabel label;
    label.setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(css));
    label.ensurePolished();
    return label.palette().color(QPalette::WindowText);
}

// rgba() with a fraction lost a step of alpha for half the values, and an alpha of 1 out of
// 255 read as opaque: every alpha must come back as it was given.
TEST(StyleColorTest, StyleSheetDrawsExactlyTheColourAtEveryAlpha)
{
    for (int alpha = 0; alpha <= 255; ++alpha) {
        const QColor color(0x12, 0xAB, 0xF0, alpha);
        EXPECT_EQ(drawnByStyleSheet(StyleColor::css(color)), color) << "alpha " << alpha;
    }
}

TEST(StyleColorTest, WithAlphaScalesTheAlphaOnly)
{
    const QColor half = StyleColor::withAlpha(QColor(10, 20, 30, 200), 0.5);
    EXPECT_EQ(half.rgb(), QColor(10, 20, 30).rgb());
    EXPECT_EQ(half.alpha(), 100);
    EXPECT_EQ(StyleColor::withAlpha(Qt::black, 0).alpha(), 0);
}

TEST(SpinningArcTest, AdvancesSixDegreesAndWrapsAtAFullTurn)
{
    EXPECT_EQ(SpinningArc::advanced(0), 6);
    EXPECT_EQ(SpinningArc::advanced(354), 0);
    double angle = 0;
    for (int frame = 0; frame < 60; ++frame)
        angle = SpinningArc::advanced(angle);
    EXPECT_EQ(angle, 0);
}

// Which quarter of the circle the arc leaves open, for a start and a sweep: Qt counts
// counter-clockwise on screen, so a negative sweep runs clockwise.
struct GapCase {
    const char* name;
    double startAngle;
    double sweep;
    QPoint gap;
};

class SpinningArcGapTest : public testing::TestWithParam<GapCase> {};

TEST_P(SpinningArcGapTest, LeavesTheQuarterItDoesNotSweepOpen)
{
    const GapCase& c = GetParam();
    // 40 × 40: the arc's radius is 14 about (20, 20).
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    SpinningArc::stroke(painter, QRectF(0, 0, 40, 40), Qt::red, 4, c.startAngle, c.sweep);
    painter.end();

    // The middle of each quarter of the circle, named by the corner it faces.
    const QPoint corners[] = {{30, 10}, {10, 10}, {10, 30}, {30, 30}};
    const QPointF centre(20, 20);
    for (const QPoint corner : corners) {
        const QPointF direction = QPointF(corner) - centre;
        const QPointF onArc = centre + direction * (14 / std::hypot(direction.x(), direction.y()));
        const bool drawn = image.pixelColor(onArc.toPoint()).alpha() > 0;
        EXPECT_EQ(drawn, corner != c.gap)
            << c.name << " towards " << corner.x() << "," << corner.y();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpinningArcGapTest,
    testing::Values(
        // From 0° counter-clockwise over 270°: the quarter from 270° to 360° (lower right) stays
        // open.
        GapCase{"counterClockwiseFrom0", 0, SpinningArc::sweepDegrees, {30, 30}},
        // From 0° clockwise over 270°: the quarter from 0° to 90° (upper right) stays open.
        GapCase{"clockwiseFrom0", 0, -SpinningArc::sweepDegrees, {30, 10}},
        GapCase{"counterClockwiseFrom90", 90, SpinningArc::sweepDegrees, {30, 10}}),
    [](const testing::TestParamInfo<GapCase>& info) { return std::string(info.param.name); });

TEST(GlyphPixmapCacheTest, DrawsAGlyphOnceForEachFontColourSizeAndRatio)
{
    GlyphPixmapCache cache;
    QFont font;
    font.setPixelSize(14);
    const QPixmap first = cache.pixmap(QStringLiteral("A"), font, Qt::black, 20, 2.0);
    EXPECT_EQ(first.size(), QSize(40, 40));
    EXPECT_EQ(first.devicePixelRatio(), 2.0);
    EXPECT_EQ(cache.pixmap(QStringLiteral("A"), font, Qt::black, 20, 2.0).cacheKey(),
              first.cacheKey());

    const QPixmap white = cache.pixmap(QStringLiteral("A"), font, Qt::white, 20, 2.0);
    EXPECT_NE(white.cacheKey(), first.cacheKey());
    EXPECT_NE(white.toImage(), first.toImage());
    EXPECT_NE(cache.pixmap(QStringLiteral("A"), font, Qt::black, 20, 1.0).cacheKey(),
              first.cacheKey());

    cache.clear();
    EXPECT_NE(cache.pixmap(QStringLiteral("A"), font, Qt::black, 20, 2.0).cacheKey(),
              first.cacheKey());
}

} // namespace
