// Path kinds: screen input (speeds, easy velocity, reduction), smoothing,
// fitting and composite display paths, and the expressive width profile.

#include "MQDrawing.h"
#include "MQDrawingGeometry.h"
#include "MQDrawingPathSmooth.h"

#include <CoreGraphics/CGContext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <array>
#include <random>

namespace {

std::shared_ptr<MQDrawingPathScreenInput> samples(const std::vector<CGPoint>& pts, double dt) {
    auto raw = MQDrawingPathScreenInput::path();
    double t = 0;
    for (CGPoint p : pts) raw->addRawInputPoint(p, t), t += dt;
    return raw;
}

TEST(DrawingPathKinds, EasyVelocityFollowsTheSmoothedSpeed) {
    std::vector<CGPoint> pts;
    for (int i = 0; i < 11; ++i) pts.push_back({double(i), 0});
    auto raw = samples(pts, 0.1);
    auto at = [&](size_t i) { return static_cast<MQDrawingPointScreenInput&>(*raw->pathPoints()[i]); };
    EXPECT_EQ(at(0).distance, 0);
    EXPECT_EQ(at(0).rawVelocity, 0);
    EXPECT_EQ(at(0).easyVelocity, 1);
    EXPECT_NEAR(at(2).rawVelocity, 2, 1e-9);
    EXPECT_NEAR(at(2).easyVelocity, 1 - std::pow(0.5, 0.25), 1e-6);
    EXPECT_NEAR(at(10).rawVelocity, 10, 1e-9);
    EXPECT_NEAR(at(10).easyVelocity, 0.438, 1e-3);
    // A zero time step counts as speed 0.
    raw->addRawInputPoint({12, 0}, 0.9);
    EXPECT_TRUE(std::isfinite(at(11).rawVelocity));
}

TEST(DrawingPathKinds, ReductionByAreaKeepsEndsAndPendingOffsets) {
    std::vector<CGPoint> pts;
    for (int i = 0; i <= 20; ++i) pts.push_back({double(i), i == 10 ? 5.0 : 0.0});
    auto raw = samples(pts, 1);
    for (auto& p : raw->pathPoints()) p->setOffset({3, 4});
    auto first = raw->pathPoints().front(), last = raw->pathPoints().back(), peak = raw->pathPoints()[10];
    raw->reduceRawInputPathByAreaThreshold(1, 2);
    // Flat runs vanish; the peak and the two ends stay (its neighbours may too).
    EXPECT_LE(raw->count(), 5u);
    EXPECT_EQ(raw->pathPoints().front(), first);
    EXPECT_EQ(raw->pathPoints().back(), last);
    EXPECT_NE(raw->indexOfPoint(peak.get()), -1);
    for (auto& p : raw->pathPoints()) EXPECT_EQ(p->offset(), CGVectorMake(3, 4));
    size_t before = raw->count();
    raw->reduceRawInputPathByAreaThreshold(0, 0);  // no threshold: nothing removed
    EXPECT_EQ(raw->count(), before);
}

TEST(DrawingPathKinds, SmoothingGivesFiniteHandlesOnStraightRuns) {
    auto p = std::static_pointer_cast<MQDrawingPathSmooth>(MQDrawingPathSmooth::path());
    p->addCGPoint({0, 0});
    p->addCGPoint({10, 10});
    p->addCGPoint({30, 30});
    p->update();
    auto pt = [&](size_t i) { return std::static_pointer_cast<MQDrawingPointBezier>(p->pathPoints()[i]); };
    // Open ends are corners with their handles on the points.
    EXPECT_EQ(pt(0)->smoothMode(), 1);
    EXPECT_EQ(pt(0)->controlHandleOut(), pt(0)->position());
    EXPECT_EQ(pt(2)->controlHandleIn(), pt(2)->position());
    // Three points on one line: the straight-line limit, a third of each chord.
    CGVector in = pt(1)->controlVectorIn(), out = pt(1)->controlVectorOut();
    ASSERT_TRUE(std::isfinite(in.dx) && std::isfinite(out.dy));
    EXPECT_NEAR(std::hypot(in.dx, in.dy), std::hypot(10, 10) / 3, 1e-4);
    EXPECT_NEAR(std::hypot(out.dx, out.dy), std::hypot(20, 20) / 3, 1e-4);
    EXPECT_LT(in.dx, 0);
    EXPECT_GT(out.dx, 0);
}

TEST(DrawingPathKinds, FittingAStraightStrokeAppendsEvery500Units) {
    for (double sigma : {1.0, 2.0}) {
        auto p = std::static_pointer_cast<MQDrawingPathOptimized>(MQDrawingPathOptimized::path());
        p->beginRawInput();
        p->rawInputPath()->setInputScale(sigma);
        for (int i = 0; i <= 1200; ++i) p->rawInputPath()->addRawInputPoint({i / sigma, 0}, i);
        p->update();
        std::vector<double> xs;
        for (auto& q : p->pathPoints()) xs.push_back(q->position().x * sigma);
        EXPECT_EQ(xs, (std::vector<double>{0, 499, 998, 1199})) << sigma;
    }
}

std::shared_ptr<MQDrawingPathComposite> hairpin() {
    auto c = MQDrawingPathComposite::path();
    c->beginRawInput();
    int t = 0;
    for (int i = 0; i <= 200; i += 2) c->rawInputPath()->addRawInputPoint({double(i), 100}, t++);
    for (int i = 200; i >= 0; i -= 2) c->rawInputPath()->addRawInputPoint({double(i), 110}, t++);
    c->setLineWidth(8);
    c->update();
    return c;
}

TEST(DrawingPathKinds, HairpinMakesACornerAndASecondDisplayPath) {
    auto c = hairpin();
    size_t interiorCorners = 0;
    for (size_t i = 1; i + 1 < c->count(); ++i)
        interiorCorners += static_cast<MQDrawingPointBezier&>(*c->pathPoints()[i]).smoothMode() == 1;
    EXPECT_GE(interiorCorners, 1u);
    ASSERT_EQ(c->displayPaths.size(), interiorCorners + 1);
    EXPECT_EQ(c->displayPaths[0]->pathPoints().front()->position(), c->pathPoints().front()->position());
    EXPECT_EQ(c->displayPaths.back()->pathPoints().back()->position(), c->pathPoints().back()->position());
    for (auto& d : c->displayPaths) {
        EXPECT_FALSE(d->closed());
        EXPECT_EQ(d->lineWidth(), 8);
        EXPECT_EQ(d->parent.lock(), c);
    }
    // Hit testing follows the composite's own curve.
    EXPECT_TRUE(c->containsPoint({100, 100}, 3));
    EXPECT_FALSE(c->containsPoint({100, 140}, 3));
    c->finalizeRawInput();
    EXPECT_FALSE(c->rawInputPath());
}

TEST(DrawingPathKinds, ClosedCompositesShowOneDisplayPath) {
    auto c = MQDrawingPathComposite::path();
    for (CGPoint q : {CGPoint{0, 0}, CGPoint{40, 0}, CGPoint{40, 40}, CGPoint{0, 40}}) c->addCGPoint(q);
    c->setClosed(true);  // a closed smooth path starts at a corner
    c->update();
    ASSERT_EQ(c->displayPaths.size(), 1u);
    auto& one = *c->displayPaths[0];
    ASSERT_EQ(one.count(), 5u);  // from the corner round to it again
    EXPECT_EQ(one.pathPoints().front()->position(), CGPointMake(0, 0));
    EXPECT_EQ(one.pathPoints().back()->position(), CGPointMake(0, 0));
    EXPECT_FALSE(one.closed());
    for (auto& p : c->pathPoints()) static_cast<MQDrawingPointBezier&>(*p).setSmoothMode(0);
    c->update();
    ASSERT_EQ(c->displayPaths.size(), 1u);
    EXPECT_EQ(c->displayPaths[0]->count(), 4u);  // a clone of the composite itself
    EXPECT_TRUE(c->displayPaths[0]->closed());
}

TEST(DrawingPathKinds, WidthProfileRisesToTheMiddleAndFallsBack) {
    auto e = MQDrawingPathExpressive::path();
    for (int i = 0; i <= 4; ++i) e->addCGPoint({i * 10.0, 0});
    e->update();
    auto w = [&](size_t i) { return static_cast<MQDrawingPointExpressive&>(*e->pathPoints()[i]).widthAsFraction; };
    EXPECT_EQ(w(0), 0);
    EXPECT_EQ(w(2), 1);
    EXPECT_EQ(w(4), 0);
    EXPECT_NEAR(w(1), std::cbrt(0.5), 1e-6);  // falloff 3: the cube root
    EXPECT_DOUBLE_EQ(e->linearLength, 40);
    // A stroke without length is a dot at full width.
    auto dot = MQDrawingPathExpressive::path();
    dot->addCGPoint({5, 5});
    dot->addCGPoint({5, 5});
    dot->update();
    EXPECT_EQ(static_cast<MQDrawingPointExpressive&>(*dot->pathPoints()[0]).widthAsFraction, 1);
    EXPECT_EQ(static_cast<MQDrawingPointExpressive&>(*dot->pathPoints()[1]).lineWidth(), 1);
    EXPECT_TRUE(std::isfinite(dot->bezierPath()->bounds().origin.x));
}

// Filled alpha of a path in a 200 x 100 bitmap, and the ink's thickness down one column
// (coverage summed, so a level stroke's width to a fraction of a pixel).
struct Coverage {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(200 * 100 * 4, 0);
    CGContextRef context() {
        return CGBitmapContextCreate(pixels.data(), 200, 100, 8, 800, CGColorSpaceCreateDeviceRGB(),
                                     kCGImageAlphaPremultipliedLast);
    }
    double thickness(int x) const {
        double n = 0;
        for (int y = 0; y < 100; ++y) n += pixels[size_t((y * 200 + x) * 4 + 3)] / 255.0;
        return n;
    }
};

// The drawn outline follows the width profile: a level path of five evenly spaced points is
// the cube root of one half of its line width at both ends, its full width at the middle and,
// a quarter of the way along, the width of the fraction there (itself a cube root of one half).
TEST(DrawingPathKinds, OutlineIsThinnerAtTheEndsByTheProfile) {
    auto e = MQDrawingPathExpressive::path();
    for (int i = 0; i <= 4; ++i) {
        const double x = 10 + 45.0 * i;
        auto p = std::static_pointer_cast<MQDrawingPointBezier>(e->addCGPoint({x, 50}));
        p->setControlHandleIn({x - 15, 50});
        p->setControlHandleOut({x + 15, 50});
    }
    e->setLineWidth(20);
    e->update();
    Coverage ink;
    auto ctx = ink.context();
    CGContextBeginPath(ctx);
    CGContextAddPath(ctx, e->bezierPath()->CGPath());
    CGContextFillPath(ctx);
    const auto width = [](double fraction) { return 20 * std::cbrt(0.5 + 0.5 * fraction); };
    const std::pair<int, double> cases[] = {
        {10, width(0)},               // the column from the first point on
        {189, width(0)},              // the column up to the last
        {54, width(std::cbrt(0.5))},  // up to the second point
        {100, width(1)},              // from the middle one on
    };
    for (auto [column, expected] : cases) EXPECT_NEAR(ink.thickness(column), expected, 0.25) << column;
    EXPECT_LT(ink.thickness(10), 0.8 * ink.thickness(100));
}

// A smooth point whose handles lie on it (as the fitting leaves them where a stroke runs straight)
// still faces along the path: the ink keeps at least its end width all along, never breaking off
// at such a point.
TEST(DrawingPathKinds, OutlineRunsOnThroughHandlesLyingOnTheirPoints) {
    auto e = MQDrawingPathExpressive::path();
    for (int i = 0; i <= 4; ++i) {
        const double x = 10 + 45.0 * i;
        auto p = std::static_pointer_cast<MQDrawingPointBezier>(e->addCGPoint({x, 50}));
        const bool onPoint = i == 1 || i == 2;
        p->setControlHandleIn({onPoint ? x : x - 15, 50});
        p->setControlHandleOut({onPoint ? x : x + 15, 50});
    }
    e->setLineWidth(20);
    e->update();
    Coverage ink;
    auto ctx = ink.context();
    CGContextBeginPath(ctx);
    CGContextAddPath(ctx, e->bezierPath()->CGPath());
    CGContextFillPath(ctx);
    const double endWidth = 20 * std::cbrt(0.5);
    for (int column = 11; column < 189; ++column) EXPECT_GT(ink.thickness(column), endWidth - 0.5) << column;
}

TEST(DrawingPathKinds, FlatteningBetweenCornersAndOutlinePatches) {
    auto e = MQDrawingPathExpressive::path();
    for (CGPoint q : {CGPoint{0, 0}, CGPoint{30, 0}}) {
        auto p = std::static_pointer_cast<MQDrawingPointBezier>(e->addCGPoint(q));
        p->setSmoothMode(1);
        p->setControlHandleIn(q);
        p->setControlHandleOut(q);
    }
    auto flat = e->flattenWithThreshold(0.975);
    ASSERT_EQ(flat->count(), 3u);
    auto wf = [&](size_t i) { return static_cast<MQDrawingPointExpressive&>(*flat->pathPoints()[i]).widthAsFraction; };
    EXPECT_EQ(wf(0), 0.666);
    EXPECT_EQ(wf(1), 0.333);
    EXPECT_EQ(wf(2), 0.666);
    // Four quadrilaterals per segment; the drawn outline is one polygon round them all.
    e->setLineWidth(6);
    e->update();
    auto& flatE = *std::static_pointer_cast<MQDrawingPathExpressive>(flat);
    auto closes = [](const MQBezierPath& p) {
        size_t n = 0;
        for (auto& el : p.CGPath()->elements()) n += el.type == kCGPathElementCloseSubpath;
        return n;
    };
    for (int64_t k = 0; k < 2; ++k)
        EXPECT_EQ(closes(*MQDrawingPathExpressive::bezierPathQuadsForPath(flatE, k).path), 4u);
    // The halves meet on the same cross-section, so the outline runs on through it.
    EXPECT_EQ(closes(*MQDrawingPathExpressive::bezierPathForPath(flatE)), 1u);
}

// The drawn outline (one polygon a segment) against the quadrilaterals it stands
// for: filled with the non-zero rule they cover the same points, so their pixels
// may differ only by coverage rounding.
TEST(DrawingPathKinds, SegmentOutlinesFillAsTheirQuadrilaterals) {
    auto fill = [](const std::vector<MQBezierPathRef>& paths) {
        std::vector<uint8_t> px(size_t(240 * 160 * 4), 0);
        auto ctx = CGBitmapContextCreate(px.data(), 240, 160, 8, 240 * 4, CGColorSpaceCreateDeviceRGB(),
                                         CGBitmapInfo(kCGImageAlphaPremultipliedFirst) | kCGBitmapByteOrder32Little);
        CGContextTranslateCTM(ctx, 0.37, 0.61);  // edges off the pixel grid
        CGContextBeginPath(ctx);
        for (auto& p : paths) CGContextAddPath(ctx, p->CGPath());
        CGContextFillPath(ctx);
        return px;
    };
    auto bezier = [](std::initializer_list<std::array<CGPoint, 3>> pts, bool closed, double width = 14) {
        auto e = MQDrawingPathExpressive::path();
        for (auto& [in, at, out] : pts) {
            auto p = std::static_pointer_cast<MQDrawingPointBezier>(e->addCGPoint(at));
            p->setControlHandleIn(in);
            p->setControlHandleOut(out);
        }
        e->setClosed(closed);
        e->setLineWidth(width);
        e->update();
        return e;
    };
    std::mt19937 rng(39);
    std::uniform_real_distribution<double> jitter(-25, 25);
    auto wander = MQDrawingPathExpressive::path();
    for (int i = 0; i < 12; ++i) {
        CGPoint at{20 + i * 17.0 + jitter(rng), 80 + 2 * jitter(rng)};
        auto p = std::static_pointer_cast<MQDrawingPointBezier>(wander->addCGPoint(at));
        p->setControlHandleIn({at.x - 8 + jitter(rng) / 3, at.y + jitter(rng)});
        p->setControlHandleOut({at.x + 8 + jitter(rng) / 3, at.y + jitter(rng)});
    }
    wander->setLineWidth(18);
    wander->update();
    const std::shared_ptr<MQDrawingPathExpressive> cases[] = {
        wander,
        // A short segment bent back on itself: its end cross-sections cross, so the inner side folds.
        bezier({{{{30, 50}, {60, 80}, {90, 110}}}, {{{48, 110}, {78, 80}, {108, 50}}}}, false, 40),
        // Handles pulled back past the points: patches turn over and overlap.
        bezier({{{{60, 80}, {30, 80}, {-20, 60}}}, {{{260, 100}, {210, 80}, {180, 80}}}}, false),
        bezier({{{{30, 20}, {60, 20}, {90, 20}}},
                {{{200, 30}, {200, 80}, {200, 130}}},
                {{{90, 140}, {60, 140}, {30, 140}}}},
               true),
    };
    const auto hairpin = MQDrawingPathExpressive::bezierPathQuadsForPath_SIMPLE_LERP(*cases[1], 0);
    CGPoint crossing;
    ASSERT_TRUE(intersectTwoLines(hairpin.aPlus, hairpin.aMinus, hairpin.bPlus, hairpin.bMinus, &crossing));
    for (size_t c = 0; c < std::size(cases); ++c) {
        auto& e = *cases[c];
        const int64_t segments = e.closed() ? int64_t(e.count()) : int64_t(e.count()) - 1;
        std::vector<MQBezierPathRef> quads;
        for (int64_t k = 0; k < segments; ++k)
            quads.push_back(MQDrawingPathExpressive::bezierPathQuadsForPath(e, k).path);
        const auto outline = MQDrawingPathExpressive::bezierPathForPath(e);
        const auto expected = fill(quads), got = fill({outline});
        size_t closes = 0;
        for (auto& el : outline->CGPath()->elements()) closes += el.type == kCGPathElementCloseSubpath;
        if (c == 3) {
            EXPECT_EQ(closes, 1u);  // its segments meet on shared cross-sections: one polygon
        }
        size_t inked = 0, differing = 0;
        for (size_t i = 3; i < expected.size(); i += 4) inked += expected[i] > 0;
        int worst = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            differing += expected[i] != got[i];
            worst = std::max(worst, std::abs(int(expected[i]) - int(got[i])));
        }
        EXPECT_GT(inked, 500u) << c;
        // The rasterizer rounds coverage along shared edges a little differently:
        // a level of 255 now and then, never more.
        EXPECT_LE(worst, 1) << c;
        EXPECT_LE(differing * 100, inked) << c;
    }
}

TEST(DrawingPathKinds, EveryPatchBuilderSpansTheWidth) {
    auto e = MQDrawingPathExpressive::path();
    for (double x : {0.0, 30.0}) {
        auto p = std::static_pointer_cast<MQDrawingPointBezier>(e->addCGPoint({x, 0}));
        p->setControlHandleIn({x - 10, 0});
        p->setControlHandleOut({x + 10, 0});
    }
    e->setLineWidth(6);
    e->variableWidth = false;
    e->update();
    const MQBezierPathRef outlines[] = {
        MQDrawingPathExpressive::bezierPathQuadsForPath(*e, 0).path,
        MQDrawingPathExpressive::bezierPathQuadsForPath_CLEAN_LERP(*e, 0).path,
        MQDrawingPathExpressive::bezierPathQuadsForPath_SIMPLE_LERP(*e, 0).path,
        MQDrawingPathExpressive::bezierPathPolygonForPath(*e, 0),
    };
    for (size_t i = 0; i < 4; ++i) {
        CGRect b = outlines[i]->bounds();
        EXPECT_NEAR(b.origin.x, 0, 1e-9) << i;
        EXPECT_NEAR(b.size.width, 30, 1e-9) << i;
        EXPECT_NEAR(b.origin.y, -3, 1e-9) << i;
        EXPECT_NEAR(b.size.height, 6, 1e-9) << i;
        EXPECT_TRUE(outlines[i]->containsPoint({15, 2.5})) << i;
    }
    auto corners = MQDrawingPathExpressive::bezierPathQuadsForPath_SIMPLE_LERP(*e, 0);
    EXPECT_NEAR(std::fabs(corners.aPlus.y - corners.aMinus.y), 6, 1e-9);
}

struct Ink {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(200 * 100 * 4, 0);
    explicit Ink(MQDrawingElement& e) {
        auto ctx = CGBitmapContextCreate(pixels.data(), 200, 100, 8, 800, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedLast);
        e.drawInContext(ctx, 1);
    }
    int thickness(int x) const {
        int n = 0;
        for (int y = 0; y < 100; ++y) n += pixels[size_t((y * 200 + x) * 4 + 3)] > 128;
        return n;
    }
};

std::shared_ptr<MQDrawingPathComposite> stroke(double amplitude) {
    auto c = MQDrawingPathComposite::path();
    c->beginRawInput();
    for (int i = 0; i <= 100; ++i)
        c->rawInputPath()->addRawInputPoint({10 + i * 1.8, 50 + amplitude * std::sin(i / 16.0)}, i);
    c->setLineWidth(16);
    c->update();
    c->finalizeRawInput();
    c->update();
    return c;
}

TEST(DrawingPathKinds, CompositeInkCoversTheStrokeAndTapers) {
    // Solid ink all along a bent stroke: no holes between patches.
    Ink bent(*stroke(20));
    int gaps = 0;
    for (int x = 14; x < 186; ++x) gaps += bent.thickness(x) < 10;
    EXPECT_EQ(gaps, 0);
    // An arch is full width at its middle, where it runs level.
    auto arch = MQDrawingPathComposite::path();
    arch->beginRawInput();
    for (int i = 0; i <= 100; ++i)
        arch->rawInputPath()->addRawInputPoint({10 + i * 1.8, 80 - 50 * std::sin(M_PI * i / 100)}, i);
    arch->setLineWidth(16);
    arch->update();
    Ink archInk(*arch);
    EXPECT_GE(archInk.thickness(100), 16);
    EXPECT_LE(archInk.thickness(100), 18);
    // A stroke level at both ends and at its middle, drawn as a person's stroke is (fitted, then
    // shown through its display paths): thinner at the ends than at the middle, by the profile.
    auto wave = MQDrawingPathComposite::path();
    wave->beginRawInput();
    for (int i = 0; i <= 100; ++i)
        wave->rawInputPath()->addRawInputPoint({10 + i * 1.8, 50 + 25 * std::cos(2 * M_PI * i / 100)}, i);
    wave->setLineWidth(16);
    wave->update();
    wave->finalizeRawInput();
    wave->update();
    ASSERT_EQ(wave->displayPaths.size(), 1u);
    Coverage waveInk;
    wave->drawInContext(waveInk.context(), 1);
    const double end = 16 * std::cbrt(0.5);
    // The first pixel of its length (the end is square to the chord to the next point, a little
    // tilted, so part of its ink falls in the column before) and the pixel after it.
    EXPECT_NEAR(waveInk.thickness(9) + waveInk.thickness(10), end, 0.5);
    EXPECT_LT(waveInk.thickness(11), 0.85 * waveInk.thickness(99));
    EXPECT_NEAR(waveInk.thickness(99), 16, 0.5);
}

}  // namespace
