/*
 * Pins down the numeric and container helpers with small tables of inputs and expected results:
 * colour conversions and blends, colour strings, pairs, scalar maps, averages, growable buffers
 * and interpolation curves. The interpolators need a fixed order: samples go in, finalizeData
 * runs, and then lookups and values are read. The last test draws a plot into a bitmap and counts
 * pixels by colour.
 */
#include "MQColorFunctions.h"
#include "MQContainers.h"
#include "MQInterpolation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using Rgba = std::array<double, 4>;

void expectNear(const Rgba& got, const Rgba& want, const std::string& what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << what << " component " << i;
}

TEST(ColorFunctions, HsvTables) {
    struct Case {
        std::array<double, 3> rgb, hsv;
    };
    // Hue is in degrees from 0 up, so magenta is 300 and not -60. Greys and black have no hue, and
    // the table fixes both hue and saturation at 0 for them.
    const std::vector<Case> toHsv = {
        {{1, 0, 0}, {0, 1, 1}},         {{0, 0, 1}, {240, 1, 1}}, {{1, 0, 1}, {300, 1, 1}},
        {{0.5, 0.5, 0.5}, {0, 0, 0.5}}, {{0, 0, 0}, {0, 0, 0}},   {{0, 1, 0}, {120, 1, 1}},
    };
    for (const auto& c : toHsv) {
        double h, s, v;
        RGBtoHSV(c.rgb[0], c.rgb[1], c.rgb[2], &h, &s, &v);
        EXPECT_NEAR(h, c.hsv[0], 1e-9);
        EXPECT_NEAR(s, c.hsv[1], 1e-9);
        EXPECT_NEAR(v, c.hsv[2], 1e-9);
    }
    // A negative hue counts back from red: -30 is the same angle as 330 and gives (1, 0, 0.5).
    // With saturation 0 the value fills the three channels.
    const std::vector<Case> toRgb = {
        {{0.7, 0.7, 0.7}, {0, 0, 0.7}},
        {{0, 1, 0}, {120, 1, 1}},
        {{1, 0, 1}, {360, 1, 1}},
        {{1, 0, 0.5}, {-30, 1, 1}},
    };
    for (const auto& c : toRgb) {
        double r, g, b;
        HSVtoRGB(c.hsv[0], c.hsv[1], c.hsv[2], &r, &g, &b);
        EXPECT_NEAR(r, c.rgb[0], 1e-9) << c.hsv[0];
        EXPECT_NEAR(g, c.rgb[1], 1e-9) << c.hsv[0];
        EXPECT_NEAR(b, c.rgb[2], 1e-9) << c.hsv[0];
    }
}

TEST(ColorFunctions, LumaPolarRoundTripAndBlends) {
    double h, s, l, r, g, b;
    RGBtoHSL(1, 1, 1, &h, &s, &l);
    EXPECT_NEAR(l, 1, 1e-12);
    // White has no meaningful hue, so `h` is not checked but simply passed back into the reverse
    // conversion. Saturation may miss 0 by a rounding error, hence the wider tolerance than for
    // `l`.
    EXPECT_NEAR(s, 0, 1e-6);
    HSLtoRGB(h, s, l, &r, &g, &b);
    EXPECT_NEAR(r, 1, 1e-6);
    EXPECT_NEAR(g, 1, 1e-6);
    EXPECT_NEAR(b, 1, 1e-6);
    RGBtoHSL(0.2, 0.6, 0.9, &h, &s, &l);
    HSLtoRGB(h, s, l, &r, &g, &b);
    EXPECT_NEAR(r, 0.2, 1e-4);
    EXPECT_NEAR(g, 0.6, 1e-4);
    EXPECT_NEAR(b, 0.9, 1e-4);

    EXPECT_DOUBLE_EQ(blendScalar(2, 4, 0.5), 3);
    // The factor is not clamped: 2 + (4 - 2) * 2 goes past the end to 6.
    EXPECT_DOUBLE_EQ(blendScalar(2, 4, 2), 6);
    EXPECT_DOUBLE_EQ(blendAngle(10, 50, 0.5), 30);
    EXPECT_DOUBLE_EQ(blendAngle(350, 10, 0.75), 5);  // across 0 the short way
    // The short way from 10 to 350 is -20 degrees, and a quarter of it leads to 5.
    EXPECT_DOUBLE_EQ(blendAngle(10, 350, 0.25), 5);
    // The full step gives 10 - 20 = -10, which has to be wrapped back to 350.
    EXPECT_DOUBLE_EQ(blendAngle(10, 350, 1), 350);
}

TEST(ColorFunctions, ColourStrings) {
    // Semicolons mark decimal components: two are grey and alpha, three are red, green and blue,
    // and four add alpha. Otherwise the text is read as hex digits with an optional hash and with
    // spaces skipped; a single digit fills every place, so 7 becomes 0x77 in each channel. Five
    // digits or a letter O among them give opaque black, but a lone decimal such as 0.5 gives
    // clear black.
    const std::vector<std::pair<const char*, Rgba>> cases = {
        {"#F00", {1, 0, 0, 1}},
        {"f00", {1, 0, 0, 1}},
        {"#FF000080", {1, 0, 0, 128 / 255.0}},
        {"0.5;1", {0.5, 0.5, 0.5, 1}},
        {"1;0;0;0.5", {1, 0, 0, 0.5}},
        {"0.5", {0, 0, 0, 0}},
        {"12345", {0, 0, 0, 1}},
        {"", {0, 0, 0, 1}},
        {"#0O0", {0, 0, 0, 1}},
        {"# 1a 2b 3c", {0x1a / 255.0, 0x2b / 255.0, 0x3c / 255.0, 1}},
        {"7", {0x77 / 255.0, 0x77 / 255.0, 0x77 / 255.0, 1}},
        {"0.2;0.4;0.6", {0.2, 0.4, 0.6, 1}},
    };
    for (const auto& [text, want] : cases) {
        const Rgba got = MQColorComponentsFromString(text);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << "'" << text << "' component " << i;
    }
    expectNear(MQColorComponentsFromHexString("#fff"), {1, 1, 1, 1}, "#fff");
    expectNear(MQColorComponentsFromHexString("000000"), {0, 0, 0, 1}, "000000");
    expectNear(MQColorComponentsFromHexString("#ff000080"), {1, 0, 0, 128 / 255.0}, "#ff000080");
    // Text without hex digits gives clear black here, so a caller can tell it from a real
    // "000000", whose alpha is 1.
    expectNear(MQColorComponentsFromHexString("zz"), {0, 0, 0, 0}, "no digits");
}

TEST(Containers, PairsCompareFindAndSort) {
    // `n` has a number as head while the others have strings. Such a mixed comparison answers
    // OrderedSame, so it can't be used to test for equality.
    const MQPair b{std::string("b"), 1.0}, a{std::string("a"), 2.0}, n{3.0, std::string("y")};
    EXPECT_EQ(b.compareHead(a), NSComparisonResult::OrderedDescending);
    EXPECT_EQ(b.compareHead(n), NSComparisonResult::OrderedSame);
    const MQPair x{0.0, std::string("x")};
    EXPECT_EQ(x.compareTail(n), NSComparisonResult::OrderedAscending);
    EXPECT_EQ(b.description(), "b : 1");
    // A string read as a number gives 0, the same answer as a real zero.
    EXPECT_EQ(b.headAsNumberValue(), 0);
    EXPECT_EQ(b.tailAsNumberValue(), 1);

    std::vector<MQPairRef> pairs = {b.copy(), a.copy(), MQPair::pair({std::string("c"), 0.5})};
    EXPECT_EQ(MQPairsFirstMatchingHead(pairs, std::string("zz")), nullptr);
    EXPECT_EQ(MQPairsFirstMatchingTail(pairs, 2.0)->head(), MQObject(std::string("a")));
    MQPairsSortByHead(pairs);
    EXPECT_EQ(MQPairsArrayWithHeads(pairs),
              (std::vector<MQObject>{std::string("a"), std::string("b"), std::string("c")}));
    // Tail order is c, b, a, the exact reverse of the head order left by the sort above, so the
    // pairs really have to move.
    MQPairsSortByTail(pairs);
    EXPECT_EQ(MQPairsArrayWithTails(pairs), (std::vector<MQObject>{0.5, 1.0, 2.0}));
}

TEST(Containers, ScalarMapping) {
    MQMapScalarToObjectArray map({10.0, 20.0, 30.0});
    // The three numbers sit at scalars 0, 0.5 and 1. Input outside the range is clamped: 5 gives 0
    // and 35 gives 1.
    const std::vector<std::pair<double, double>> monotonic = {
        {20, 0.5}, {5, 0}, {35, 1}, {15, 0.5 / 3}, {25, 0.5 + 0.5 / 3}};
    for (auto [number, scalar] : monotonic)
        EXPECT_NEAR(map.scalarForMonotonicIncreasingRepresentedNumber(number), scalar, 1e-9) << number;
    // The index is the scalar times 2, rounded with halves going up: 0.75 gives 1.5 and index 2,
    // and 0.25 gives 0.5 and index 1.
    EXPECT_EQ(map.indexValueScalar(0.75), 2);
    EXPECT_EQ(map.indexValueScalar(0.25), 1);
    EXPECT_EQ(map.representedObjectForScalar(1.0), MQObject(30.0));
    // An object that isn't in the map answers 0, which is also the scalar of the first entry.
    EXPECT_EQ(map.scalarForRepresentedObject(99.0), 0);
    EXPECT_EQ(map.scalarForRepresentedObject(30.0), 1);
    EXPECT_EQ(map.scalarValueForIndex(NSNotFound), 0);
    map.setMinValue(10);
    map.setMaxValue(20);
    // Index 1 of three lies halfway, and the limits stretch that to 10 + 0.5 * (20 - 10) = 15.
    EXPECT_EQ(map.scalarValueForIndex(1), 15);
}

TEST(Containers, MovingAverageAndBuffer) {
    MovingAverage avg(3);
    std::vector<double> moving;
    for (int i = 0; i < 4; ++i) {
        avg.addDatum(3);
        moving.push_back(avg.movingAverage());
        EXPECT_DOUBLE_EQ(avg.cumulativeAverage(), 3);
    }
    // The moving average divides by the window size of 3 even before the window is full: 3/3, 6/3,
    // 9/3. The fourth value pushes out the oldest, so it stays at 3. The cumulative average
    // divides by the number of values seen and is 3 throughout.
    EXPECT_EQ(moving, (std::vector<double>{1, 2, 3, 3}));
    EXPECT_EQ(avg.queue().size(), 3u);
    EXPECT_EQ(avg.count(), 4u);

    MQMutableBuffer fixed(8, 2, 1);
    fixed.setExpandable(false);
    EXPECT_EQ(fixed.appendItem(), 0u);
    EXPECT_EQ(fixed.appendItem(), 1u);
    // With expansion off, a full buffer refuses the item by returning kNoIndex and leaves the
    // count at 2.
    EXPECT_EQ(fixed.appendItem(), MQMutableBuffer::kNoIndex);
    EXPECT_EQ(fixed.itemCount(), 2u);

    MQMutableBuffer growing(8, 2, 1);
    growing.appendItem();
    growing.appendItem();
    // The third item doesn't fit the room for two, so the buffer grows by one item to 3, which
    // makes 3 * 8 = 24 bytes.
    EXPECT_EQ(growing.appendItem(), 2u);
    EXPECT_EQ(growing.itemCountMax(), 3u);
    EXPECT_EQ(growing.items().size(), 24u);
    EXPECT_EQ(growing.lengthInBytes(), 24u);
    EXPECT_EQ(growing.removeItems(2), 0u);
    // The starting capacity of 2 is raised to 4 when the last argument is 4.
    EXPECT_EQ(MQMutableBuffer(8, 2, 4).itemCountMax(), 4u);
}

TEST(Interpolation, LinearAndLookups) {
    MQInterpolationLinear lin;
    // Added out of order on purpose; finalizeData has to sort by x before a lookup can work.
    lin.addDataX(1, 0);
    lin.addDataX(0, 0);
    lin.addDataX(0.5, 0);
    lin.finalizeData();
    EXPECT_EQ(lin.data()[0]->x, 0);
    EXPECT_EQ(lin.data()[1]->x, 0.5);
    EXPECT_EQ(lin.indexOfNearestLowerDataX(-0.1), NSNotFound);
    EXPECT_EQ(lin.indexOfNearestLowerDataX(1.1), NSNotFound);
    // The last sample answers the index before it, so a segment from this index to the next one
    // exists even at the right end.
    EXPECT_EQ(lin.indexOfNearestLowerDataX(1.0), 1);
    EXPECT_EQ(lin.indexOfNearestLowerDataX(0.25), 0);

    MQInterpolationLinear line;
    line.addDataX(0, 0);
    line.addDataX(10, 20);
    line.finalizeData();
    for (auto [x, y] : {std::pair{2.5, 5.0}, {0.0, 0.0}, {10.0, 20.0}}) EXPECT_DOUBLE_EQ(line.YValueAtX(x), y);

    MQInterpolationLinear seeded;
    seeded.seedWithMonotonicData();
    seeded.finalizeData();
    EXPECT_DOUBLE_EQ(seeded.YValueAtX(0.375), 0.15625);
    EXPECT_EQ(signum(-7), -1);
    EXPECT_EQ(signum(0), 0);
    EXPECT_EQ(signum(3), 1);
}

TEST(Interpolation, MonotoneCubic) {
    MQInterpolationMonotoneCubic cubic;
    cubic.seedWithMonotonicData();
    cubic.finalizeData();
    for (const auto& d : cubic.data()) EXPECT_NEAR(cubic.YValueAtX(d->x), d->y, 1e-12);
    // Starts below the first sample, then checks that the curve doesn't fall from one step to the
    // next beyond rounding error.
    double previous = -1;
    for (int i = 0; i <= 100; ++i) {
        const double y = cubic.YValueAtX(i / 100.0);
        EXPECT_GE(y, previous - 1e-12);
        previous = y;
    }
    // Copies the coefficients, then finalizes again: a second call must not build on the results
    // of the first.
    const auto c1 = cubic.c1();
    cubic.finalizeData();
    EXPECT_EQ(cubic.c1(), c1);

    MQInterpolationMonotoneCubic flat;
    // The two middle samples share y = 1, so the curve between them has to stay level, without a
    // bulge from the slopes on either side. Steps of 0.125 are exact in binary, so the loop below
    // does reach 2.0.
    for (auto [x, y] : {std::pair{0.0, 0.0}, {1.0, 1.0}, {2.0, 1.0}, {3.0, 2.0}}) flat.addDataX(x, y);
    flat.finalizeData();
    for (double x = 1.0; x <= 2.0; x += 0.125) EXPECT_NEAR(flat.YValueAtX(x), 1.0, 1e-12) << x;

    // A peak: the curve does not overshoot the samples around it.
    MQInterpolationMonotoneCubic peak;
    for (auto [x, y] : {std::pair{0.0, 0.0}, {1.0, 1.0}, {2.0, 0.0}}) peak.addDataX(x, y);
    peak.finalizeData();
    for (double x = 0; x <= 2.0; x += 0.0625) EXPECT_LE(peak.YValueAtX(x), 1.0 + 1e-12) << x;
}

}  // namespace

namespace {

TEST(Interpolation, DebugPlotDrawsAxesCurveAndSamples) {
    CGContextRef c =
        CGBitmapContextCreate(nullptr, 64, 64, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    MQInterpolationLinear line;
    line.seedWithMonotonicData();
    line.finalizeData();
    line.debugPlotInContext(c, CGRectMake(4, 4, 56, 56));
    const auto* px = static_cast<const uint8_t*>(CGBitmapContextGetData(c));
    // The context was made with 0 bytes per row, which lets Core Graphics choose the row length.
    // Rows may be padded, so the stride must be read back and not taken as 64 * 4.
    const size_t stride = CGBitmapContextGetBytesPerRow(c);
    size_t red = 0, blue = 0, black = 0;
    for (size_t y = 0; y < 64; ++y) {
        for (size_t x = 0; x < 64; ++x) {
            const uint8_t* p = px + y * stride + x * 4;
            // Untouched pixels are all zeros and would count as black without this test. It also
            // drops faint edge pixels, whose premultiplied channels are darkened by their alpha.
            if (p[3] < 200) continue;
            red += p[0] > 200 && p[2] < 80;
            blue += p[2] > 200 && p[0] < 80;
            black += p[0] < 40 && p[1] < 40 && p[2] < 40;
        }
    }
    EXPECT_GT(red, 5u);
    EXPECT_GT(blue, 5u);
    EXPECT_GT(black, 40u);
}

}  // namespace
