/*
 * Checks rectangle algebra, rectangle division and affine transforms against results worked out by
 * hand. Most comparisons are exact, because the inputs are small numbers; only the round trip
 * through an inverse allows a tolerance. The special null and infinite rects get their own cases,
 * since they act as the neutral elements of union and intersection.
 */
#include <CoreGraphics/CGGeometry.h>
#include <gtest/gtest.h>

TEST(CGGeometry, RectAlgebraWithNullAndInfinite) {
    CGRect a = CGRectMake(0, 0, 10, 10), b = CGRectMake(5, 5, 10, 10);
    EXPECT_EQ(CGRectIntersection(a, b), CGRectMake(5, 5, 5, 5));
    EXPECT_EQ(CGRectUnion(a, b), CGRectMake(0, 0, 15, 15));
    EXPECT_TRUE(CGRectIsNull(CGRectIntersection(a, CGRectMake(20, 20, 1, 1))));
    EXPECT_EQ(CGRectUnion(CGRectNull, a), a);
    EXPECT_EQ(CGRectIntersection(CGRectInfinite, a), a);
    EXPECT_TRUE(CGRectIsInfinite(CGRectUnion(CGRectInfinite, a)));
    EXPECT_TRUE(CGRectIsEmpty(CGRectNull));
    EXPECT_FALSE(CGRectIsEmpty(CGRectInfinite));
    // Negative sizes move the origin: x = 10 - 4 = 6 and y = 10 - 6 = 4.
    EXPECT_EQ(CGRectStandardize(CGRectMake(10, 10, -4, -6)), CGRectMake(6, 4, 4, 6));
    // Rounds outwards: x spans 0.5 to 1.5 and y 0.25 to 1.25, so both grow to 0 to 2.
    EXPECT_EQ(CGRectIntegral(CGRectMake(0.5, 0.25, 1, 1)), CGRectMake(0, 0, 2, 2));
    EXPECT_TRUE(CGRectContainsPoint(a, {0, 0}));
    // The maximum edges are exclusive, unlike the minimum edges tested above.
    EXPECT_FALSE(CGRectContainsPoint(a, {10, 5}));
    // Taking 6 off both sides leaves a width of 10 - 12 = -2, which gives the null rect.
    EXPECT_TRUE(CGRectIsNull(CGRectInset(a, 6, 0)));
}

TEST(CGGeometry, DivideCutsTheSliceFromTheEdgeAndClampsIt) {
    struct Case {
        CGRectEdge edge;
        CGFloat amount;
        CGRect slice, remainder;
    };
    const CGRect r = CGRectMake(14, 26, -4, -6);  // standardised to (10, 20, 4, 6)
    // The last two cases clamp the amount: 9 is cut to the width 4, leaving a zero-width
    // remainder, and -3 becomes 0, giving a zero-height slice.
    for (const Case& c : {Case{CGRectMinXEdge, 1, CGRectMake(10, 20, 1, 6), CGRectMake(11, 20, 3, 6)},
                          Case{CGRectMaxXEdge, 1, CGRectMake(13, 20, 1, 6), CGRectMake(10, 20, 3, 6)},
                          Case{CGRectMinYEdge, 2, CGRectMake(10, 20, 4, 2), CGRectMake(10, 22, 4, 4)},
                          Case{CGRectMaxYEdge, 2, CGRectMake(10, 24, 4, 2), CGRectMake(10, 20, 4, 4)},
                          Case{CGRectMaxXEdge, 9, CGRectMake(10, 20, 4, 6), CGRectMake(10, 20, 0, 6)},
                          Case{CGRectMinYEdge, -3, CGRectMake(10, 20, 4, 0), CGRectMake(10, 20, 4, 6)}}) {
        CGRect slice, remainder;
        CGRectDivide(r, &slice, &remainder, c.amount, c.edge);
        EXPECT_EQ(slice, c.slice) << int(c.edge) << " " << c.amount;
        EXPECT_EQ(remainder, c.remainder) << int(c.edge) << " " << c.amount;
    }
}

TEST(CGGeometry, TransformsComposeInPlatformOrder) {
    // Translate then scale: the scale applies first to points.
    CGAffineTransform t = CGAffineTransformScale(CGAffineTransformMakeTranslation(10, 0), 2, 2);
    EXPECT_EQ(CGPointApplyAffineTransform({1, 1}, t), CGPointMake(12, 2));
    CGAffineTransform r = CGAffineTransformMakeRotation(M_PI_2);
    // A quarter turn sends (x, y) to (-y, x), so x spans -2 to 0 and y 0 to 4.
    EXPECT_EQ(CGRectApplyAffineTransform(CGRectMake(0, 0, 4, 2), r), CGRectMake(-2, 0, 2, 4));
    CGAffineTransform inv = CGAffineTransformInvert(t);
    CGPoint p = CGPointApplyAffineTransform(CGPointApplyAffineTransform({3, 7}, t), inv);
    EXPECT_NEAR(p.x, 3, 1e-12);
    EXPECT_NEAR(p.y, 7, 1e-12);
    CGAffineTransform singular = CGAffineTransformMakeScale(0, 1);
    // A zero x scale has no inverse, so the transform comes back unchanged.
    EXPECT_EQ(CGAffineTransformInvert(singular), singular);
}
