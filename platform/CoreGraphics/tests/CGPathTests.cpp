/*
 * Builds paths from rects, lines, arcs and curves, then queries them for containment, bounds,
 * elements and equality. Expected values come from plain geometry, with tolerances where curves or
 * trigonometry are involved. The path tests also cover how a transform argument acts when a path
 * is built, copied or hit-tested, and that a copy is independent of the path it came from. A last
 * test covers colours: equality by value and space, alpha, component counts and named spaces.
 */
#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGPath.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares origin and size one by one, so that a failure names the coordinate that is off.
void expectRectNear(CGRect r, CGRect e, double tol = 1e-6) {
    EXPECT_NEAR(r.origin.x, e.origin.x, tol);
    EXPECT_NEAR(r.origin.y, e.origin.y, tol);
    EXPECT_NEAR(r.size.width, e.size.width, tol);
    EXPECT_NEAR(r.size.height, e.size.height, tol);
}

TEST(CGPath, ContainmentNonZeroVersusEvenOdd) {
    // Outer square counter-clockwise; inner square in the same direction and a reversed one.
    auto same = CGPathCreateMutable();
    // The two squares wind the same way, so (5, 5) has winding number 2: inside by the non-zero
    // rule, outside by even-odd.
    CGPathAddRect(same, nullptr, CGRectMake(0, 0, 10, 10));
    CGPathAddRect(same, nullptr, CGRectMake(3, 3, 4, 4));
    auto reversed = CGPathCreateMutable();
    CGPathAddRect(reversed, nullptr, CGRectMake(0, 0, 10, 10));
    // Runs up the left side first, against the outer square's direction. The windings cancel to 0
    // at (5, 5), which makes a hole under both rules.
    CGPoint hole[] = {{3, 3}, {3, 7}, {7, 7}, {7, 3}};
    CGPathAddLines(reversed, nullptr, hole, 4);
    CGPathCloseSubpath(reversed);

    struct Case {
        CGPathRef path;
        CGPoint point;
        bool nonZero, evenOdd;
    } cases[] = {
        {same, {5, 5}, true, false},      {same, {1, 1}, true, true},     {same, {11, 5}, false, false},
        {reversed, {5, 5}, false, false}, {reversed, {1, 9}, true, true}, {reversed, {-1, -1}, false, false},
    };
    for (const auto& c : cases) {
        // Names the point in a failure message, as all cases share the same two checks.
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        EXPECT_EQ(CGPathContainsPoint(c.path, nullptr, c.point, false), c.nonZero);
        EXPECT_EQ(CGPathContainsPoint(c.path, nullptr, c.point, true), c.evenOdd);
    }
}

TEST(CGPath, CurvedShapesContainAndBound) {
    auto ellipse = CGPathCreateWithEllipseInRect(CGRectMake(0, 0, 20, 10), nullptr);
    EXPECT_TRUE(CGPathContainsPoint(ellipse, nullptr, {10, 5}, false));
    EXPECT_TRUE(CGPathContainsPoint(ellipse, nullptr, {19.5, 5}, false));
    // Inside the bounding box but outside the curve: (9/10)² + (4/5)² = 0.81 + 0.64 = 1.45, which
    // is above 1.
    EXPECT_FALSE(CGPathContainsPoint(ellipse, nullptr, {1, 1}, false));
    expectRectNear(CGPathGetPathBoundingBox(ellipse), CGRectMake(0, 0, 20, 10), 1e-9);

    // A unit circle: points just inside and outside the curve, between the flattening vertices.
    auto unit = CGPathCreateWithEllipseInRect(CGRectMake(-1, -1, 2, 2), nullptr);
    const double a = 0.3;
    // The two points lie 0.1% of the radius either side of the circle, so too coarse a flattening
    // would put the inner one outside.
    EXPECT_TRUE(CGPathContainsPoint(unit, nullptr, {0.999 * std::cos(a), 0.999 * std::sin(a)}, false));
    EXPECT_FALSE(CGPathContainsPoint(unit, nullptr, {1.001 * std::cos(a), 1.001 * std::sin(a)}, false));

    auto rounded = CGPathCreateWithRoundedRect(CGRectMake(0, 0, 10, 10), 3, 3, nullptr);
    // The corner's arc is centred on (3, 3); this point is about 3.82 away, beyond the radius of
    // 3. The next point is just as near the edge but on its straight part, x from 3 to 7.
    EXPECT_FALSE(CGPathContainsPoint(rounded, nullptr, {0.3, 0.3}, false));
    EXPECT_TRUE(CGPathContainsPoint(rounded, nullptr, {5, 0.3}, false));
    expectRectNear(CGPathGetPathBoundingBox(rounded), CGRectMake(0, 0, 10, 10), 1e-9);

    // A quarter arc: the control-point box reaches past the curve, the path box does not.
    auto arc = CGPathCreateMutable();
    CGPathAddArc(arc, nullptr, 0, 0, 10, 0, M_PI / 2, false);
    expectRectNear(CGPathGetPathBoundingBox(arc), CGRectMake(0, 0, 10, 10), 1e-6);
    CGRect control = CGPathGetBoundingBox(arc);
    EXPECT_NEAR(control.size.width, 10, 1e-9);
    EXPECT_GT(control.size.height, 5.5);  // control point at (10, 5.52)
    // An empty path has the null rect as its box, which differs from a zero rect at the origin.
    EXPECT_TRUE(CGRectIsNull(CGPathGetBoundingBox(CGPathCreateMutable())));
}

TEST(CGPath, ArcDirectionAndArcToPoint) {
    // Clockwise from 0 to π/2 goes the long way round (three quarters), through (0,-10).
    auto cw = CGPathCreateMutable();
    CGPathAddArc(cw, nullptr, 0, 0, 10, 0, M_PI / 2, true);
    CGRect box = CGPathGetPathBoundingBox(cw);
    expectRectNear(box, CGRectMake(-10, -10, 20, 20), 1e-6);
    // The arc ends at (0, 10) in either direction; only the way there differs.
    EXPECT_NEAR(CGPathGetCurrentPoint(cw).y, 10, 1e-9);

    // A corner at (10,0) between the lines from (0,0) and to (10,10), radius 2: tangent points (8,0) and (10,2).
    auto p = CGPathCreateMutable();
    CGPathMoveToPoint(p, nullptr, 0, 0);
    // At a right angle the tangent points lie radius / tan(45°) = 2 from the corner, one along
    // each line.
    CGPathAddArcToPoint(p, nullptr, 10, 0, 10, 10, 2);
    // Expects the move, the joining line to (8, 0) and at least one element for the arc. It must
    // stop the test on failure, because element 1 is read next.
    ASSERT_GE(p->elements().size(), 3u);
    EXPECT_EQ(p->elements()[1].type, kCGPathElementAddLineToPoint);
    EXPECT_NEAR(p->elements()[1].points[0].x, 8, 1e-9);
    EXPECT_NEAR(CGPathGetCurrentPoint(p).x, 10, 1e-9);
    EXPECT_NEAR(CGPathGetCurrentPoint(p).y, 2, 1e-9);
}

TEST(CGPath, TransformCopyAndApply) {
    CGAffineTransform t = CGAffineTransformMakeTranslation(5, 0);
    auto p = CGPathCreateMutable();
    // Only this call passes the translation, so (0, 0) is stored as (5, 0) while the later points
    // are stored as given.
    CGPathMoveToPoint(p, &t, 0, 0);
    CGPathAddLineToPoint(p, nullptr, 1, 1);
    CGPathAddQuadCurveToPoint(p, nullptr, 2, 2, 3, 0);
    CGPathAddCurveToPoint(p, nullptr, 4, 1, 5, 1, 6, 0);
    CGPathCloseSubpath(p);
    EXPECT_EQ(p->elements()[0].points[0], CGPointMake(5, 0));

    auto copy = CGPathCreateCopy(p);
    EXPECT_TRUE(CGPathEqualToPath(copy, p));
    // Extends the original only: the copy must keep its five elements, and it is the copy that
    // gets scaled below.
    CGPathAddLineToPoint(p, nullptr, 9, 9);
    EXPECT_FALSE(CGPathEqualToPath(copy, p));

    auto scale = CGAffineTransformMakeScale(2, 2);
    auto scaled = CGPathCreateCopyByTransformingPath(copy, &scale);
    std::vector<CGPathElementType> types;
    std::vector<CGPoint> ends;
    CGPathApply(scaled, [&](const CGPathElement& e) {
        types.push_back(e.type);
        // A cubic element holds two control points and then its end point, so index 2 is the end:
        // (6, 0) scaled by 2 gives (12, 0).
        if (e.type == kCGPathElementAddCurveToPoint) ends.push_back(e.points[2]);
    });
    EXPECT_EQ(types, (std::vector<CGPathElementType>{kCGPathElementMoveToPoint, kCGPathElementAddLineToPoint,
                                                     kCGPathElementAddQuadCurveToPoint, kCGPathElementAddCurveToPoint,
                                                     kCGPathElementCloseSubpath}));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], CGPointMake(12, 0));
    // A transform on containment maps the point into the path's space first.
    auto square = CGPathCreateWithRect(CGRectMake(0, 0, 1, 1), nullptr);
    // The scaled square spans 0 to 2 and so holds the point; in the square's own space the point
    // is (0.75, 0.75).
    EXPECT_TRUE(CGPathContainsPoint(square, &scale, {1.5, 1.5}, false));
}

TEST(CGColor, ComponentsEqualityAndConstants) {
    CGFloat comps[] = {0.1, 0.2, 0.3, 0.4};
    auto a = CGColorCreate(CGColorSpaceCreateDeviceRGB(), comps);
    auto b = CGColorCreate(CGColorSpaceCreateDeviceRGB(), comps);
    // Two separately created colours are equal because their space and components match, not
    // because they are one object.
    EXPECT_TRUE(CGColorEqualToColor(a, b));
    // Alpha counts as a component: three colour values plus alpha.
    EXPECT_EQ(CGColorGetNumberOfComponents(a), 4u);
    EXPECT_DOUBLE_EQ(CGColorGetComponents(a)[2], 0.3);
    EXPECT_DOUBLE_EQ(CGColorGetAlpha(a), 0.4);
    // Same numbers in another space are another colour.
    EXPECT_FALSE(CGColorEqualToColor(a, CGColorCreateGenericRGB(0.1, 0.2, 0.3, 0.4)));
    EXPECT_DOUBLE_EQ(CGColorGetAlpha(CGColorCreateCopyWithAlpha(a, 1)), 1);
    auto white = CGColorGetConstantColor(kCGColorWhite);
    // One grey value plus alpha. The count for a colour space below leaves alpha out, hence 3 for
    // sRGB.
    EXPECT_EQ(CGColorGetNumberOfComponents(white), 2u);
    EXPECT_EQ(CGColorSpaceGetModel(CGColorGetColorSpace(white)), kCGColorSpaceModelMonochrome);
    EXPECT_EQ(CGColorSpaceGetNumberOfComponents(CGColorSpaceCreateWithName(kCGColorSpaceSRGB)), 3u);
    // An unknown name yields null, not a default space.
    EXPECT_EQ(CGColorSpaceCreateWithName("no such space"), nullptr);
}

}  // namespace
