// Bezier paths over CGPath: building, bounds, containment by fill rule,
// transforms, appending, and stroking with the path's own settings.

#include <UIKit/UIBezierPath.h>

#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGImage.h>
#include <gtest/gtest.h>

#include <vector>

TEST(UIBezierPath, BuildsMeasuresAndContains) {
    auto empty = UIBezierPath::bezierPath();
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_TRUE(CGRectIsNull(empty->bounds()));

    auto p = UIBezierPath::bezierPath();
    p->moveToPoint({0, 0});
    p->addLineToPoint({10, 0});
    p->addCurveToPoint({10, 10}, {20, 0}, {20, 10});
    p->closePath();
    EXPECT_EQ(p->bounds(), CGRectMake(0, 0, 20, 10));  // control points included
    EXPECT_TRUE(p->containsPoint({9, 2}));
    EXPECT_FALSE(p->containsPoint({-1, 2}));

    // Two nested squares: inside both is filled by non-zero winding, a hole by even-odd.
    auto rings = UIBezierPath::bezierPathWithRect({{0, 0}, {10, 10}});
    rings->appendPath(*UIBezierPath::bezierPathWithRect({{2, 2}, {6, 6}}));
    EXPECT_TRUE(rings->containsPoint({5, 5}));
    rings->setUsesEvenOddFillRule(true);
    EXPECT_FALSE(rings->containsPoint({5, 5}));
    EXPECT_TRUE(rings->containsPoint({1, 5}));

    auto moved = rings->copy();
    moved->applyTransform(CGAffineTransformMakeTranslation(100, 0));
    EXPECT_EQ(moved->bounds().origin.x, 100);
    EXPECT_EQ(rings->bounds().origin.x, 0);  // the copy is its own
    auto cg = moved->CGPath();
    moved->addLineToPoint({0, 0});
    EXPECT_NE(moved->CGPath(), cg);  // a change makes a new CGPath
}

TEST(UIBezierPath, StrokesWithItsOwnWidth) {
    std::vector<uint8_t> px(40 * 40 * 4, 0);
    auto c =
        CGBitmapContextCreate(px.data(), 40, 40, 8, 160, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    auto line = UIBezierPath::bezierPath();
    line->moveToPoint({5, 20});
    line->addLineToPoint({35, 20});
    line->setLineWidth(8);
    CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
    CGContextSetLineWidth(c, 1);
    line->strokeInContext(c);
    auto alpha = [&](int x, int y) { return px[size_t((y * 40 + x) * 4 + 3)]; };
    int rows = 0;
    for (int y = 0; y < 40; ++y) rows += alpha(20, y) > 128;
    EXPECT_EQ(rows, 8);
    EXPECT_EQ(alpha(2, 20), 0);  // butt caps by default
}
