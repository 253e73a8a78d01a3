// Stock filters on tiny images: one table per family, plus the filter API.
#include "Support.h"

#include <limits>

#include <Foundation/NSException.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using namespace citest;

namespace {

// The tolerance is absolute and applies to alpha as well as colour. EXPECT rather than ASSERT lets
// all four components report before the test moves on.
void expectNear(const Px& a, const Px& b, float tol = 1e-4f) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[size_t(i)], b[size_t(i)], tol) << "component " << i;
}

// The colour goes into the image as premultiplied, so a half-transparent red is {0.5f, 0, 0,
// 0.5f}. At the default 1 by 1 size, pixel (0, 0) is the whole image.
CIImageRef solid(Px c, int w = 1, int h = 1) { return image(w, h, std::vector<Px>(size_t(w * h), c)); }

TEST(CIFilters, CompositingAndBlendModes) {
    // The last rows pin the luminance weights, red 0.3 and green 0.59. For CIColorBlendMode, red
    // moved to the grey's luminance 0.5 gains 0.2 and becomes (1.2, 0.2, 0.2). Pulling that back
    // into range about 0.5 by 0.5 / 0.7 gives (1, 0.2857, 0.2857). In the last row a grey source
    // removes the saturation, leaving 0.3 * 1 + 0.59 * 0.5 = 0.595.
    struct Case {
        const char* name;
        // Colours here are premultiplied. In the first row the source covers half, so the blue
        // behind keeps 1 * (1 - 0.5) = 0.5, the red stays 0.25 and alpha becomes 0.5 + 0.5 = 1.
        Px source, backdrop, expected;
    } cases[] = {
        {"CISourceOverCompositing", {0.25f, 0, 0, 0.5f}, {0, 0, 1, 1}, {0.25f, 0, 0.5f, 1}},
        {"CISourceInCompositing", {0.25f, 0, 0, 0.5f}, {0, 0, 0.5f, 0.5f}, {0.125f, 0, 0, 0.25f}},
        {"CISourceAtopCompositing", {0.25f, 0, 0, 0.5f}, {0, 0, 0.5f, 0.5f}, {0.125f, 0, 0.25f, 0.5f}},
        {"CIMultiplyBlendMode", {0.5f, 1, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.25f, 0.5f, 0, 1}},
        {"CIMultiplyBlendMode", {0.5f, 1, 0, 1}, {0, 0, 0, 0}, {0.5f, 1, 0, 1}},  // nothing behind
        {"CIScreenBlendMode", {0.5f, 1, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.75f, 1, 0.5f, 1}},
        {"CIOverlayBlendMode", {0.5f, 1, 0, 1}, {0.25f, 0.75f, 0.5f, 1}, {0.25f, 1, 0, 1}},
        {"CIDarkenBlendMode", {0.5f, 1, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0, 1}},
        {"CILightenBlendMode", {0.5f, 1, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 1, 0.5f, 1}},
        {"CIColorBurnBlendMode", {0.5f, 1, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0, 0.5f, 0, 1}},
        {"CILinearBurnBlendMode", {0.5f, 1, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0, 0.5f, 0, 1}},
        {"CISubtractBlendMode", {0.5f, 1, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0.5f, 1}},
        {"CIColorBlendMode", {1, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {1, 0.285714f, 0.285714f, 1}},
        {"CIHueBlendMode", {1, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}},
        {"CISaturationBlendMode", {1, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}},
        {"CISaturationBlendMode",
         {0.5f, 0.5f, 0.5f, 1},
         {1, 0.5f, 0, 1},
         {0.5f + 0.095f, 0.5f + 0.095f, 0.5f + 0.095f, 1}},
    };
    for (const auto& c : cases) {
        // The rows share the assertions below, so without the trace a failure would not say which
        // blend mode broke.
        SCOPED_TRACE(c.name);
        auto out = solid(c.source)->imageByApplyingFilter(c.name, {{kCIInputBackgroundImageKey, solid(c.backdrop)}});
        // A filter that gives no image ends the whole test here, because reading a pixel from it
        // would dereference null. The rows after it then do not run.
        ASSERT_NE(out, nullptr);
        expectNear(pixel(out, 0, 0), c.expected);
    }
    // A missing backdrop image is not the same as a transparent one: the second multiply row has a
    // clear backdrop and yields the source, while here there is no result at all.
    EXPECT_EQ(solid({1, 1, 1, 1})->imageByApplyingFilter("CIScreenBlendMode"), nullptr);  // no backdrop
}

TEST(CIFilters, ColorAdjustments) {
    // With alpha 1 the premultiplied and straight values are equal. The three channels differ so
    // that a mix-up between them shows in the result.
    const Px in{0.5f, 0.25f, 1, 1};
    // Two entries along each of three axes make 8 entries, each of four floats or 16 bytes: 128
    // bytes in all.
    NSData swapCube(2 * 2 * 2 * 16);
    {
        float* f = reinterpret_cast<float*>(swapCube.data());
        for (int b = 0; b < 2; ++b)
            for (int g = 0; g < 2; ++g)
                for (int r = 0; r < 2; ++r) {
                    // Red varies fastest, then green, then blue. For b = 1, g = 0, r = 1 the entry
                    // is (1 * 2 + 0) * 2 + 1 = 5, which starts at float 20.
                    float* e = f + ((b * 2 + g) * 2 + r) * 4;
                    // Each corner stores its own coordinates with red and blue exchanged. Because
                    // that is linear, interpolating between corners gives exact values too: (0.5,
                    // 0.25, 1) reads as (1, 0.25, 0.5).
                    e[0] = float(b), e[1] = float(g), e[2] = float(r), e[3] = 1;
                }
    }
    struct Case {
        const char* name;
        CIParameters params;
        // Contrast 2 scales about 0.5, so 0.25 becomes 0 and 1 becomes 1.5; results above 1 must
        // come through the render unclamped. Posterizing to 2 levels rounds to halves, which takes
        // 0.25 up to 0.5. Inverting the half-transparent pixel works on straight colour: 0.125 /
        // 0.5 = 0.25, inverted 0.75, times alpha 0.375.
        Px input, expected;
    } cases[] = {
        {"CIColorMatrix",
         {{"inputRVector", CIVector::vectorWithX(0, 1, 0, 0)},
          {"inputGVector", CIVector::vectorWithX(0, 0, 1, 0)},
          {"inputBVector", CIVector::vectorWithX(1, 0, 0, 0)},
          {"inputBiasVector", CIVector::vectorWithX(0.1, 0, 0, 0)}},
         in,
         {0.35f, 1, 0.5f, 1}},
        {"CIColorMatrix", {{"inputAVector", CIVector::vectorWithX(0, 0, 0, 0.5)}}, in, {0.25f, 0.125f, 0.5f, 0.5f}},
        {"CIColorClamp",
         {{"inputMinComponents", CIVector::vectorWithX(0.3, 0.3, 0.3, 0)},
          {"inputMaxComponents", CIVector::vectorWithX(0.6, 0.6, 0.6, 1)}},
         in,
         {0.5f, 0.3f, 0.6f, 1}},
        {"CIColorControls", {{"inputBrightness", 0.1}}, in, {0.6f, 0.35f, 1.1f, 1}},
        {"CIColorControls", {{"inputContrast", 2.0}}, in, {0.5f, 0, 1.5f, 1}},
        {"CIColorControls", {{"inputSaturation", 0.0}}, in, {0.3573f, 0.3573f, 0.3573f, 1}},
        {"CIColorPosterize", {{"inputLevels", 2}}, in, {0.5f, 0.5f, 1, 1}},
        {"CIGammaAdjust", {{"inputPower", 2.0}}, in, {0.25f, 0.0625f, 1, 1}},
        {"CIMaximumComponent", {}, in, {1, 1, 1, 1}},
        {"CIColorInvert", {}, in, {0.5f, 0.75f, 0, 1}},
        {"CIColorInvert", {}, {0.25f, 0.125f, 0.5f, 0.5f}, {0.25f, 0.375f, 0, 0.5f}},  // premultiplied input
        {"CIMaskToAlpha", {}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"CIColorCube", {{"inputCubeDimension", 2}, {"inputCubeData", swapCube}}, in, {1, 0.25f, 0.5f, 1}},
        {"CITemperatureAndTint", {}, in, in},
        {"CIPhotoEffectTonal", {}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = solid(c.input)->imageByApplyingFilter(c.name, c.params);
        ASSERT_NE(out, nullptr);
        expectNear(pixel(out, 0, 0), c.expected);
    }
    // Warmer target than the neutral: more red than blue.
    auto warm =
        solid({0.5f, 0.5f, 0.5f, 1})
            ->imageByApplyingFilter("CITemperatureAndTint", {{"inputTargetNeutral", CIVector::vectorWithX(4000, 0)}});
    const Px w = pixel(warm, 0, 0);
    // The input is a neutral grey, so any gap between red and blue comes from the filter. Only the
    // direction of the shift is checked, not its size.
    EXPECT_GT(w[0], w[2]);
    // A cube whose data does not match its dimension gives nil.
    EXPECT_EQ(solid(in)->imageByApplyingFilter("CIColorCube", {{"inputCubeDimension", 3}, {"inputCubeData", swapCube}}),
              nullptr);
    // Cube data changed between two outputs of one filter (only white's entry, the last) is
    // looked up afresh, and the data it had before reads as before.
    NSData changed = swapCube;
    const float white[4] = {0.125f, 0.25f, 0.375f, 1};
    // The write starts at byte 128 - 16 = 112, which is entry 7, where r, g and b are all 1. It
    // must not reach swapCube, whose white entry is still expected to be 1 in the loop below.
    std::memcpy(changed.data() + changed.size() - sizeof white, white, sizeof white);
    auto cube = CIFilter::filterWithName("CIColorCube");
    cube->setValue(2, "inputCubeDimension");
    // A white input lands exactly on the cube's last corner, so the other seven entries, which the
    // two cubes share, have no part in the result.
    cube->setValue(solid({1, 1, 1, 1}), kCIInputImageKey);
    // The order matters: the second pass fails if the first table is still in use, and the third
    // fails if the changed table has replaced the original under the same identity.
    for (const NSData* data : {&swapCube, &changed, &swapCube}) {
        cube->setValue(*data, "inputCubeData");
        // The expected colour is chosen by the address of the data, not its contents. White stays
        // white in the original cube because swapping equal red and blue changes nothing.
        expectNear(pixel(cube->outputImage(), 0, 0),
                   data == &changed ? Px{white[0], white[1], white[2], 1} : Px{1, 1, 1, 1});
    }
}

/// Sum and variance along x of a blurred impulse at the origin.
std::pair<double, double> impulseMoments(const char* filter, double radius) {
    // A single white pixel makes each output pixel equal to the kernel's weight at that offset, so
    // the output describes the kernel itself.
    auto dot = image(1, 1, {{1, 1, 1, 1}});
    auto out = dot->imageByApplyingFilter(filter, {{kCIInputRadiusKey, radius}});
    // The blur widens the image to both sides, so the origin can be negative. The whole extent is
    // rendered, and its width is the row stride used below.
    const CGRect e = out->extent();
    auto px = floats(out, e);
    double sum = 0, var = 0;
    for (int y = 0; y < int(e.size.height); ++y)
        for (int x = 0; x < int(e.size.width); ++x) {
            // One channel is enough because the dot is white and opaque.
            const double v = px[size_t(y * int(e.size.width) + x)][0];
            // This is the distance between pixel centres: the output pixel's centre is at origin +
            // x + 0.5 and the dot's is at 0.5.
            const double dx = e.origin.x + x + 0.5 - 0.5;
            sum += v;
            var += v * dx * dx;
        }
    // Dividing by the sum corrects for weight lost in a cut-off tail. The mean is taken to be 0,
    // so a blur that shifted the image would show up as extra variance.
    return {sum, var / sum};
}

TEST(CIFilters, GaussianBlurHasTheRadiusAsSigma) {
    for (double r : {2.0, 6.0, 12.0, 30.0, 90.0}) {
        SCOPED_TRACE(r);
        auto [sum, var] = impulseMoments("CIGaussianBlur", r);
        EXPECT_NEAR(sum, 1.0, 0.025);  // the rest lies beyond 3 sigma
        // The tolerance grows with the radius. Cutting a Gaussian at 3 sigma already lowers its
        // deviation by about 1.3 percent, which 5 percent leaves room for.
        EXPECT_NEAR(std::sqrt(var), r, r * 0.05);
    }
    auto [sum, var] = impulseMoments("CIBoxBlur", 3);
    EXPECT_NEAR(sum, 1.0, 1e-4);
    // Radius 3 covers 3 + 1 + 3 = 7 pixels of equal weight, so the variance is (49 - 1) / 12 = 4.
    EXPECT_NEAR(var, (7.0 * 7 - 1) / 12, 1e-3);  // variance of a 7-wide box
}

TEST(CIFilters, BlurRadiusFromOutsideIsBoundedByTheImageItReads) {
    // An infinite or absurd radius (a style's 0 base resolution) once asked for
    // a kernel of int(ceil(12 sigma)) and threw; now it is a wide blur.
    const double huge[] = {std::numeric_limits<double>::infinity(), 1e300, 1e9};
    for (double r : huge) {
        SCOPED_TRACE(r);
        auto img = solid({0.2f, 0.4f, 0.6f, 1}, 12, 8);
        for (const char* filter : {"CIGaussianBlur", "CIBoxBlur"}) {
            // Clamping makes the extent infinite, so the crop is needed to get back a finite
            // image. Whatever the radius, averaging equal colours must return the same colour.
            auto out = img->imageByClampingToExtent()
                           ->imageByApplyingFilter(filter, {{kCIInputRadiusKey, r}})
                           ->imageByCroppingToRect(img->extent());
            ASSERT_TRUE(out);
            for (const Px& p : floats(out, img->extent())) expectNear(p, {0.2f, 0.4f, 0.6f, 1}, 1e-3f);
            auto unclamped = img->imageByApplyingFilter(filter, {{kCIInputRadiusKey, r}});
            ASSERT_TRUE(unclamped);
            // Without the clamp the extent grows with the blur, so a bounded radius shows here.
            // The limit is the image's width of 12 plus 12289 pixels on each side, 24590 in all.
            EXPECT_LE(unclamped->extent().size.width, 12 + 6 * 4096 + 2);
            // The clear surroundings dilute the colour by an amount that depends on the bound, so
            // the check is just that no infinity or NaN got into the weights. Rendering the
            // image's own 12 by 8 area avoids filling the widened extent.
            for (const Px& p : floats(unclamped, img->extent())) EXPECT_TRUE(std::isfinite(p[0]));
        }
    }
}

TEST(CIFilters, BlurNearEdgesOfClampedImagesKeepsTheEdgeValues) {
    // The app's pattern: clamp, blur, crop. A flat image must stay flat up
    // to its edges, for small and large radii alike.
    for (double r : {1.5, 20.0, 150.0}) {
        SCOPED_TRACE(r);
        auto img = solid({0.2f, 0.4f, 0.6f, 1}, 30, 20);
        auto out = img->imageByClampingToExtent()
                       ->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, r}})
                       ->imageByCroppingToRect(img->extent());
        for (const Px& p : floats(out, img->extent())) expectNear(p, {0.2f, 0.4f, 0.6f, 1}, 1e-3f);
    }
    // A ramp along x, clamped: near the edges the result must match a direct
    // Gaussian over the edge-repeated ramp.
    const int w = 40;
    std::vector<Px> ramp;
    // Eight equal rows make the ramp constant in y, so blurring along y changes nothing and a
    // one-dimensional sum can serve as the reference.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < w; ++x) ramp.push_back({x / float(w - 1), 0, 0, 1});
    const double sigma = 5;
    std::vector<double> expected(w);
    for (int x = 0; x < w; ++x) {
        double num = 0, den = 0;
        // Forty pixels are 8 sigma, so what the sum leaves out is negligible.
        for (int d = -40; d <= 40; ++d) {
            const double g = std::exp(-0.5 * d * d / (sigma * sigma));
            // Clamping the index repeats the edge pixel: at x = 0, d = -3 reads 0, and at x = 39,
            // d = 3 reads 39 / 39 = 1.
            num += g * std::clamp(x + d, 0, w - 1) / double(w - 1);
            den += g;
        }
        expected[size_t(x)] = num / den;
    }
    // Along x, then along y (the ramp turned on its side).
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        auto rampImg = image(w, 8, ramp);
        // The turned image is 8 wide and 40 high, which sends the same ramp through the vertical
        // pass against the same expected values.
        if (vertical) rampImg = rampImg->imageByApplyingOrientation(7);  // x becomes y, upwards
        auto blurred = floats(rampImg->imageByClampingToExtent()
                                  ->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, sigma}})
                                  ->imageByCroppingToRect(rampImg->extent()),
                              rampImg->extent());
        for (int x = 0; x < w; ++x) {
            // Rendered rows run top-down; the turned ramp grows upwards.
            const Px& p = vertical ? blurred[size_t((w - 1 - x) * 8)] : blurred[size_t(x)];
            // One step of the ramp is 1 / 39, about 0.026, so a tolerance of 0.01 still catches a
            // result shifted by a whole pixel in the middle of the ramp.
            EXPECT_NEAR(p[0], expected[size_t(x)], 0.01) << "x " << x;
        }
    }
    // Without the clamp the edges fade towards transparent.
    auto faded = solid({1, 1, 1, 1}, 40, 40)->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, 4}});
    // The centre of pixel 0 is half a pixel inside the edge. With sigma 4, about 55 percent of the
    // kernel's weight falls on the image, hence 0.5 with a tolerance of 0.1.
    EXPECT_NEAR(pixel(faded, 0, 20)[3], 0.5f, 0.1f);
    // The middle is 20 pixels, or 5 sigma, from each edge, so almost no transparency reaches it.
    EXPECT_NEAR(pixel(faded, 20, 20)[3], 1.0f, 0.01f);
    // A negative or zero radius leaves the image as it is.
    auto same = solid({0.3f, 0.3f, 0.3f, 1}, 3, 3)->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, -5}});
    // A blur that ran would have widened the extent, so an unchanged extent shows that the radius
    // of -5 was not used by its absolute value.
    EXPECT_TRUE(CGRectEqualToRect(same->extent(), CGRectMake(0, 0, 3, 3)));
}

TEST(CIFilters, SharpeningRaisesEdgeContrast) {
    std::vector<Px> step;
    for (int x = 0; x < 16; ++x) step.push_back(x < 8 ? Px{0.3f, 0.3f, 0.3f, 1} : Px{0.7f, 0.7f, 0.7f, 1});
    auto img = image(16, 1, step);
    for (const char* name : {"CIUnsharpMask", "CISharpenLuminance"}) {
        SCOPED_TRACE(name);
        auto px = floats(img->imageByApplyingFilter(name), CGRectMake(0, 0, 16, 1));
        // Pixels 7 and 8 are the last dark and the first bright one. Sharpening must overshoot on
        // both sides of the step, which needs a render that does not round to the input's range of
        // values.
        EXPECT_LT(px[7][0], 0.3f);
        EXPECT_GT(px[8][0], 0.7f);
        // Pixel 0 is far from the step but on the image's border, so this also fails if the
        // emptiness beyond the border leaks into the sharpening.
        expectNear(px[0], {0.3f, 0.3f, 0.3f, 1}, 2e-3f);  // flat parts stay
    }
}

TEST(CIFilters, AreaReductions) {
    auto img = image(2, 2, {{0, 0, 0, 1}, {0.2f, 0, 0, 1}, {0.4f, 0, 0, 1}, {0.6f, 0, 0, 1}});
    // The mean of 0, 0.2, 0.4 and 0.6 is 0.3. The reduced image has its result at the origin.
    expectNear(pixel(img->imageByApplyingFilter("CIAreaAverage"), 0, 0), {0.3f, 0, 0, 1});
    expectNear(pixel(img->imageByApplyingFilter("CIAreaMaximum"), 0, 0), {0.6f, 0, 0, 1});
    // The bottom row only (y = 0 holds the last row given).
    auto bottom = img->imageByApplyingFilter("CIAreaAverage", {{kCIInputExtentKey, CIVector::vectorWithX(0, 0, 2, 1)}});
    // The last row given holds 0.4 and 0.6, mean 0.5. If the extent were read from the top, the
    // result would be 0.1.
    expectNear(pixel(bottom, 0, 0), {0.5f, 0, 0, 1});
}

TEST(CIFilters, LanczosScalesAndKeepsFlatAreasFlat) {
    auto out = solid({0.25f, 0.5f, 0.75f, 1}, 8, 6)
                   ->imageByApplyingFilter("CILanczosScaleTransform", {{"inputScale", 0.5}, {"inputAspectRatio", 2.0}});
    // The aspect ratio applies to the width alone: 8 * 0.5 * 2 = 8 wide and 6 * 0.5 = 3 high.
    EXPECT_TRUE(CGRectEqualToRect(out->extent(), CGRectMake(0, 0, 8, 3)));
    // A flat image stays flat if the weights of each output pixel add up to 1, also at the
    // borders, where part of the kernel falls outside the image.
    for (const Px& p : floats(out, out->extent())) expectNear(p, {0.25f, 0.5f, 0.75f, 1}, 1e-5f);
}

TEST(CIFilters, GeneratorsAndGeometry) {
    auto board = CIFilter::filterWithName("CICheckerboardGenerator")->outputImage();
    expectNear(pixel(board, 160, 160), {1, 1, 1, 1});
    // The two points share y and differ in x alone, so a square's edge must lie between 140 and
    // 160.
    expectNear(pixel(board, 140, 160), {0, 0, 0, 1});
    auto red = CIFilter::filterWithName("CIConstantColorGenerator", {{kCIInputColorKey, CIColor(1, 0, 0, 0.5)}});
    // CIColor takes straight components while rendered pixels are premultiplied, so red 1 at alpha
    // 0.5 reads as 0.5. The distant point checks that the generator has no bounds.
    expectNear(pixel(red->outputImage(), -1000, 5000), {0.5f, 0, 0, 0.5f});
    auto img = image(2, 1, {{1, 0, 0, 1}, {0, 1, 0, 1}});
    auto moved = img->imageByApplyingFilter("CIAffineTransform",
                                            {{kCIInputTransformKey, CGAffineTransformMakeTranslation(3, 0)}});
    // The green pixel moves from x = 1 to x = 1 + 3 = 4.
    expectNear(pixel(moved, 4, 0), {0, 1, 0, 1});
    auto clamp = img->imageByApplyingFilter("CIAffineClamp", {{kCIInputTransformKey, CGAffineTransformIdentity}});
    expectNear(pixel(clamp, 40, 0), {0, 1, 0, 1});
    auto crop = img->imageByApplyingFilter("CICrop", {{"inputRectangle", CIVector::vectorWithX(1, 0, 5, 5)}});
    // The crop keeps the overlap of the rectangle and the image. The 5 by 5 request reaches past
    // the 2 by 1 image, so one pixel is left.
    EXPECT_TRUE(CGRectEqualToRect(crop->extent(), CGRectMake(1, 0, 1, 1)));
}

TEST(CIFilters, ThirdPartyCollection) {
    // Surface blur: noise smoothed, the step kept.
    std::vector<Px> px;
    for (int x = 0; x < 20; ++x) {
        // The noise alternates in sign from column to column, so an average over neighbours nearly
        // cancels it.
        const float base = x < 10 ? 0.2f : 0.8f, noise = (x % 2 ? 0.01f : -0.01f);
        px.push_back({base + noise, base + noise, base + noise, 1});
    }
    auto out = floats(image(20, 1, px)->imageByApplyingFilter(kWMSurfaceBlurFilterName,
                                                              {{kCIInputRadiusKey, 3}, {"inputThreshold", 10}}),
                      CGRectMake(0, 0, 20, 1));
    // The input is 0.19 here and 0.81 at column 15, so the tolerance asks for the noise to shrink
    // from 0.01 to less than half.
    EXPECT_NEAR(out[4][0], 0.2f, 0.004f);
    EXPECT_NEAR(out[15][0], 0.8f, 0.004f);
    // A plain average of radius 3 around column 9 would mix four dark columns with three bright
    // ones and give about 0.46, far outside the tolerance.
    EXPECT_NEAR(out[9][0], 0.19f, 0.02f);  // the edge stays sharp
    EXPECT_NEAR(out[10][0], 0.81f, 0.02f);

    // CLAHE stretches a low-contrast ramp, less so under a lower clip
    // limit, and keeps alpha.
    std::vector<Px> ramp;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The ramp runs from 0.45 to 0.55, a span of 0.1 that the spans measured below are
            // compared with.
            const float v = 0.45f + 0.1f * x / 63;
            ramp.push_back({v, v, v, 1});
        }
    auto range = [&](double clip) {
        auto eq = floats(
            image(64, 64, ramp)
                ->imageByApplyingFilter(kWMCLAHEFilterName,
                                        {{"inputTileGridSize", CIVector::vectorWithX(2, 2)}, {"inputClipLimit", clip}}),
            CGRectMake(0, 0, 64, 64));
        // The limits start the wrong way round so that the first pixel replaces them.
        float lo = 1, hi = 0;
        for (const Px& p : eq) {
            lo = std::min(lo, p[0]), hi = std::max(hi, p[0]);
            EXPECT_FLOAT_EQ(p[3], 1);
        }
        return hi - lo;
    };
    const float open = range(40), clipped = range(2);
    // A span above 0.5 means the contrast grew at least fivefold. Under the low limit it must
    // still exceed the original 0.1, yet stay clearly below the open result.
    EXPECT_GT(open, 0.5f);
    EXPECT_GT(clipped, 0.1f);
    EXPECT_LT(clipped, open - 0.1f);

    // FXAA: flat stays flat; a hard diagonal edge gets intermediate values.
    auto flat =
        floats(solid({0.4f, 0.4f, 0.4f, 1}, 6, 6)->imageByApplyingFilter(kWMFXAAFilterName), CGRectMake(0, 0, 6, 6));
    for (const Px& p : flat) expectNear(p, {0.4f, 0.4f, 0.4f, 1});
    std::vector<Px> diag;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) diag.push_back(x > y ? Px{1, 1, 1, 1} : Px{0, 0, 0, 1});
    auto aa = floats(image(8, 8, diag)->imageByApplyingFilter(kWMFXAAFilterName), CGRectMake(0, 0, 8, 8));
    int between = 0;
    // The input holds just 0 and 1, so a value in between can come only from the smoothing. Each
    // match adds 1 to the count.
    for (const Px& p : aa) between += p[0] > 0.05f && p[0] < 0.95f;
    EXPECT_GT(between, 4);
}

// FXAA of a small rect reads only around it: every pixel as in a render of
// the whole image, on stripes whose edges give the longest spans.
TEST(CIFilters, FxaaOfAPartMatchesTheWhole) {
    const int w = 40, h = 30;
    std::vector<Px> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Integer division makes blocks 3 wide and 7 high. Alternate blocks are a bright 0.95,
            // and the others hold a varying dark pattern from 0 to 0.25, so a pixel read from the
            // wrong place is likely to differ.
            const float v = ((x / 3 + y / 7) % 2) ? 0.95f : float((x * 7 + y * 13) % 11) / 40;
            px.push_back({v, v * 0.8f, 1 - v, 1});
        }
    const CIImageRef aa = image(w, h, px)->imageByApplyingFilter(kWMFXAAFilterName);
    const std::vector<Px> whole = floats(aa, CGRectMake(0, 0, w, h));
    // The steps keep the cost down: 10 rows of 20 columns make 200 one-pixel renders, including
    // some on the left and bottom borders.
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 2) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            // The comparison is exact, so the size of the rendered area may not affect even the
            // rounding. Rows run top-down in the array: y = 0 is row 29, starting at index 1160.
            EXPECT_EQ(pixel(aa, x, y), whole[size_t(h - 1 - y) * w + size_t(x)]);
        }
}

// A filter built from a stock one. It scales red alone by inputAmount; the matrix rows it does not
// pass keep their defaults, so green, blue and alpha are unchanged.
class HalveFilter : public CIFilter {
public:
    HalveFilter() : CIFilter({}, {kCIInputImageKey, "inputAmount"}) {}
    CIImageRef outputImage() const override {
        CIImageRef in = inputImage();
        if (!in) return nullptr;
        return in->imageByApplyingFilter(
            "CIColorMatrix", {{"inputRVector", CIVector::vectorWithX(valueForKey("inputAmount").number(), 0, 0, 0)}});
    }
    // The test does not set inputAmount itself, so its expected halving depends on this being run
    // when the filter is created by name.
    void setDefaults() override { setValue(0.5, "inputAmount"); }
};

/// Builds another filter while it is itself being built.
class NestingFilter : public CIFilter {
public:
    // This lookup happens inside the factory that filterWithName is running for the outer filter,
    // so creation by name must be re-entrant: a plain lock held across the factory call would
    // deadlock. TestHalve has to be registered first, or inner is null.
    NestingFilter() : inner(CIFilter::filterWithName("TestHalve")) {}
    CIImageRef outputImage() const override { return inner ? inputImage() : nullptr; }
    std::shared_ptr<CIFilter> inner;
};

TEST(CIFilterAPI, NamesKeysAndSubclasses) {
    EXPECT_EQ(CIFilter::filterWithName("CINoSuchFilter"), nullptr);
    EXPECT_EQ(solid({1, 1, 1, 1})->imageByApplyingFilter("CINoSuchFilter"), nullptr);
    auto blur = CIFilter::filterWithName("CIGaussianBlur");
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->name(), "CIGaussianBlur");
    EXPECT_DOUBLE_EQ(blur->valueForKey(kCIInputRadiusKey).number(), 10);
    // A key the filter does not take raises in debug builds and tests; otherwise it is logged once and dropped.
    EXPECT_TRUE(CIFilterRaisesOnUnknownKeys());
    EXPECT_THROW(blur->setValue(3.0, "inputNoSuchKey"), NSException);
    // The switch is global. It has to be on again before the subclass check further down expects a
    // throw, and the lines in between use EXPECT so that a failure cannot leave the test with it
    // off.
    CIFilterSetRaisesOnUnknownKeys(false);
    ::testing::internal::CaptureStderr();
    blur->setValue(3.0, "inputNoSuchKey");
    // The second call is what tests the once-only logging; the captured text is searched from both
    // ends for the key.
    blur->setValue(4.0, "inputNoSuchKey");
    const std::string log = ::testing::internal::GetCapturedStderr();
    CIFilterSetRaisesOnUnknownKeys(true);
    EXPECT_NE(log.find("CIGaussianBlur has no input key \"inputNoSuchKey\""), std::string::npos) << log;
    // The first and last occurrence being at the same place means the key appears exactly once.
    EXPECT_EQ(log.find("inputNoSuchKey"), log.rfind("inputNoSuchKey")) << "logged more than once: " << log;
    EXPECT_TRUE(blur->valueForKey("inputNoSuchKey").isNull());
    EXPECT_DOUBLE_EQ(blur->valueForKey(kCIInputRadiusKey).number(), 10);
    EXPECT_EQ(blur->outputImage(), nullptr);  // no input image yet
    blur->setValue(solid({1, 1, 1, 1}), kCIInputImageKey);
    // Reading the output key through valueForKey runs the filter, just as outputImage does.
    EXPECT_NE(blur->valueForKey(kCIOutputImageKey).image(), nullptr);

    ASSERT_TRUE(CIFilter::registerFilterName("TestHalve", [] { return std::make_shared<HalveFilter>(); }));
    // A stock filter's name cannot be taken over: registering it reports false.
    EXPECT_FALSE(CIFilter::registerFilterName("CIGaussianBlur", [] { return std::make_shared<HalveFilter>(); }));
    auto halve = CIFilter::filterWithName("TestHalve");
    ASSERT_NE(halve, nullptr);
    EXPECT_EQ(halve->name(), "TestHalve");
    // A subclass takes the keys it declares, and only those.
    EXPECT_EQ(halve->inputKeys(), (std::vector<std::string>{kCIInputImageKey, "inputAmount"}));
    EXPECT_THROW(halve->setValue(1.0, "inputNoSuchKey"), NSException);
    halve->setInputImage(solid({0.8f, 0, 0, 1}));
    // The default amount gives 0.8 * 0.5 = 0.4.
    expectNear(pixel(halve->outputImage(), 0, 0), {0.4f, 0, 0, 1});
    ASSERT_TRUE(CIFilter::registerFilterName("TestNesting", [] { return std::make_shared<NestingFilter>(); }));
    auto nesting = CIFilter::filterWithName("TestNesting");
    ASSERT_NE(nesting, nullptr);
    // The cast is sound because the factory registered above makes a NestingFilter. A null inner
    // would mean the lookup during construction had failed.
    EXPECT_NE(std::static_pointer_cast<NestingFilter>(nesting)->inner, nullptr);
}

}  // namespace
