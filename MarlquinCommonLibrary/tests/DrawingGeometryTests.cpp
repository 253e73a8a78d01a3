// Geometry of the drawing model: exact curve ends, clamps, degenerate input
// free of NaN, bounded buffers and the transform order.

#include "MQDrawingGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The curve is symmetric about x = 20. Its top at the middle is y = (3 * 20 + 3 * 20) / 8 = 15,
// which later tests use.
const CGPoint P0{0, 0}, P1{10, 20}, P2{30, 20}, P3{40, 0};

TEST(DrawingGeometry, CurveEndsAreExactAndSplitMeets) {
    const CGPoint a{0.1, 0.7}, b{3.3, 9.1}, c{7.7, -2.2}, d{10.3, 0.3};
    // The ends are compared without tolerance. Coordinates such as 0.1 have no exact binary form,
    // so rounding in the polynomial could show up here.
    EXPECT_EQ(evaluateBezierAtInterval(a, b, c, d, 0), a);
    EXPECT_EQ(evaluateBezierAtInterval(a, b, c, d, 1), d);
    CGPoint L[4], R[4];
    splitBezierAtInterval(P0, P1, P2, P3, 0.5, L, R);
    // The halves must share the very same point, or a gap would open between them. The comparison
    // with the evaluated middle allows a tolerance because it is computed another way.
    EXPECT_EQ(L[3], R[0]);
    EXPECT_EQ(L[0], P0);
    EXPECT_EQ(R[3], P3);
    CGPoint mid = evaluateBezierAtInterval(P0, P1, P2, P3, 0.5);
    EXPECT_NEAR(L[3].x, mid.x, 1e-4);
    EXPECT_NEAR(L[3].y, mid.y, 1e-4);
}

TEST(DrawingGeometry, ClosestPointToRectangleTable) {
    // Each axis is clamped on its own, so (20, 30) becomes (10, 10). With the negative size the
    // result is 10 - 4 = 6 and 10 - 6 = 4.
    struct Case {
        CGPoint p;
        CGRect r;
        CGPoint expected;
    } cases[] = {
        {{5, 5}, {{0, 0}, {10, 10}}, {5, 5}},      // inside: itself
        {{-3, 4}, {{0, 0}, {10, 10}}, {0, 4}},     // beside an edge
        {{20, 30}, {{0, 0}, {10, 10}}, {10, 10}},  // beyond a corner: the corner
        {{5, 5}, {{10, 10}, {-4, -6}}, {6, 4}},    // negative size: origin + size
    };
    for (auto& c : cases) EXPECT_EQ(closestPointFromPointToRect(c.p, c.r), c.expected) << c.p.x << "," << c.p.y;
}

TEST(DrawingGeometry, SegmentsCrossAtTheirEndsButNotWhenParallel) {
    // The value (-1, -1) marks the output as unwritten, so the check after the failing calls
    // proves that they leave it alone.
    CGPoint out{-1, -1};
    EXPECT_TRUE(intersectTwoLines({0, 0}, {10, 0}, {10, -5}, {10, 5}, &out));
    EXPECT_EQ(out, CGPointMake(10, 0));
    out = {-1, -1};
    EXPECT_FALSE(intersectTwoLines({0, 0}, {10, 0}, {0, 1}, {10, 1}, &out));
    EXPECT_FALSE(intersectTwoLines({0, 0}, {10, 0}, {2, 0}, {5, 0}, &out));  // on one line
    EXPECT_EQ(out, CGPointMake(-1, -1));
    // This variant has no success flag: parallel lines give the largest double as x.
    EXPECT_EQ(intersectTwoLines_OLD({0, 0}, {1, 0}, {0, 1}, {1, 1}).x, 1.7976931348623157e308);
}

TEST(DrawingGeometry, DistanceAlongFirstRayToTheCrossing) {
    // From (0, 0) along (2, 0) to the vertical line through (5, −3): 5, whatever the direction's length.
    EXPECT_DOUBLE_EQ(distanceAlongRay1ToInersectionWithRay2({0, 0}, {2, 0}, {5, -3}, {0, 1}), 5);
    // The lines cross at (5, 5), behind the start as seen along the direction. The distance is
    // still positive: sqrt(16 + 16).
    EXPECT_DOUBLE_EQ(distanceAlongRay1ToInersectionWithRay2({1, 1}, {-1, -1}, {0, 5}, {1, 0}), std::sqrt(32.0));
    // Parallel rays never meet, so the distance is infinite. Callers must check for that before
    // they use it.
    EXPECT_TRUE(std::isinf(distanceAlongRay1ToInersectionWithRay2({0, 0}, {1, 0}, {0, 1}, {3, 0})));
}

TEST(DrawingGeometry, DegenerateInputGivesNoNaN) {
    MQCircle onLine = circleFromTangentPoints({0, 0}, {1, 1}, {2, 2});
    EXPECT_FALSE(std::isnan(onLine.radius));
    MQCircle axis = circleFromTangentPoints({0, 0}, {1, 0}, {2, 0});
    EXPECT_FALSE(std::isnan(axis.radius));
    MQCircle unitCircle = circleFromTangentPoints({1, 0}, {0, 1}, {-1, 0});
    EXPECT_NEAR(unitCircle.x, 0, 1e-12);
    EXPECT_NEAR(unitCircle.y, 0, 1e-12);
    EXPECT_NEAR(unitCircle.radius, 1, 1e-12);
    // A single point forms no segment to measure, so the result is 0 rather than the 25 to the
    // point itself.
    EXPECT_EQ(minDistanceSquaredToPolyline({{3, 4}}, {0, 0}), 0);
    EXPECT_TRUE(std::isnan(meanDistanceBetweenPolylines({}, {})));     // 0 / 0, as documented
    EXPECT_EQ(bezierFlatnessDot({0, 0}, {0, 0}, {5, 0}, {10, 0}), 1);  // a zero leg counts as flat
    // With all four points equal the curve has no direction, and the normal is a zero vector
    // instead of a division by zero length.
    CGVector n = bezierNormalAtInterval({0, 0}, {0, 0}, {0, 0}, {0, 0}, 0);
    EXPECT_EQ(n.dx, 0);
    EXPECT_EQ(n.dy, 0);
}

TEST(DrawingGeometry, StepCountsNeverRunPastTheCurve) {
    // Control points at thirds of a straight line make x = 10t, so the true length is 10 for any
    // number of steps.
    const CGPoint a{0, 0}, b{10.0 / 3, 0}, c{20.0 / 3, 0}, d{10, 0};
    EXPECT_EQ(lengthOfBezier(a, b, c, d, 0), 0);
    EXPECT_NEAR(lengthOfBezier(a, b, c, d, 4), 10, 1e-5);
    EXPECT_NEAR(lengthOfBezier(a, b, c, d, 2.5), 10, 1e-5);  // fractional: ends at p3, not beyond
    double buffer[8];
    for (double& v : buffer) v = -1;
    // A step count of 2.5 yields 3 segments, the last one ending at the curve's end, so the three
    // lengths still add up to 10.
    EXPECT_EQ(lengthOfBezierSegments(a, b, c, d, buffer, 3, 2.5), 3u);
    EXPECT_EQ(buffer[3], -1);  // nothing written past the given size
    EXPECT_NEAR(buffer[0] + buffer[1] + buffer[2], 10, 1e-5);
    // Four steps need four entries, but the size of 2 limits both what is written and the returned
    // count.
    EXPECT_EQ(lengthOfBezierSegments(a, b, c, d, buffer, 2, 4), 2u);
    std::vector<CGPoint> poly;
    bezierToPolyline(a, b, c, d, poly, 1);
    ASSERT_EQ(poly.size(), 2u);
    EXPECT_EQ(poly[1], d);
}

TEST(DrawingGeometry, ClosestPointOnCubicRefinesEverywhere) {
    // Nearest the start: still refined inside [0, 0.04].
    CGPoint q = closestPointOnBezier(P0, P1, P2, P3, {-1, 0.5});
    EXPECT_LT(std::hypot(q.x, q.y), 1.0);
    // The nearest point is the top of the curve at t = 0.5. That is no multiple of 0.04, so the
    // tight tolerance is met only if the search refines between samples.
    CGPoint top = closestPointOnBezier(P0, P1, P2, P3, {20, 40});
    EXPECT_NEAR(top.x, 20, 1e-9);
    EXPECT_NEAR(top.y, 15, 1e-9);
    // A minimum at the end of the curve is the end itself.
    EXPECT_EQ(closestPointOnBezier({0, 0}, {3, 0}, {7, 0}, {10, 0}, {20, 1}), CGPointMake(10, 0));
}

TEST(DrawingGeometry, TransformsScaleThenRotateThenTranslate) {
    // Scaling takes (1, 0) to (2, 0), the turn by 90 degrees to (0, 2), and the shift to (10, 2).
    // Shifting before the turn would rotate the offset as well.
    CGPoint p = CGPointApplyAffineTransform({1, 0}, constructAffineTransform(2, 1, 90, 10, 0));
    EXPECT_NEAR(p.x, 10, 1e-9);
    EXPECT_NEAR(p.y, 2, 1e-9);
    // Relative to the centre (10, 10) the point is (2, 0). It doubles to (4, 0), which is x = 14,
    // and the offset of 1 makes 15.
    CGPoint q = CGPointApplyAffineTransform({12, 10}, constructAffineTransformWithCenterOffset(10, 10, 2, 2, 0, 1, 0));
    EXPECT_NEAR(q.x, 15, 1e-9);
    EXPECT_NEAR(q.y, 10, 1e-9);
    EXPECT_NEAR(angleDeviation({0, 0}, {1, 0}, {2, 0}), 0, 1e-6);
    // The outline is closed implicitly from the last point to the first: a right triangle of 4 * 3
    // / 2 = 6.
    EXPECT_NEAR(areaOfPolygonFromPoints({{0, 0}, {4, 0}, {4, 3}}), 6, 1e-12);
}

}  // namespace
