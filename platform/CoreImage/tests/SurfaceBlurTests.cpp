// The surface blur's fixed-point path against its float reference.
#include "../src/FastPath.h"
#include "FastPathsScope.h"
#include "../src/SurfaceBlur.h"
#include "Support.h"
#include "WembleTestPhotos.h"

#include <ImageIO/ImageIO.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>

using namespace citest;

namespace {

ci::Buffer bufferOf(const std::vector<Px>& px, const ci::IRect& rect) {
    ci::Buffer b = ci::Buffer::allocate(rect);
    std::memcpy(b.data, px.data(), px.size() * sizeof(Px));
    return b;
}

float maxDiff(const std::vector<float>& a, const std::vector<float>& b) {
    float m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

struct Outputs {
    std::vector<float> exact, fast, fastNarrow;  // fastNarrow: AVX2 even where AVX-512 is there
    bool served = false, servedNarrow = false;
    float error() const { return std::max(maxDiff(exact, fast), maxDiff(exact, fastNarrow)); }
};

/// The paths over `r` of `in`, windows clipped to `valid`.
Outputs both(const ci::Buffer& in, const ci::IRect& valid, const ci::IRect& r, int radius, double threshold) {
    Outputs o;
    const size_t stride = size_t(r.w) * 4;
    o.exact.assign(stride * size_t(r.h), -1.0f);
    o.fast = o.fastNarrow = o.exact;
    ci::surfaceBlurExact(in, valid, r, radius, threshold, o.exact.data(), stride);
    o.served = ci::surfaceBlurFast(in, valid, r, radius, threshold, o.fast.data(), stride);
    o.servedNarrow = ci::surfaceBlurFast(in, valid, r, radius, threshold, o.fastNarrow.data(), stride, false);
    EXPECT_EQ(o.served, o.servedNarrow);
    return o;
}

/// A crop of a real photograph, premultiplied floats, top row first.
std::vector<Px> photoCrop(const char* name, int x, int y, int w, int h) {
    auto source = CGImageSourceCreateWithURL(NSURL::fileURLWithPath(wembletest::photoPath(name)));
    if (!source) return {};
    auto img = CIImage::imageWithCGImage(CGImageSourceCreateImageAtIndex(source, 0));
    return floats(img->imageByCroppingToRect(CGRectMake(x, y, w, h)), CGRectMake(x, y, w, h));
}

bool fastPathExpected() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace

TEST(SurfaceBlur, FastPathMatchesReferenceOnPhotographs) {
    WEMBLE_REQUIRE_PHOTOS("orange.jpg", "aloeL.jpg");
    const int w = 96, h = 64;
    for (const char* name : {"orange.jpg", "aloeL.jpg"}) {
        SCOPED_TRACE(name);
        const std::vector<Px> px = photoCrop(name, 40, 60, w, h);
        ASSERT_FALSE(px.empty());
        const ci::Buffer in = bufferOf(px, {0, 0, w, h});
        struct Case {
            ci::IRect valid, r;
            int radius;
            double threshold;  // 0…255
        };
        const Case cases[] = {
            {{0, 0, w, h}, {0, 0, w, h}, 6, 10},  // every border
            {{0, 0, w, h}, {0, 0, w, h}, 4, 10},     {{0, 0, w, h}, {0, 0, w, h}, 8, 10},
            {{0, 0, w, h}, {0, 0, w, h}, 1, 3},      {{0, 0, w, h}, {0, 0, w, h}, 5, 120},  // weights never reach zero
            {{7, 5, 80, 50}, {9, 6, 37, 21}, 6, 10},  // pixels outside the valid rect count for nothing
            {{0, 0, w, h}, {3, 2, 1, 1}, 20, 10},     // one pixel, window wider than the image
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "radius " << c.radius << " threshold " << c.threshold << " rect "
                                            << c.r.x << "," << c.r.y << " " << c.r.w << "x" << c.r.h);
            const Outputs o = both(in, c.valid, c.r, c.radius, c.threshold / 255.0);
            ASSERT_EQ(o.served, fastPathExpected());
            if (o.served) {
                EXPECT_LE(o.error(), 1.0f / 255 / 4);
            }
        }
    }
}

TEST(SurfaceBlur, FastPathEdgeCases) {
    const int w = 23, h = 17;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    auto make = [&](auto pixel) {
        std::vector<Px> px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px.push_back(pixel(x, y));
        return px;
    };
    // Premultiplied colour under varying alpha, transparent patches included.
    const auto alpha = make([&](int x, int y) {
        const float a = (x / 5 + y / 4) % 3 == 0 ? 0.0f : u(rng);
        return Px{u(rng) * a, u(rng) * a, a * 0.5f, a};
    });
    // Values beyond 0…1 (extended range) on a step.
    const auto wide = make([&](int x, int) {
        const float v = x < w / 2 ? -0.25f : 1.5f;
        return Px{v + 0.02f * u(rng), 1.0f - v, 0.5f, 1};
    });
    const auto flat = make([](int, int) { return Px{0.3f, 0.3f, 0.3f, 1}; });
    struct Case {
        const char* name;
        const std::vector<Px>& px;
        int radius;
        double threshold;
    };
    const Case cases[] = {{"alpha", alpha, 3, 10},
                          {"alpha, wide window", alpha, 9, 40},
                          {"extended range", wide, 2, 10},
                          {"extended range, large threshold", wide, 4, 600},
                          {"flat", flat, 4, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outputs o = both(bufferOf(c.px, {0, 0, w, h}), {0, 0, w, h}, {0, 0, w, h}, c.radius, c.threshold / 255.0);
        ASSERT_EQ(o.served, fastPathExpected());
        if (o.served) {
            EXPECT_LE(o.error(), 1.0f / 255 / 4);
        }
    }
    // A flat picture stays exactly itself.
    const Outputs f = both(bufferOf(flat, {0, 0, w, h}), {0, 0, w, h}, {0, 0, w, h}, 4, 10 / 255.0);
    if (f.served) {
        for (size_t i = 0; i < f.fast.size(); ++i) ASSERT_EQ(f.fastNarrow[i], i % 4 == 3 ? 1.0f : 0.3f);
        EXPECT_EQ(f.fast, f.fastNarrow);
    }

    // Where the fixed point cannot serve, the fast path declines and leaves the output alone.
    std::vector<Px> nan = alpha;
    nan[5][1] = std::numeric_limits<float>::quiet_NaN();
    for (double threshold : {0.0, 0.01 / 255})
        EXPECT_FALSE(both(bufferOf(alpha, {0, 0, w, h}), {0, 0, w, h}, {0, 0, w, h}, 3, threshold).served);
    const Outputs n = both(bufferOf(nan, {0, 0, w, h}), {0, 0, w, h}, {0, 0, w, h}, 3, 10 / 255.0);
    EXPECT_FALSE(n.served);
    EXPECT_EQ(n.fast, std::vector<float>(n.fast.size(), -1.0f));
    EXPECT_EQ(n.fastNarrow, n.fast);
}

TEST(SurfaceBlur, FixedPointPixelsDoNotDependOnHowTheirRowIsSplit) {
    // A row is taken in groups of four, two or one block of lanes, whose sums run in one
    // or two chains: a pixel's value must not depend on the group it falls in. Every rect
    // below sees the same range (a row of extremes every eight pixels), so the same fixed
    // point; widths 16, 40, 64, 66 (the reduced grid's parts: a lone block for the last two)
    // and 100 split the row differently, and a row's lone last block is taken with those of
    // the rows below it (heights 10 and 7: groups of four, two and one row) on eight lanes
    // where it is narrow enough, or alone on the general path. Both paths: 16-bit values, and
    // 8-bit levels (values on the byte grid, spanning few enough levels).
    const int w = 100, h = 20;
    for (const bool levels : {false, true}) {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0.2f, 0.8f);
        auto value = [&](float v) { return levels ? std::round(v * 255) / 255 : v; };
        std::vector<Px> px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float e = x % 8 == 0 ? value(0.1f) : value(0.9f);
                px.push_back(y == 10 && x % 8 < 2 ? Px{e, e, e, e}
                                                  : Px{value(u(rng)), value(u(rng)), value(u(rng)), value(u(rng))});
            }
        const ci::IRect valid{0, 0, w, h};
        const ci::Buffer in = bufferOf(px, valid);
        for (const int radius : {4, 9}) {  // 9: the sums are moved into floats inside a window row
            const ci::IRect whole{0, 5, w, 10};
            const Outputs all = both(in, valid, whole, radius, 10 / 255.0);
            if (!all.served) continue;
            if (levels) {
                EXPECT_LE(all.error(), 1e-5f) << "the levels take the byte path, exact to float rounding";
            }
            for (const ci::IRect& r : {ci::IRect{40, 5, 16, 10}, ci::IRect{60, 5, 40, 10}, ci::IRect{8, 5, 64, 10},
                                       ci::IRect{2, 5, 66, 10}, ci::IRect{21, 6, 55, 7}, ci::IRect{9, 7, 89, 7}}) {
                SCOPED_TRACE(testing::Message() << (levels ? "levels" : "values") << ", radius " << radius << ", x "
                                                << r.x << ", width " << r.w << ", height " << r.h);
                const Outputs part = both(in, valid, r, radius, 10 / 255.0);
                ASSERT_TRUE(part.served);
                citest::FastPathsAs paths(false);
                const Outputs general = both(in, valid, r, radius, 10 / 255.0);
                paths.restore();
                EXPECT_EQ(part.fast, general.fast);
                EXPECT_EQ(part.fastNarrow, general.fastNarrow);
                for (int y = 0; y < r.h; ++y)
                    for (int i = 0; i < 4 * r.w; ++i) {
                        const size_t a = size_t(r.y - whole.y + y) * size_t(4 * w) + size_t(4 * (r.x - whole.x) + i);
                        const size_t b = size_t(y) * size_t(4 * r.w) + size_t(i);
                        ASSERT_EQ(part.fast[b], all.fast[a]) << "pixel " << r.x + i / 4 << "," << r.y + y;
                        ASSERT_EQ(part.fastNarrow[b], all.fastNarrow[a]) << "pixel " << r.x + i / 4 << "," << r.y + y;
                    }
            }
        }
    }
}

TEST(SurfaceBlur, EightBitLevelsAreBlurredAsTheReferenceDoes) {
    // Values on the 8-bit grid with a spread of whole levels take the byte
    // path, whose weights are exact: it agrees with the reference to float
    // rounding, far closer than the 16-bit path. A channel off the grid takes
    // the 16-bit path, and so does one whose levels span too much for signed
    // bytes, unless every window lies inside the valid rect (unsigned bytes).
    const int w = 37, h = 29;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> noise(0, 6);
    std::uniform_real_distribution<float> u(0, 1);
    auto level = [](int k) { return float(k) / 255; };
    std::vector<Px> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int step = (x / 7 + y / 5) % 2 * 40;  // edges the blur keeps
            px.push_back({level(90 + step + noise(rng)), level(20 + x + noise(rng)), level(y % 2 ? 0 : 255),
                          0.5f + 0.5f * u(rng)});  // blue spans every level, alpha lies off the grid
        }
    const ci::Buffer in = bufferOf(px, {0, 0, w, h});
    struct Case {
        ci::IRect valid, r;
        int radius;
        double threshold;           // 0…255; 2.5 × threshold a whole number of levels
        bool wholeWindows = false;  // every window inside `valid`: blue takes the bytes too
    };
    const Case cases[] = {
        {{0, 0, w, h}, {0, 0, w, h}, 8, 10},      // the live filter's
        {{0, 0, w, h}, {0, 0, w, h}, 3, 10},      // a window row of 7: one step of three taps
        {{0, 0, w, h}, {0, 0, w, h}, 5, 50.8},    // the largest spread a byte holds (127 levels)
        {{0, 0, w, h}, {0, 0, w, h}, 2, 0.4},     // a spread of one level
        {{4, 3, 30, 22}, {9, 6, 17, 11}, 6, 10},  // pixels outside the valid rect count for nothing
        {{0, 0, w, h}, {8, 8, w - 16, h - 16}, 8, 10, true},
        {{0, 0, w, h}, {3, 3, w - 6, h - 6}, 3, 10, true},
        {{0, 0, w, h}, {5, 5, w - 10, h - 10}, 5, 50.8, true},
        {{2, 1, 33, 26}, {8, 7, 19, 12}, 6, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " threshold " << c.threshold);
        const Outputs o = both(in, c.valid, c.r, c.radius, c.threshold / 255.0);
        ASSERT_EQ(o.served, fastPathExpected());
        if (!o.served) continue;
        for (int ch = 0; ch < 4; ++ch) {
            float error = 0;
            for (size_t i = size_t(ch); i < o.exact.size(); i += 4)
                error = std::max({error, std::fabs(o.fast[i] - o.exact[i]), std::fabs(o.fastNarrow[i] - o.exact[i])});
            // Unsigned bytes are a fast path: with the fast paths off blue keeps the 16-bit bound.
            const bool bytes = ch < 2 || (ch == 2 && c.wholeWindows && ci::fastPathsEnabled());
            EXPECT_LE(error, bytes ? 1e-5f : 1.0f / 255 / 4) << "channel " << ch;
        }
    }
}

TEST(SurfaceBlur, FilterKeepsItsInputAtThresholdOrRadiusZero) {
    const int w = 12, h = 9;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<Px> px;
    for (int i = 0; i < w * h; ++i) {
        const float a = u(rng);
        px.push_back({u(rng) * a, u(rng) * a, u(rng) * a, a});
    }
    const CGRect all = CGRectMake(0, 0, w, h);
    for (auto [radius, threshold] : {std::pair{4, 0.0}, std::pair{0, 10.0}}) {
        SCOPED_TRACE(testing::Message() << "radius " << radius << " threshold " << threshold);
        auto out = floats(image(w, h, px)->imageByApplyingFilter(
                              kWMSurfaceBlurFilterName, {{kCIInputRadiusKey, radius}, {"inputThreshold", threshold}}),
                          all);
        ASSERT_EQ(out.size(), px.size());
        for (size_t i = 0; i < px.size(); ++i)
            for (int c = 0; c < 4; ++c) ASSERT_FLOAT_EQ(out[i][c], px[i][c]) << i;
    }
}

TEST(SurfaceBlur, FilterMatchesReferenceOnAPhotograph) {
    // The node's tiles, halos and image borders together, through the public filter.
    const int w = 150, h = 70;  // more than one tile each way
    WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg");
    const std::vector<Px> px = photoCrop("leuvenB.jpg", 100, 100, w, h);
    ASSERT_FALSE(px.empty());
    const ci::Buffer in = bufferOf(px, {0, 0, w, h});
    std::vector<float> exact(size_t(w) * h * 4);
    ci::surfaceBlurExact(in, {0, 0, w, h}, {0, 0, w, h}, 7, 10 / 255.0, exact.data(), size_t(w) * 4);
    const auto out = floats(image(w, h, px)->imageByApplyingFilter(kWMSurfaceBlurFilterName,
                                                                   {{kCIInputRadiusKey, 7}, {"inputThreshold", 10}}),
                            CGRectMake(0, 0, w, h));
    std::vector<float> got(exact.size());
    std::memcpy(got.data(), out.data(), got.size() * sizeof(float));
    EXPECT_LE(maxDiff(exact, got), 1.0f / 255 / 4);
}

// ---- the reduced grid -------------------------------------------------------------------

namespace {

std::vector<float> reduced(const ci::Buffer& in, const ci::IRect& valid, const ci::IRect& r, int lowRadius,
                           double threshold) {
    const size_t stride = size_t(r.w) * 4;
    std::vector<float> out(stride * size_t(r.h), -1.0f);
    ci::surfaceBlurReduced(in, valid, r, lowRadius, threshold, out.data(), stride);
    return out;
}

/// Mean and spread of channel 0 over `r` of an output of `w` pixels a row.
std::pair<double, double> meanAndSpread(const std::vector<float>& v) {
    double sum = 0, sq = 0;
    const size_t n = v.size() / 4;
    for (size_t i = 0; i < v.size(); i += 4) sum += v[i], sq += double(v[i]) * v[i];
    const double mean = sum / double(n);
    return {mean, std::sqrt(std::max(0.0, sq / double(n) - mean * mean))};
}

}  // namespace

TEST(SurfaceBlur, ReducedGridQuadsMatchTheirPixelLoop) {
    // Four pixels a step against one at a time: odd and even starts, widths that leave
    // pixels over, rects at the valid rect's left and right borders (blocks clamped, the inner
    // quads still four a step) and inside it.
    WEMBLE_REQUIRE_PHOTOS("aloeL.jpg");
    const int w = 96, h = 64;
    const std::vector<Px> px = photoCrop("aloeL.jpg", 40, 60, w, h);
    ASSERT_FALSE(px.empty());
    const ci::Buffer in = bufferOf(px, {0, 0, w, h});
    const ci::IRect rects[] = {{0, 0, w, h},    {1, 3, 37, 20}, {59, 10, 37, 20},
                               {20, 20, 40, 9}, {31, 7, 6, 6},  {50, 50, 3, 2}};
    for (const ci::IRect& r : rects) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
        const std::vector<float> fast = reduced(in, in.rect, r, 4, 10 / 255.0);
        citest::FastPathsAs paths(false);
        const std::vector<float> general = reduced(in, in.rect, r, 4, 10 / 255.0);
        paths.restore();
        EXPECT_LE(maxDiff(fast, general), 1e-6f);
    }
}

TEST(SurfaceBlur, ReducedGridBlockMeansMatchTheirPixelLoop) {
    // Whole blocks four at a time against the pixel loop, bit for bit: valid rects starting
    // at even and odd coordinates (the blocks at their borders partial), block rects reaching
    // past them and lying inside, runs of whole blocks that leave some over.
    WEMBLE_REQUIRE_PHOTOS("aloeL.jpg");
    const int w = 80, h = 40;
    const std::vector<Px> px = photoCrop("aloeL.jpg", 70, 90, w, h);
    ASSERT_FALSE(px.empty());
    const ci::Buffer in = bufferOf(px, {0, 0, w, h});
    struct Case {
        ci::IRect valid, blocks;
    };
    const Case cases[] = {{{0, 0, w, h}, {0, 0, w / 2, h / 2}},
                          {{1, 3, 77, 33}, {0, 1, 39, 17}},
                          {{2, 1, 75, 38}, {3, 2, 30, 9}},
                          {{5, 4, 9, 8}, {2, 2, 5, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "valid " << c.valid.x << "," << c.valid.y << " " << c.valid.w << "x"
                                        << c.valid.h);
        auto means = [&] {
            ci::Buffer low = ci::Buffer::allocate(c.blocks);
            ci::surfaceBlockMeans(in, c.valid, low);
            std::vector<float> v;
            for (int y = c.blocks.y; y < c.blocks.maxY(); ++y)
                v.insert(v.end(), low.row(y), low.row(y) + 4 * c.blocks.w);
            return v;
        };
        const std::vector<float> fast = means();
        citest::FastPathsAs paths(false);
        const std::vector<float> general = means();
        paths.restore();
        ASSERT_EQ(0, std::memcmp(fast.data(), general.data(), fast.size() * sizeof(float)));
    }
}

TEST(SurfaceBlur, ReducedGridRowPairsMatchEachRowMadeAlone) {
    // An odd row and the row below it are upsampled together: each must come out bit for
    // bit as the one-row loop makes it, with and without contraction. Values spread over
    // 0…1 with blocks near and far from the pixels, so weights are clipped and not.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const int quads = 9;
    auto values = [&](size_t n) {
        std::vector<float> v(n);
        for (float& x : v) x = u(rng);
        return v;
    };
    const std::vector<float> src0 = values(16 * quads), src1 = values(16 * quads);
    const std::vector<float> m0 = values(8 * quads + 8), m1 = values(8 * quads + 8);
    const std::vector<float> b0 = values(8 * quads + 8), b1 = values(8 * quads + 8);
    const float wyOdd[2] = {0.75f, 0.25f}, wyEven[2] = {0.25f, 0.75f};
    const float k = 1.0f / (2.5f * 40 / 255.0f), self = 1.0f / 81;
    for (bool rounded : {false, true}) {
        SCOPED_TRACE(rounded ? "rounded" : "contracted");
        const auto one = rounded ? ci::upsampleQuadsRounded : ci::upsampleQuads;
        const auto two = rounded ? ci::upsampleQuadPairsRounded : ci::upsampleQuadPairs;
        std::vector<float> alone0(16 * quads), alone1(16 * quads), pair0(16 * quads), pair1(16 * quads);
        one(src0.data(), m0.data(), m1.data(), b0.data(), b1.data(), wyOdd[0], wyOdd[1], k, self, alone0.data(), quads);
        one(src1.data(), m0.data(), m1.data(), b0.data(), b1.data(), wyEven[0], wyEven[1], k, self, alone1.data(),
            quads);
        two(src0.data(), src1.data(), m0.data(), m1.data(), b0.data(), b1.data(), wyOdd, wyEven, k, self, pair0.data(),
            pair1.data(), quads);
        EXPECT_EQ(0, std::memcmp(alone0.data(), pair0.data(), alone0.size() * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(alone1.data(), pair1.data(), alone1.size() * sizeof(float)));
    }
}

TEST(SurfaceBlur, ReducedGridKeepsEdgesInPlaceAndAveragesNoiseAsTheFullGrid) {
    // Grey with seeded noise well inside the threshold, and a step from dark to light at an
    // even and at an odd column (a block mixes both sides there).
    const int w = 64, h = 40;
    const double threshold = 10 / 255.0;
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0, 0.01f);
    for (int step : {32, 33}) {
        SCOPED_TRACE(testing::Message() << "step at " << step);
        std::vector<Px> px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float v = (x < step ? 0.25f : 0.75f) + noise(rng);
                px.push_back({v, v, v, 1});
            }
        const ci::Buffer in = bufferOf(px, {0, 0, w, h});
        const std::vector<float> out = reduced(in, in.rect, in.rect, 4, threshold);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float v = out[(size_t(y) * w + x) * 4];
                ASSERT_NEAR(v, x < step ? 0.25f : 0.75f, 0.03f) << x << "," << y;
                ASSERT_EQ(out[(size_t(y) * w + x) * 4 + 3], 1.0f);
            }
        // Away from the step and the borders, the noise is averaged as much as by the full
        // grid's blur of the same footprint (radius 8).
        const ci::IRect left{10, 10, 12, 20};
        std::vector<float> full(size_t(left.w * left.h) * 4);
        ci::surfaceBlurExact(in, in.rect, left, 8, threshold, full.data(), size_t(left.w) * 4);
        const std::vector<float> part = reduced(in, in.rect, left, 4, threshold);
        const auto [fullMean, fullSpread] = meanAndSpread(full);
        const auto [mean, spread] = meanAndSpread(part);
        EXPECT_NEAR(mean, fullMean, 0.002);
        EXPECT_LE(spread, 1.25 * fullSpread);
        EXPECT_LE(spread, 0.2 * 0.01);  // a fifth of the input's noise at most
    }
}

TEST(SurfaceBlur, ReducedGridFilterIsSeamlessAndNearTheFullGridOnAPhotograph) {
    // Tiles of the node against one pass over the whole picture (blocks aligned to even
    // coordinates, so tiles agree), and the whole against the full grid's blur.
    const int w = 150, h = 70;  // more than one tile each way
    WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg");
    const std::vector<Px> px = photoCrop("leuvenB.jpg", 100, 100, w, h);
    ASSERT_FALSE(px.empty());
    const ci::Buffer in = bufferOf(px, {0, 0, w, h});
    // The engine's rows run bottom up: the picture turned upside down.
    std::vector<Px> upsideDown;
    for (int y = h - 1; y >= 0; --y) upsideDown.insert(upsideDown.end(), px.begin() + y * w, px.begin() + (y + 1) * w);
    const std::vector<float> flipped = reduced(bufferOf(upsideDown, {0, 0, w, h}), in.rect, in.rect, 4, 10 / 255.0);
    std::vector<float> whole;
    for (int y = h - 1; y >= 0; --y)
        whole.insert(whole.end(), flipped.begin() + y * w * 4, flipped.begin() + (y + 1) * w * 4);
    const auto out =
        floats(image(w, h, px)->imageByApplyingFilter(
                   kWMSurfaceBlurFilterName, {{kCIInputRadiusKey, 8}, {"inputThreshold", 10}, {"inputReducedGrid", 1}}),
               CGRectMake(0, 0, w, h));
    std::vector<float> got(whole.size());
    std::memcpy(got.data(), out.data(), got.size() * sizeof(float));
    EXPECT_LE(maxDiff(whole, got), 1.0f / 255 / 4);  // each tile's blocks in fixed point of their own range

    std::vector<float> full(whole.size());
    ci::surfaceBlurExact(in, in.rect, in.rect, 8, 10 / 255.0, full.data(), size_t(w) * 4);
    double sum = 0;
    for (size_t i = 0; i < full.size(); ++i) sum += std::fabs(full[i] - whole[i]);
    EXPECT_LE(sum / double(full.size()), 3.0 / 255);  // 2.6 levels on this crop of a building
}

TEST(SurfaceBlur, ReducedGridPartsComeOutAsEachBlurredAlone) {
    // The parts of a rect blurred with shared block means against each part blurred from an
    // input of its own reach (as a tile alone reads it): equal to the bit, inside the picture
    // and at its borders, with parts that leave a narrower last column and a lower last row.
    const int w = 300, h = 140;
    WEMBLE_REQUIRE_PHOTOS("aloeL.jpg");
    const std::vector<Px> px = photoCrop("aloeL.jpg", 30, 50, w, h);
    ASSERT_FALSE(px.empty());
    const ci::Buffer in = bufferOf(px, {0, 0, w, h});
    struct Case {
        ci::IRect r;
        int partW, partH;
    };
    const Case cases[] = {{{0, 0, w, h}, 128, 32}, {{37, 11, 230, 101}, 128, 32}, {{5, 2, 61, 47}, 16, 9}};
    for (const Case& c : cases) {
        const ci::IRect& r = c.r;
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
        const ci::IRect reach = ci::intersect(ci::reducedSurfaceInputRect(r, 4), in.rect);
        const size_t stride = size_t(r.w) * 4;
        std::vector<float> shared(stride * size_t(r.h), -1.0f);
        ci::surfaceBlurReducedParts(in, reach, r, c.partW, c.partH, 4, 10 / 255.0, shared.data(), stride);
        int parts = 0;
        for (int y = r.y; y < r.maxY(); y += c.partH)
            for (int x = r.x; x < r.maxX(); x += c.partW, ++parts) {
                const ci::IRect part = ci::intersect({x, y, c.partW, c.partH}, r);
                const ci::IRect own = ci::intersect(ci::reducedSurfaceInputRect(part, 4), in.rect);
                ci::Buffer alone = ci::Buffer::allocate(own);
                in.copyOut(own, alone.data, alone.stride);
                const std::vector<float> expected = reduced(alone, own, part, 4, 10 / 255.0);
                for (int py = 0; py < part.h; ++py)
                    ASSERT_EQ(0,
                              std::memcmp(expected.data() + size_t(py * part.w) * 4,
                                          shared.data() + size_t(part.y - r.y + py) * stride + size_t(part.x - r.x) * 4,
                                          size_t(part.w) * 4 * sizeof(float)))
                        << "part " << part.x << "," << part.y << " row " << py;
            }
        EXPECT_GT(parts, 3);
    }
}
