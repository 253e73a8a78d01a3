// The engine's specialised loops (row-cached resampling, vector blends,
// inputs read in place, straight-alpha sources and output conversion)
// against its general code: each case renders one recipe with the fast
// paths on and off and compares.
#include "../src/Engine.h"
#include "../src/FastPath.h"
#include "FastPathsScope.h"
#include "Support.h"

#include <CoreImage/CIKernelDefinition.h>
#include <CoreVideo/CVPixelBuffer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using citest::noise;
using citest::Px;

/// Turns the fast paths off for the life of the object.

/// Largest difference between the fast and the general render of `img` over `r`.
float fastVersusGeneral(const CIImageRef& img, CGRect r) {
    const std::vector<Px> fast = citest::floats(img, r);
    std::vector<Px> general;
    {
        citest::FastPathsAs off(false);
        general = citest::floats(img, r);
    }
    float worst = 0;
    for (size_t i = 0; i < fast.size(); ++i)
        for (int c = 0; c < 4; ++c) {
            const float a = fast[i][size_t(c)], b = general[i][size_t(c)];
            if (std::isnan(a) != std::isnan(b)) return INFINITY;
            if (!std::isnan(a)) worst = std::max(worst, std::fabs(a - b));
        }
    return worst;
}

struct TransformCase {
    const char* name;
    CGAffineTransform t;
};

const std::vector<TransformCase>& transforms() {
    static const std::vector<TransformCase> cases = {
        {"half", CGAffineTransformMakeScale(0.5, 0.5)},
        {"double", CGAffineTransformMakeScale(2, 2)},
        {"third", CGAffineTransformMakeScale(1.0 / 3, 1.0 / 3)},
        {"1.37 by 0.8", CGAffineTransformMakeScale(1.37, 0.8)},
        {"fifth (materialised input)", CGAffineTransformMakeScale(0.2, 0.2)},
        {"fractional shift", CGAffineTransformMakeTranslation(0.25, -0.6)},
        {"double, shifted by whole pixels", CGAffineTransform{2, 0, 0, 2, 7, -3}},
        {"half, shifted by fractions", CGAffineTransform{0.5, 0, 0, 0.5, 3.3, 1.7}},
        {"mirrored", CGAffineTransform{-1.5, 0, 0, -0.75, 60.4, 20.2}},
        {"rotated", CGAffineTransformMakeRotation(0.3)},
    };
    return cases;
}

// Scales and shifts of a bitmap, rendered over a rect that reaches past
// the image's edges and across several tiles.
TEST(FastPaths, TransformsMatchGeneralSampling) {
    const int w = 150, h = 45;
    const CIImageRef src = citest::image(w, h, noise(w, h, 7));
    for (const auto& c : transforms()) {
        SCOPED_TRACE(c.name);
        const CIImageRef img = src->imageByApplyingTransform(c.t);
        const CGRect e = CGRectIntegral(CGRectInset(img->extent(), -3, -3));
        EXPECT_LE(fastVersusGeneral(img, e), 1e-6f);
        // A clamped input: the transform reads its input through tiles whose rects
        // start at odd places.
        const CIImageRef clamped = src->imageByClampingToExtent()->imageByApplyingTransform(c.t);
        EXPECT_LE(fastVersusGeneral(clamped, CGRectMake(-5.0, -7.0, 270, 70)), 1e-6f);
    }
}

TEST(FastPaths, TiledTexturesMatchGeneralSampling) {
    const int w = 13, h = 9;
    const CIImageRef src = citest::image(w, h, noise(w, h, 11));
    std::vector<TransformCase> cases = transforms();
    cases.push_back({"identity (copied)", CGAffineTransformIdentity});
    cases.push_back({"whole-pixel shift (copied)", CGAffineTransformMakeTranslation(-29, 7)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CIImageRef img = src->imageByApplyingFilter("CIAffineTile", {{kCIInputTransformKey, c.t}});
        ASSERT_TRUE(img);
        EXPECT_LE(fastVersusGeneral(img, CGRectMake(-40, -17, 300, 70)), 1e-6f);
    }
    // Read by a kernel: where a tile of the render lies within one repeat of
    // the texture (a texture as wide and tall as the render's tiles), the
    // kernel reads the texture in place, elsewhere a copy.
    const CIImageRef texture = citest::image(128, 32, noise(128, 32, 12));
    const CIImageRef backdrop = citest::image(300, 70, noise(300, 70, 13));
    for (const CGAffineTransform& t : {CGAffineTransformIdentity, CGAffineTransformMakeTranslation(-29, 7)}) {
        const CIImageRef tiled = texture->imageByApplyingFilter("CIAffineTile", {{kCIInputTransformKey, t}});
        const CIImageRef blended =
            tiled->imageByApplyingFilter("CIOverlayBlendMode", {{kCIInputBackgroundImageKey, backdrop}});
        for (const CGRect& r : {CGRectMake(0, 0, 300, 70), CGRectMake(-40, -17, 300, 70)})
            EXPECT_EQ(fastVersusGeneral(blended, r), 0.0f);
    }
}

// Bytes in every layout, plain and (four-byte layouts) straight alpha
// premultiplied as they are read, with transparent and opaque pixels among
// them; rows read whole, from odd offsets and past the image's edge.
TEST(FastPaths, ByteSourcesMatchGeneralConversion) {
    const int w = 131, h = 5;
    std::mt19937 rng(3);
    auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(w) * h * 4);
    for (auto& b : *bytes) b = uint8_t(rng());
    for (size_t i = 0; i < 16; ++i) (*bytes)[i] = i % 2 ? 255 : 0;
    for (CIFormat f :
         {kCIFormatRGBA8, kCIFormatBGRA8, kCIFormatARGB8, kCIFormatABGR8, kCIFormatR8, kCIFormatL8, kCIFormatA8})
        for (bool straight : {false, true}) {
            if (straight && CIFormatBytesPerPixel(f) == 1) continue;
            SCOPED_TRACE(std::to_string(int(f)) + (straight ? " straight" : " premultiplied"));
            const CIImageRef img =
                CIImage::imageWithNode(ci::makeBitmap(bytes->data(), size_t(w) * 4, w, h, f, bytes, straight));
            EXPECT_EQ(fastVersusGeneral(img, CGRectMake(0, 0, w, h)), 0.0f);
            EXPECT_EQ(fastVersusGeneral(img, CGRectMake(3, 1, 17, 3)), 0.0f);
            EXPECT_EQ(fastVersusGeneral(img, CGRectMake(-9, -2, 150, 9)), 0.0f);
        }
    // Pixel buffers take the same conversion.
    for (OSType f : {kCVPixelFormatType_32BGRA, kCVPixelFormatType_32ARGB, kCVPixelFormatType_32RGBA}) {
        SCOPED_TRACE(f);
        CVPixelBufferRef pb;
        ASSERT_EQ(CVPixelBufferCreate(size_t(w), size_t(h), f, nullptr, &pb), kCVReturnSuccess);
        const size_t rowBytes = CVPixelBufferGetBytesPerRow(pb);
        auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(pb));
        for (int y = 0; y < h; ++y)
            std::memcpy(base + size_t(y) * rowBytes, bytes->data() + size_t(y) * w * 4, size_t(w) * 4);
        const CIImageRef img = CIImage::imageWithCVPixelBuffer(pb);
        EXPECT_EQ(fastVersusGeneral(img, CGRectMake(0, 0, w, h)), 0.0f);
        EXPECT_EQ(fastVersusGeneral(img, CGRectMake(5, 2, 100, 2)), 0.0f);
    }
    // (255, 128, 0, 128) straight: colour scaled by alpha.
    auto one = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{255, 128, 0, 128});
    const Px p =
        citest::pixel(CIImage::imageWithNode(ci::makeBitmap(one->data(), 4, 1, 1, kCIFormatRGBA8, one, true)), 0, 0);
    const float a = 128.0f / 255.0f;
    EXPECT_EQ(p, (Px{a, a * a, 0.0f, a}));
}

// Small bitmaps a render materialises (a tiled texture, the input of a rotation) keep their
// converted pixels for later renders: the kept pixels match converting afresh, over the whole
// bitmap and over part of it, and bytes changed under the same pointer are not served stale.
TEST(FastPaths, KeptBitmapPixelsFollowTheirBytes) {
    const int w = 40, h = 24;
    auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(w) * h * 4 + 12);  // rows 4 bytes apart
    std::mt19937 rng(5);
    for (auto& b : *bytes) b = uint8_t(rng());
    const size_t rowBytes = size_t(w) * 4 + 4;
    for (bool straight : {true, false}) {
        SCOPED_TRACE(straight ? "straight" : "premultiplied");
        const CIImageRef src =
            CIImage::imageWithNode(ci::makeBitmap(bytes->data(), rowBytes, w, h, kCIFormatBGRA8, bytes, straight));
        const CIImageRef tiled = src->imageByApplyingFilter(
            "CIAffineTile", {{kCIInputTransformKey, CGAffineTransformMakeTranslation(-7, 3)}});
        const CIImageRef rotated = src->imageByApplyingTransform(CGAffineTransformMakeRotation(0.3));
        const CGRect all = CGRectMake(-20, -9, 150, 40), part = CGRectMake(5, 6, 12, 9);
        auto check = [&] {
            for (int round = 0; round < 2; ++round) {  // converted, then kept
                EXPECT_EQ(fastVersusGeneral(tiled, all), 0.0f);
                EXPECT_EQ(fastVersusGeneral(rotated, part), 0.0f);
                EXPECT_EQ(fastVersusGeneral(rotated, all), 0.0f);
            }
        };
        check();
        const std::vector<Px> before = citest::floats(tiled, all);
        (*bytes)[rowBytes * 10 + 4 * 17 + 1] ^= 0x5A;  // one byte of one pixel, in place
        check();
        EXPECT_NE(citest::floats(tiled, all), before);
    }
}

// Output bytes, including values outside [0, 1], NaN and exact halves.
TEST(FastPaths, ByteOutputMatchesGeneralConversion) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Px> px = noise(67, 3, 5);
    const std::vector<Px> edges = {{nan, -0.1f, 1.2f, 0.5f},
                                   {0.5f / 255, 1.5f / 255, 254.5f / 255, 1},
                                   {-INFINITY, INFINITY, 0, 1e-9f},
                                   {0.999999f, 1, 2, -0.0f}};
    std::copy(edges.begin(), edges.end(), px.begin());
    const CIImageRef img = citest::image(67, 3, px);
    const CGRect r = CGRectMake(0, 0, 67, 3);
    for (CIFormat f :
         {kCIFormatRGBA8, kCIFormatBGRA8, kCIFormatARGB8, kCIFormatABGR8, kCIFormatR8, kCIFormatL8, kCIFormatA8}) {
        SCOPED_TRACE(int(f));
        const std::vector<uint8_t> fast = citest::bytes(img, r, f);
        citest::FastPathsAs off(false);
        EXPECT_EQ(fast, citest::bytes(img, r, f));
    }
    // First pixel (top row): NaN → 0, −0.1 → 0, 1.2 → 255, 0.5 → 128; BGRA swaps red and blue.
    const std::vector<uint8_t> bgra = citest::bytes(img, CGRectMake(0, 2, 1, 1), kCIFormatBGRA8);
    EXPECT_EQ(bgra, (std::vector<uint8_t>{255, 0, 0, 128}));
}

// Blend modes and compositing over sources with transparent, opaque and
// partial alpha, against image, constant and cropped-constant backdrops.
TEST(FastPaths, BlendsMatchGeneralBlends) {
    const int w = 140, h = 36;
    const CIImageRef a = citest::image(w, h, noise(w, h, 1));
    const CIImageRef b =
        citest::image(w, h, noise(w, h, 2))->imageByApplyingTransform(CGAffineTransformMakeTranslation(9, 4));
    const CIImageRef constant = CIImage::imageWithColor(CIColor::colorWithRed(0.8, 0.3, 0.6, 0.7));
    const CIImageRef opaque = CIImage::imageWithColor(CIColor::colorWithRed(0.2, 0.9, 0.4, 1));
    // Cropped so that some tiles reach past the constant.
    const CIImageRef cropped = opaque->imageByCroppingToRect(CGRectMake(20, 5, 200, 20));
    const char* names[] = {"CISourceOverCompositing", "CISourceInCompositing", "CISourceAtopCompositing",
                           "CIMultiplyBlendMode",     "CIScreenBlendMode",     "CIOverlayBlendMode",
                           "CIDarkenBlendMode",       "CILightenBlendMode",    "CIColorBurnBlendMode",
                           "CILinearBurnBlendMode",   "CISubtractBlendMode"};
    const CGRect r = CGRectMake(-2, -3, 160, 45);
    for (const char* name : names) {
        for (const auto& [backdropName, backdrop] : std::vector<std::pair<const char*, CIImageRef>>{
                 {"image", b}, {"constant", constant}, {"opaque", cropped}}) {
            SCOPED_TRACE(std::string(name) + " over " + backdropName);
            const CIImageRef out = a->imageByApplyingFilter(name, {{kCIInputBackgroundImageKey, backdrop}});
            ASSERT_TRUE(out);
            EXPECT_LE(fastVersusGeneral(out, r), 1e-6f);
            // The constant as the source too.
            const CIImageRef swapped = opaque->imageByApplyingFilter(name, {{kCIInputBackgroundImageKey, a}});
            EXPECT_LE(fastVersusGeneral(swapped, r), 1e-6f);
        }
    }
}

// Colour cube lookups, exactly, including colours outside the cube and NaN
// (which must not index outside it: it counts as 0), on premultiplied pixels
// and on opaque ones (which the fast loop takes as their own colours).
TEST(FastPaths, ColorCubeMatchesGeneralLookup) {
    const int n = 5;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<float> cube(size_t(n) * n * n * 4);
    for (auto& v : cube) v = u(rng);
    NSData data(cube.size() * 4);
    std::memcpy(data.data(), cube.data(), data.size());
    std::vector<Px> px = noise(70, 3, 8);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    px[1] = {1.5f, -0.5f, 0.999f, 1};
    px[2] = {nan, nan, nan, 1};
    const CIImageRef img = citest::image(70, 3, px)->imageByApplyingFilter(
        "CIColorCube", {{"inputCubeDimension", double(n)}, {"inputCubeData", data}});
    ASSERT_TRUE(img);
    EXPECT_EQ(fastVersusGeneral(img, CGRectMake(0, 0, 70, 3)), 0.0f);
    // Opaque: runs of four opaque pixels, one transparent pixel among
    // opaque ones, and the cube's corners and faces (0 and 1 exactly).
    std::vector<Px> opaque = noise(70, 3, 10);
    for (size_t i = 0; i < opaque.size(); ++i) opaque[i][3] = 1;
    opaque[5] = {0, 0, 0, 0};
    opaque[8] = {1, 1, 1, 1}, opaque[9] = {0, 0, 0, 1}, opaque[10] = {1, 0, 1, 1}, opaque[11] = {0.25f, 1, 0, 1};
    const CIImageRef solid =
        citest::image(70, 3, opaque)
            ->imageByApplyingFilter("CIColorCube", {{"inputCubeDimension", double(n)}, {"inputCubeData", data}});
    ASSERT_TRUE(solid);
    EXPECT_EQ(fastVersusGeneral(solid, CGRectMake(0, 0, 70, 3)), 0.0f);
    for (bool fast : {true, false}) {
        citest::FastPathsAs paths(fast);
        const Px p = citest::pixel(img, 2, 2);  // the NaN pixel: the cube's first entry
        paths.restore();
        EXPECT_EQ(p, (Px{cube[0], cube[1], cube[2], cube[3]}));
    }
}

// FXAA four pixels at a time against one at a time, exactly: noise (edges
// everywhere), and flat areas beside a hard edge, on widths that are not
// multiples of four and a rect reaching past the image.
TEST(FastPaths, FxaaMatchesOnePixelAtATime) {
    std::vector<Px> edge(size_t(61) * 19);
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 61; ++x) {
            const float v = x > 2 * y + 5 ? 0.9f : 0.1f;
            edge[size_t(y) * 61 + size_t(x)] = {v, v * 0.5f, 1 - v, 1};
        }
    const std::vector<std::pair<CIImageRef, CGRect>> cases = {
        {citest::image(141, 35, noise(141, 35, 11)), CGRectMake(-3, -2, 147, 39)},
        {citest::image(7, 5, noise(7, 5, 12)), CGRectMake(0, 0, 7, 5)},
        {citest::image(61, 19, edge), CGRectMake(-1, 0, 63, 19)},
    };
    for (const auto& [img, r] : cases) {
        const CIImageRef aa = img->imageByApplyingFilter(kWMFXAAFilterName);
        ASSERT_TRUE(aa);
        EXPECT_EQ(fastVersusGeneral(aa, r), 0.0f);
    }
}

// FXAA's edge directions and luma ranges sixteen pixels at a time, where the
// luma leaves the usual range: negative and huge values, infinities, NaN,
// signed zeros, and lumas so dark that the reduce floor holds. Against one
// pixel at a time, bit for bit (zero signs included; a NaN as a NaN).
TEST(FastPaths, FxaaDirectionsOnExtremeLumasMatchBitForBit) {
    const int w = 53, h = 11;
    const float special[] = {0.0f, -0.0f, 1.0f, -1.5f, 3e38f, -3e38f, INFINITY, -INFINITY, NAN, 1e-3f, 2e-3f, 1e-40f};
    std::mt19937 rng(5);
    std::uniform_int_distribution<size_t> pick(0, std::size(special) - 1);
    std::uniform_real_distribution<float> dark(0, 0.01f);
    std::vector<Px> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Px& p = px[size_t(y) * w + size_t(x)];
            if (y < 4)  // dark grain: the reduce floor
                p = {dark(rng), dark(rng), dark(rng), 1};
            else if ((x + y) % 3 == 0)
                p = {special[pick(rng)], special[pick(rng)], special[pick(rng)], 1};
            else
                p = {0.5f, 0.5f, 0.5f, 1};
        }
    const CIImageRef aa = citest::image(w, h, px)->imageByApplyingFilter(kWMFXAAFilterName);
    ASSERT_TRUE(aa);
    const CGRect r = CGRectMake(-2, -1, w + 4, h + 2);
    const std::vector<Px> fast = citest::floats(aa, r);
    std::vector<Px> general;
    {
        citest::FastPathsAs off(false);
        general = citest::floats(aa, r);
    }
    ASSERT_EQ(fast.size(), general.size());
    for (size_t i = 0; i < fast.size(); ++i)
        for (size_t c = 0; c < 4; ++c) {
            const float a = fast[i][c], b = general[i][c];
            if (std::isnan(a) || std::isnan(b))
                EXPECT_TRUE(std::isnan(a) && std::isnan(b)) << i;
            else
                EXPECT_EQ(std::memcmp(&a, &b, sizeof(float)), 0) << i << ": " << a << " " << b;
        }
}

// FXAA's row loop copies sixteen pixels at once where none has a direction and
// works out the taps itself elsewhere: against one pixel at a time on paper
// with ink dots and an edge on and beside the sixteen-pixel borders, a NaN,
// dots on the first and last columns, and rects that shift those borders, end
// a row part way through sixteen and reach past the image.
TEST(FastPaths, FxaaStillRunsMatchOnePixelAtATime) {
    const int w = 83, h = 21;  // 5 × 16 + 3
    const Px paper = {0.96f, 0.94f, 0.9f, 1}, ink = {0.1f, 0.12f, 0.2f, 1};
    std::vector<Px> px(size_t(w) * h, paper);
    auto at = [&](int x, int y) -> Px& { return px[size_t(y) * w + size_t(x)]; };
    for (int y = 0; y < 8; ++y) at(32, y) = ink;  // an edge on a border
    for (int y = 12; y < h; ++y) at(47, y) = at(48, y) = ink;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{15, 3}, {16, 10}, {0, 5}, {82, 14}, {63, 18}, {79, 1}})
        at(x, y) = ink;
    at(70, 9) = {NAN, 0.5f, 0.5f, 1};
    const CIImageRef aa = citest::image(w, h, px)->imageByApplyingFilter(kWMFXAAFilterName);
    ASSERT_TRUE(aa);
    for (const CGRect r : {CGRectMake(0, 0, w, h), CGRectMake(-1, 0, w + 1, h), CGRectMake(5, 2, 67, 15),
                           CGRectMake(-7, -4, w + 15, h + 8), CGRectMake(30, 0, 22, h)}) {
        SCOPED_TRACE(r.origin.x);
        EXPECT_EQ(fastVersusGeneral(aa, r), 0.0f);
    }
}

// FXAA on grained paper, where most taps lie next to their pixel (picked from
// channel planes) and an ink stroke's taps reach further, often in the same
// sixteen pixels: against one pixel at a time, with translucent grain, a NaN,
// and rects over several tiles that shift the sixteen-pixel borders and reach
// past the image (where the neighbours are missing).
TEST(FastPaths, FxaaOnGrainMatchesOnePixelAtATime) {
    const int w = 301, h = 77;
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> grain(-0.02f, 0.02f);
    std::vector<Px> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float a = (x / 40 + y / 20) % 5 == 3 ? 0.6f : 1.0f;
            const float g = 0.92f + grain(rng);
            Px p = {(g + grain(rng)) * a, (g - 0.03f + grain(rng)) * a, (g - 0.08f) * a, a};
            if (std::abs(x - 2 * y - 20) < 2 || std::abs(3 * x + y - 500) < 3) p = {0.1f * a, 0.1f * a, 0.15f * a, a};
            px[size_t(y) * w + size_t(x)] = p;
        }
    px[size_t(40) * w + 150] = {NAN, 0.5f, 0.5f, 1};
    const CIImageRef aa = citest::image(w, h, px)->imageByApplyingFilter(kWMFXAAFilterName);
    ASSERT_TRUE(aa);
    for (const CGRect r : {CGRectMake(0, 0, w, h), CGRectMake(-5, -3, w + 9, h + 7), CGRectMake(7, 1, 250, 70)}) {
        SCOPED_TRACE(r.origin.x);
        EXPECT_EQ(fastVersusGeneral(aa, r), 0.0f);
    }
}

// Straight strokes give their neighbours the longest directions, with taps up
// to four pixels away (often exactly on a pixel): such pixels beside ones whose
// taps stay next to them, in the same sixteen, on and across the sixteen-pixel
// borders and the image's edges, over opaque, translucent and transparent
// paper. Against one pixel at a time, with rects that shift the borders.
TEST(FastPaths, FxaaFarTapsMatchOnePixelAtATime) {
    const int w = 97, h = 40;
    std::vector<Px> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float a = y < 14 ? 1.0f : y < 27 ? 0.5f : 0.0f;  // opaque, translucent, transparent bands
            const float g = 0.9f + 0.01f * float((x * 7 + y * 3) % 5);
            Px p = {g * a, (g - 0.05f) * a, (g - 0.1f) * a, a};
            const bool ink = x == 0 || x == 15 || x == 32 || x == 33 || x == w - 1 || y == 0 || y == 6 || y == h - 1 ||
                             std::abs(x - 3 * y - 40) < 1 || (x > 60 && x < 80 && y == 20);
            if (ink) p = {0.1f, 0.1f, 0.2f, std::max(a, 0.25f)};
            px[size_t(y) * w + size_t(x)] = p;
        }
    const CIImageRef aa = citest::image(w, h, px)->imageByApplyingFilter(kWMFXAAFilterName);
    ASSERT_TRUE(aa);
    for (const CGRect r : {CGRectMake(0, 0, w, h), CGRectMake(1, 0, w - 1, h), CGRectMake(-3, -2, w + 6, h + 4),
                           CGRectMake(9, 3, 70, 30)}) {
        SCOPED_TRACE(r.origin.x);
        EXPECT_EQ(fastVersusGeneral(aa, r), 0.0f);
    }
}

// The luminance plane made beside its input's pixels (the fast path) against
// the one worked out from the input's buffer, and both against the definition
// bit for bit: a picture as it is and clamped (read past its edge), a blur's
// output (a buffer a whole node makes), and FXAA's output held in a buffer.
TEST(FastPaths, LuminanceBesideItsInputMatchesTheDefinition) {
    const int w = 141, h = 35;
    const CIImageRef picture = citest::image(w, h, noise(w, h, 21));
    const CGRect r = CGRectMake(-5, -3, w + 10, h + 6);
    const std::vector<CIImageRef> inputs = {
        picture, picture->imageByClampingToExtent(),
        picture->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, 2.0}}),
        // A smoothed picture held in its own buffer, as the live drawing's sharpening reads it.
        picture->imageByApplyingFilter(kWMFXAAFilterName)->imageByInsertingIntermediate()};
    for (size_t k = 0; k < inputs.size(); ++k) {
        SCOPED_TRACE(k);
        const CIImageRef luminance = inputs[k]->imageByApplyingFilter(kWMLuminanceFilterName);
        ASSERT_TRUE(luminance);
        EXPECT_EQ(fastVersusGeneral(luminance, r), 0.0f);
        const std::vector<Px> in = citest::floats(inputs[k], r), out = citest::floats(luminance, r);
        const CGRect e = CGRectIntersection(inputs[k]->extent(), r);
        for (size_t i = 0; i < in.size(); ++i) {
            // Rows come top row first.
            const int x = int(r.origin.x) + int(i % size_t(r.size.width));
            const int y = int(r.origin.y + r.size.height) - 1 - int(i / size_t(r.size.width));
            const bool inside = CGRectContainsPoint(e, CGPointMake(x + 0.5, y + 0.5));
            const float l = cik::luminance(cik::vec3(in[i][0], in[i][1], in[i][2]));
            ASSERT_EQ(out[i], inside ? (Px{l, l, l, 1}) : (Px{0, 0, 0, 0})) << x << ", " << y;
        }
    }
}

// Kernels and clamps read inputs that are already materialised where they
// lie; tiles that reach past such an input still see zeros (or its edges).
TEST(FastPaths, MaterialisedInputsMatchCopiedInputs) {
    const int w = 140, h = 36;
    const CIImageRef a = citest::image(w, h, noise(w, h, 4))->imageByInsertingIntermediate();
    const CIImageRef b = citest::image(w, h, noise(w, h, 5))
                             ->imageByApplyingTransform(CGAffineTransformMakeTranslation(-6, 3))
                             ->imageByInsertingIntermediate();
    const CGRect r = CGRectMake(-10, -4, 170, 48);
    for (const char* name : {"CIOverlayBlendMode", "CISourceAtopCompositing"}) {
        SCOPED_TRACE(name);
        EXPECT_LE(fastVersusGeneral(a->imageByApplyingFilter(name, {{kCIInputBackgroundImageKey, b}}), r), 1e-6f);
        // The materialised image as the first input: the kernel writes elsewhere.
        const CIImageRef plain = citest::image(w, h, noise(w, h, 6));
        EXPECT_LE(fastVersusGeneral(a->imageByApplyingFilter(name, {{kCIInputBackgroundImageKey, plain}}), r), 1e-6f);
        // A colour kernel over a materialised input, and one over a kernel over it.
        const CIImageRef inverted = a->imageByApplyingFilter("CIColorInvert");
        EXPECT_LE(fastVersusGeneral(inverted, r), 1e-6f);
        EXPECT_LE(fastVersusGeneral(inverted->imageByApplyingFilter(name, {{kCIInputBackgroundImageKey, a}}), r),
                  1e-6f);
    }
    // Seen through shifts, crops and clamps: a kernel over them, and scales of them.
    const std::vector<std::pair<const char*, CIImageRef>> wrapped = {
        {"shifted", a->imageByApplyingTransform(CGAffineTransformMakeTranslation(5, -2))},
        {"cropped", a->imageByCroppingToRect(CGRectMake(10, 4, 100, 20))},
        {"clamped", a->imageByClampingToExtent()},
        {"clamped and shifted",
         a->imageByClampingToExtent()->imageByApplyingTransform(CGAffineTransformMakeTranslation(-3, 7))},
    };
    for (const auto& [what, img] : wrapped) {
        SCOPED_TRACE(what);
        EXPECT_LE(fastVersusGeneral(img->imageByApplyingFilter("CIColorInvert"), r), 1e-6f);
        EXPECT_LE(
            fastVersusGeneral(b->imageByApplyingFilter("CIMultiplyBlendMode", {{kCIInputBackgroundImageKey, img}}), r),
            1e-6f);
        EXPECT_LE(fastVersusGeneral(img->imageByApplyingTransform(CGAffineTransformMakeScale(1.5, 1.25)),
                                    CGRectMake(-8, -6, 230, 60)),
                  1e-6f);
    }
    // Clamped to part of an image that is materialised in full (it is also the
    // backdrop): past the clamp rect the clamp's edges, not the image, show.
    const CIImageRef inner = a->imageByClampingToRect(CGRectMake(20, 5, 60, 20));
    EXPECT_LE(fastVersusGeneral(inner->imageByApplyingFilter("CIMultiplyBlendMode", {{kCIInputBackgroundImageKey, a}}),
                                CGRectMake(0, 0, w, h)),
              1e-6f);
    // Clamped: edge pixels repeated from the materialised rows.
    const CIImageRef clamped = b->imageByClampingToExtent();
    EXPECT_LE(fastVersusGeneral(clamped, CGRectMake(-30, -20, 200, 80)), 0.0f);
    const std::vector<Px> edge = citest::floats(clamped, CGRectMake(-20, 50, 1, 1));
    EXPECT_EQ(edge[0], citest::pixel(b, -6, 38));  // top-left corner of the shifted image
}

// A kernel that two kernels read is computed once per tile and read from
// there, as first and as second input, and by two inputs of one kernel.
// Clamps of images that are not materialised (their pixels evaluated into
// the tile, then the edges repeated), to the whole extent and to a rect
// inside it, over rects past every side and wholly beside the clamp rect.
TEST(FastPaths, ClampsOfEvaluatedInputsMatch) {
    const int w = 37, h = 23;
    const CIImageRef src = citest::image(w, h, noise(w, h, 17))->imageByApplyingFilter("CIColorInvert");
    for (const CIImageRef& img :
         {src->imageByClampingToExtent(), src->imageByClampingToRect(CGRectMake(5, 3, 21, 9.5))})
        for (CGRect r : {CGRectMake(-141, -45, 300, 100), CGRectMake(-20, 2, 15, 7), CGRectMake(40, -9, 9, 40)}) {
            SCOPED_TRACE(r.origin.x);
            EXPECT_EQ(fastVersusGeneral(img, r), 0.0f);
        }
}

TEST(FastPaths, SharedInputsReadFromTheTileMemo) {
    const int w = 150, h = 40;
    const CIImageRef a = citest::image(w, h, noise(w, h, 21));
    const CIImageRef b = citest::image(w, h, noise(w, h, 22));
    const CIImageRef shared = a->imageByApplyingFilter("CIColorInvert");
    const CIImageRef screen = shared->imageByApplyingFilter("CIScreenBlendMode", {{kCIInputBackgroundImageKey, b}});
    const CIImageRef both = b->imageByApplyingFilter("CIMultiplyBlendMode", {{kCIInputBackgroundImageKey, shared}})
                                ->imageByApplyingFilter("CIOverlayBlendMode", {{kCIInputBackgroundImageKey, screen}});
    const CIImageRef twice = shared->imageByApplyingFilter("CIDarkenBlendMode", {{kCIInputBackgroundImageKey, shared}});
    const CGRect r = CGRectMake(-5, -3, 170, 47);
    EXPECT_EQ(fastVersusGeneral(both, r), 0.0f);
    EXPECT_EQ(fastVersusGeneral(twice, r), 0.0f);
}

// Reads its first and last image at every pixel, so a repeated image whose
// pixels were overwritten by the output (or taken from the wrong place) shows.
using cik::Sample;
CIK_COLOR_KERNEL(fastPathThreeImages, (Sample n, Sample t, Sample m), {
    const float a = std::fabs(m.x - 0.5f) * 2;
    return cik::vec4(n.x * a + t.y, n.y - m.z * t.x, std::min(n.z, t.z) + m.w, n.w * 0.5f + m.x * t.w);
})

// One image in several places of a kernel: a byte source (a leaf, read once
// per tile for all its places), a point-wise image and a memoed one, first
// and last, in the middle, and three times.
TEST(FastPaths, ImagesPassedTwiceToAKernelMatch) {
    const int w = 139, h = 37;
    std::mt19937 rng(8);
    auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(w) * h * 4);
    for (auto& b : *bytes) b = uint8_t(rng());
    const CIImageRef bitmap =
        CIImage::imageWithNode(ci::makeBitmap(bytes->data(), size_t(w) * 4, w, h, kCIFormatRGBA8, bytes, false));
    const CIImageRef other = citest::image(w, h, noise(w, h, 23));
    const CIImageRef pointwise = other->imageByApplyingFilter("CIColorInvert");
    const CIImageRef memoed = bitmap->imageByApplyingFilter("CIColorInvert");
    const CIImageRef elsewhere = memoed->imageByApplyingFilter("CIMaximumComponent");
    for (const CIImageRef& x : {bitmap, pointwise, memoed}) {
        const CIImageRef y = x == bitmap ? other : bitmap;
        const std::vector<CIImageRef> images = {fastPathThreeImages(x, y, x), fastPathThreeImages(y, x, x),
                                                fastPathThreeImages(x, x, x), fastPathThreeImages(x, elsewhere, x)};
        for (size_t i = 0; i < images.size(); ++i)
            for (CGRect r : {CGRectMake(0, 0, w, h), CGRectMake(-7, 3, 160, 30)}) {
                SCOPED_TRACE(std::to_string(i) + " at " + std::to_string(r.origin.x));
                EXPECT_EQ(fastVersusGeneral(images[i], r), 0.0f);
            }
    }
}

// Blurs scan a materialised input where it lies: coloured, grey with alpha
// varying, and grey and opaque, through a clamp, on both Gaussian kinds.
TEST(FastPaths, BlursOfMaterialisedInputsMatch) {
    const int w = 150, h = 40;
    std::vector<Px> grey = noise(w, h, 31), opaque(size_t(w) * size_t(h));
    for (size_t i = 0; i < grey.size(); ++i) {
        grey[i][1] = grey[i][2] = grey[i][0];
        opaque[i] = {grey[i][0], grey[i][0], grey[i][0], 1};
    }
    // Grey but for a coloured patch at the far end: tiles scanned as grey come before colour shows.
    std::vector<Px> greyThenColour = grey;
    const std::vector<Px> colour = noise(w, h, 33);
    for (int y = h - 6; y < h; ++y)
        for (int x = w - 9; x < w; ++x) greyThenColour[size_t(y * w + x)] = colour[size_t(y * w + x)];
    const std::vector<std::pair<const char*, std::vector<Px>>> sources = {
        {"coloured", noise(w, h, 32)},
        {"grey", grey},
        {"grey, opaque", opaque},
        {"grey, coloured at the end", greyThenColour}};
    for (const auto& [what, px] : sources) {
        const CIImageRef src = citest::image(w, h, px)->imageByInsertingIntermediate()->imageByClampingToExtent();
        for (double radius : {1.5, 6.0}) {
            SCOPED_TRACE(std::string(what) + " r" + std::to_string(radius));
            const CIImageRef blurred = src->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, radius}});
            EXPECT_EQ(fastVersusGeneral(blurred, CGRectMake(0, 0, w, h)), 0.0f);
        }
    }
}

// Blur passes over sizes that leave every remainder of the wide loops (blocks
// of sixteen grey or four RGBA pixels, of four rows, of four packed samples),
// and coloured recursive blurs filtered in place in their output:
// every radius of the direct Gaussian, a recursive one and a box blur, over
// coloured pixels, grey ones with one alpha and grey ones with alpha varying.
TEST(FastPaths, BlurPassesMatchOnEverySize) {
    struct Size {
        int w, h;
    };
    struct Blur {
        const char* filter;
        double radius;
    };
    const Blur blurs[] = {{"CIGaussianBlur", 0.3}, {"CIGaussianBlur", 0.6}, {"CIGaussianBlur", 0.9},
                          {"CIGaussianBlur", 1.2}, {"CIGaussianBlur", 1.5}, {"CIGaussianBlur", 1.9},
                          {"CIGaussianBlur", 4.0}, {"CIBoxBlur", 3.0}};
    for (const Size& s : {Size{1, 1}, Size{3, 7}, Size{17, 5}, Size{70, 23}, Size{150, 40}})
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<Px> px = noise(s.w, s.h, unsigned(s.w * 7 + s.h + kind));
            if (kind > 0)
                for (Px& p : px) p = {p[0], p[0], p[0], kind == 1 ? 1.0f : p[3]};
            const CIImageRef src = citest::image(s.w, s.h, px)->imageByClampingToExtent();
            for (const Blur& b : blurs) {
                SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " kind " + std::to_string(kind) + " " +
                             b.filter + " " + std::to_string(b.radius));
                const CIImageRef blurred = src->imageByApplyingFilter(b.filter, {{kCIInputRadiusKey, b.radius}});
                // Past the edges, and the picture's own rect (where the work area is the output's).
                EXPECT_EQ(fastVersusGeneral(blurred, CGRectMake(-2, -3, s.w + 4, s.h + 5)), 0.0f);
                EXPECT_EQ(fastVersusGeneral(blurred, CGRectMake(0, 0, s.w, s.h)), 0.0f);
            }
        }
}

// A blur of grey, opaque pixels keeps its output as a grey plane. Every kind of
// reader sees the RGBA the general path writes: a colour kernel, a second blur
// (which takes the plane's rows as they are), a clamp, resampling and a
// sampling kernel, over rects past the blur's edges.
TEST(FastPaths, GreyPlanesOfBlursMatchRGBABuffers) {
    if (!ci::fastPathsEnabled()) GTEST_SKIP() << "the grey planes are a fast path, off in this run";
    const int w = 150, h = 40;
    std::vector<Px> opaque = noise(w, h, 41);
    for (Px& p : opaque) p = {p[0], p[0], p[0], 1};
    const CIImageRef src = citest::image(w, h, opaque)->imageByClampingToExtent();
    for (double radius : {1.5, 6.0}) {
        SCOPED_TRACE(radius);
        const CIImageRef blurred = src->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, radius}})
                                       ->imageByCroppingToRect(CGRectMake(0, 0, w, h));
        ci::EvalContext ctx;
        ci::Buffer plane = ci::Buffer::allocate({0, 0, w, h});
        const ci::NodeRef node = src->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, radius}})->node();
        node->evalWhole(ctx, plane);
        EXPECT_EQ(plane.channels, 1);  // the fast path is the one under test
        const CIImageRef other = citest::image(w, h, noise(w, h, 42));
        const std::vector<std::pair<const char*, CIImageRef>> readers = {
            {"itself", blurred},
            {"colour kernel", blurred->imageByApplyingFilter("CIColorInvert")},
            {"blend", other->imageByApplyingFilter("CIMultiplyBlendMode", {{kCIInputBackgroundImageKey, blurred}})},
            {"second blur",
             blurred->imageByClampingToExtent()->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, 4.0}})},
            {"box blur", blurred->imageByApplyingFilter("CIBoxBlur", {{kCIInputRadiusKey, 5.0}})},
            {"lines of two blurs (the plane read where it lies)",
             blurred->imageByApplyingFilter(kWMGaussianLinesFilterName, {{"inputLowerRadius", 1.0},
                                                                         {"inputUpperRadius", 3.0},
                                                                         {"inputLowerWeight", 12.0},
                                                                         {"inputUpperWeight", -12.0},
                                                                         {"inputBias", 0.5}})},
            {"scaled", blurred->imageByApplyingTransform(CGAffineTransformMakeScale(0.7, 1.3))},
            {"Lanczos", blurred->imageByApplyingFilter("CILanczosScaleTransform", {{kCIInputScaleKey, 0.5}})},
            {"FXAA", blurred->imageByApplyingFilter(kWMFXAAFilterName)},
        };
        for (const auto& [what, img] : readers) {
            SCOPED_TRACE(what);
            EXPECT_EQ(fastVersusGeneral(img, CGRectMake(-9, -5, w + 20, h + 11)), 0.0f);
        }
    }
}

// A kernel's buffer that only blurs read (through clamps and crops) is kept as
// a grey plane when its pixels are grey with one alpha, else as RGBA: tiles
// scanned grey before one shows colour or another alpha are spread into the
// RGBA buffer. Every case reads as the general path's RGBA buffer. So does a
// blur of the kernel unbuffered, whose tiles the kernel writes as grey planes
// straight away.
TEST(FastPaths, BuffersReadOnlyByBlursMatchRGBABuffers) {
    const int w = 150, h = 80;  // several tiles across and up
    auto greyOf = [](std::vector<Px> px, auto alphaAt) {
        for (size_t i = 0; i < px.size(); ++i) {
            const float a = alphaAt(i);
            px[i] = {px[i][0] * a, px[i][0] * a, px[i][0] * a, a};
        }
        return px;
    };
    const std::vector<Px> base = noise(w, h, 51);
    std::vector<Px> speck = greyOf(base, [](size_t) { return 1.0f; });
    speck[size_t(w) * size_t(h) - 3] = {0.2f, 0.5f, 0.1f, 1};  // colour in the last tile only
    const std::vector<std::pair<const char*, std::vector<Px>>> sources = {
        {"grey, opaque", greyOf(base, [](size_t) { return 1.0f; })},
        {"grey, one alpha", greyOf(base, [](size_t) { return 0.5f; })},
        {"grey, alpha by rows of tiles", greyOf(base, [&](size_t i) { return i / size_t(w) < 40 ? 1.0f : 0.25f; })},
        {"grey, alpha varying", greyOf(base, [&](size_t i) { return base[i][3]; })},
        {"grey but one pixel", speck},
        {"grey, one pixel's alpha other", greyOf(base, [](size_t i) { return i == 0 ? 0.5f : 1.0f; })},
        {"coloured", noise(w, h, 52)},
    };
    for (const auto& [what, px] : sources) {
        SCOPED_TRACE(what);
        const CIImageRef kernel =
            citest::image(w, h, px)->imageByApplyingFilter("CIColorInvert")->imageByInsertingIntermediate();
        const CIImageRef clamped = kernel->imageByClampingToExtent();
        const CIImageRef a = clamped->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, 2.0}});
        const CIImageRef b = clamped->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, 7.0}})
                                 ->imageByCroppingToRect(CGRectMake(10, 5, 120, 60));
        const CIImageRef both = a->imageByApplyingFilter("CISubtractBlendMode", {{kCIInputBackgroundImageKey, b}});
        ASSERT_TRUE(both);
        EXPECT_EQ(fastVersusGeneral(both, CGRectMake(-7, -4, w + 15, h + 9)), 0.0f);
        // A blur of the kernel's cropped part: the plane read through the crop.
        const CIImageRef part = kernel->imageByCroppingToRect(CGRectMake(20, 10, 100, 50))
                                    ->imageByApplyingFilter("CIBoxBlur", {{kCIInputRadiusKey, 3.0}});
        EXPECT_EQ(fastVersusGeneral(part, CGRectMake(0, 0, w, h)), 0.0f);
        const CIImageRef unbuffered = citest::image(w, h, px)
                                          ->imageByApplyingFilter("CIColorInvert")
                                          ->imageByClampingToExtent()
                                          ->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, 3.0}});
        EXPECT_EQ(fastVersusGeneral(unbuffered, CGRectMake(-3, -3, w + 6, h + 6)), 0.0f);
    }
}

// A constant fed to a kernel fills one row that every row reads: a kernel
// that reads it on many rows sees it on each.
TEST(FastPaths, ConstantInputsReadOnEveryRow) {
    const CIImageRef grey = CIImage::imageWithColor(CIColor::colorWithRed(0.5, 0.5, 0.5, 1));
    const CIImageRef src = citest::image(3, 70, std::vector<Px>(210, Px{0.2f, 0.4f, 0.6f, 1}));
    const CIImageRef out = src->imageByApplyingFilter("CIMultiplyBlendMode", {{kCIInputBackgroundImageKey, grey}});
    for (const Px& p : citest::floats(out, CGRectMake(0, 0, 3, 70))) {
        EXPECT_FLOAT_EQ(p[0], 0.1f);
        EXPECT_FLOAT_EQ(p[1], 0.2f);
        EXPECT_FLOAT_EQ(p[2], 0.3f);
        EXPECT_FLOAT_EQ(p[3], 1.0f);
    }
}

}  // namespace
