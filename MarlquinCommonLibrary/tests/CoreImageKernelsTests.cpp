/*
 * Checks the single kernels one by one: colour maps, neighbourhood filters, EPX enlargement and
 * smoothing, scaling and tiling, and the loading of kernels from source files or a compiled
 * library. The colour kernels are driven by a table in which each row turns one pixel into
 * another, while the other tests render small patterns and look at chosen positions. Results are
 * compared with values worked out by hand, or, for the combined EPX pass, with the two separate
 * kernels bit for bit. The loading tests write their own bundles into the temporary directory and
 * depend on a kernel cache that outlives a single call.
 */
#include "CoreImageKernelsTestSupport.h"
#include "MQCIKernels.h"
#include "MQCoreImageUtilities.h"

#include <CoreImage/CIKernel.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using cik::vec4;
using kerneltest::firstPixel;
using kerneltest::imageOf;
using kerneltest::pixelImage;
using kerneltest::Pixels;

namespace {

// Compares all four channels, alpha included, and names the case and channel in the message, so
// that one failing row in a long table can be found.
void expectNear(vec4 got, vec4 want, const std::string& what, float tol = 1e-4f) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tol) << what << " channel " << c;
}

// One row of the table. The operation gets the input as a 1 x 1 image and returns the image to be
// read, so parameters and second images are bound inside the lambda.
struct PixelCase {
    std::string name;
    vec4 in;
    std::function<CIImageRef(const CIImageRef&)> op;
    vec4 out;
};

// Inputs with an alpha of 1 avoid any question of premultiplied colour.
CIImageRef opaque(float r, float g, float b) { return pixelImage({r, g, b, 1}); }

}  // namespace

// One pixel in, one pixel out, for every family of colour kernels.
TEST(CoreImageKernels, ColorKernelsMapPixels) {
    using K = MQCIKernels;
    // Second operand for the kernels that take two images. The rows hold it by reference, so it
    // has to live as long as the table does.
    const CIImageRef grey25 = opaque(0.25f, 0.25f, 0.25f);
    // In the first rows scaleRange gives 0.8 x 2 + 0.1 = 1.7 and leaves it above 1, while
    // addWeighted gives 2 x 0.8 - 0.25 = 1.35 and cuts it to 1. The value variant works from red
    // alone: 0.5 + 0.25 + 0.1 = 0.85 in all three channels. The two-limit threshold compares the
    // sum of the channels: three times 0.5 is 1.5, between 1 and 2, so the pixel stays as it is;
    // three times 0.9 is 2.7 and turns white.
    const std::vector<PixelCase> cases = {
        // Blend and grey conversion.
        {"scaleRange is not clamped",
         {0.8f, 0.5f, 0.1f, 1},
         [](auto i) { return K::scaleRange(i, 2, 0.1); },
         {1.7f, 1.1f, 0.3f, 1}},
        {"addWeighted clamps",
         {0.8f, 0.5f, 0.1f, 1},
         [&](auto i) { return K::addWeighted(i, grey25, 2, -1, 0); },
         {1, 0.75f, 0, 1}},
        {"addWeightedValueImage",
         {0.5f, 0.9f, 0.9f, 1},
         [&](auto i) { return K::addWeightedValueImage(i, grey25, 1, 1, 0.1); },
         {0.85f, 0.85f, 0.85f, 1}},
        {"makeAlphaOpaque",
         {0.2f, 0.2f, 0.2f, 0.5f},
         [](auto i) { return K::makeAlphaOpaque(i); },
         {0.2f, 0.2f, 0.2f, 1}},
        {"highPass clamps",
         {0.9f, 0.25f, 0.25f, 0.5f},
         [&](auto i) { return K::highPassWithSource(i, grey25, 2); },
         {1, 0.5f, 0.5f, 1}},
        {"unsharpMask is not clamped",
         {0.75f, 0.25f, 0.25f, 1},
         [&](auto i) { return K::unsharpMaskWithSource(i, grey25, 1); },
         {1.25f, 0.25f, 0.25f, 1}},
        {"power",
         {0.5f, 0.25f, 1, 1},
         [](auto i) { return K::powerMultichannelImageRGB(i, 2); },
         {0.25f, 0.0625f, 1, 1}},
        {"meanValue", {0.3f, 0.6f, 0.9f, 1}, [](auto i) { return K::meanValue(i); }, {0.6f, 0.6f, 0.6f, 1}},
        {"maxValue", {0.3f, 0.6f, 0.9f, 1}, [](auto i) { return K::maxValue(i); }, {0.9f, 0.9f, 0.9f, 1}},
        {"grayscaleEnhanceLips",
         {0.2f, 0.5f, 0.8f, 1},
         [](auto i) { return K::grayscaleEnhanceLips(i); },
         {0.5f, 0.5f, 0.5f, 1}},
        {"mergeChannels (1, 1, 1) is the mean",
         {0.3f, 0.6f, 0.9f, 1},
         [](auto i) { return K::mergeChannels(i, 1, 1, 1); },
         {0.6f, 0.6f, 0.6f, 1}},
        {"mergeChannels with no weight is black",
         {0.3f, 0.6f, 0.9f, 1},
         [](auto i) { return K::mergeChannels(i, 1, -1, 0); },
         {0, 0, 0, 1}},
        {"luminenceRG", {0.299f, 0.299f, 0, 1}, [](auto i) { return K::luminenceRG(i); }, {0.886f, 0.886f, 0.886f, 1}},
        {"meanRG", {0.2f, 0.6f, 1, 1}, [](auto i) { return K::meanRG(i); }, {0.4f, 0.4f, 0.4f, 1}},
        // Thresholds.
        {"threshold: exactly at it is black",
         {0.5f, 1, 1, 1},
         [](auto i) { return K::thresholdValueImage(i, 0.5); },
         {0, 0, 0, 1}},
        {"threshold: above is white",
         {0.51f, 0, 0, 1},
         [](auto i) { return K::thresholdValueImage(i, 0.5); },
         {1, 1, 1, 1}},
        {"lower/upper compare the channel sum",
         {0.5f, 0.5f, 0.5f, 1},
         [](auto i) { return K::thresholdValueImage(i, 1.0, 2.0); },
         {0.5f, 0.5f, 0.5f, 1}},
        {"lower/upper above upper",
         {0.9f, 0.9f, 0.9f, 1},
         [](auto i) { return K::thresholdValueImage(i, 1.0, 2.0); },
         {1, 1, 1, 1}},
        {"removeAlpha fade: opaque enough",
         {0.3f, 0.3f, 0.3f, 0.9f},
         [](auto i) { return K::removeAlphaWithThresholdAndLeaveFadeValue(i, 0.5, 0.2); },
         {0.2f, 0.2f, 0.2f, 1}},
        {"removeAlpha fade: faint",
         {0.1f, 0.2f, 0.3f, 0.25f},
         [](auto i) { return K::removeAlphaWithThresholdAndLeaveFadeValue(i, 0.5, 0.2); },
         {0.85f, 0.95f, 1.05f, 1}},
        {"removeAlpha hard: unpremultiplies",
         {0.25f, 0.1f, 0.5f, 0.5f},
         [](auto i) { return K::removeAlphaWithThresholdAndLeaveHardValue(i, 0.2, 0.7); },
         {0.5f, 0.2f, 1, 1}},
        {"removeAlpha hard: transparent at threshold 0",
         {0, 0, 0, 0},
         [](auto i) { return K::removeAlphaWithThresholdAndLeaveHardValue(i, 0, 0.7); },
         {0.7f, 0.7f, 0.7f, 1}},
        {"eraseLightColors", {0.5f, 0.5f, 0.5f, 1}, [](auto i) { return K::eraseLightColors(i, 1.0); }, {1, 1, 1, 1}},
        {"eraseDarkColors keeps bright",
         {0.5f, 0.5f, 0.5f, 1},
         [](auto i) { return K::eraseDarkColors(i, 1.0); },
         {0.5f, 0.5f, 0.5f, 1}},
        {"multichannel",
         {0.6f, 0.4f, 0.7f, 1},
         [](auto i) { return K::thresholdMultichannelImage(i, 0.5); },
         {1, 0, 1, 1}},
        {"multichannel to alpha: all above",
         {0.6f, 0.9f, 0.7f, 1},
         [](auto i) { return K::thresholdMultichannelImageToAlpha(i, 0.5); },
         {1, 1, 1, 0}},
        {"multichannel to alpha: one below",
         {0.6f, 0.1f, 0.7f, 1},
         [](auto i) { return K::thresholdMultichannelImageToAlpha(i, 0.5); },
         {1, 0, 1, 1}},
        {"multichannel rgb",
         {0.3f, 0.3f, 0.3f, 1},
         [](auto i) { return K::thresholdMultichannelImage(i, 0.2, 0.4, 0.2); },
         {1, 0, 1, 1}},
        {"multichannel lower/upper",
         {0.1f, 0.5f, 0.9f, 1},
         [](auto i) { return K::thresholdMultichannelImage(i, 0.2, 0.8, 0.2, 0.8, 0.2, 0.8); },
         {0, 0.5f, 1, 1}},
        {"spot channels",
         {0.5f, 0.6f, 0.1f, 1},
         [](auto i) { return K::thresholdSpotColorChannels(i, 0.5); },
         {1, 0, 1, 1}},
        {"multiplyRGB caps at 1",
         {0.5f, 0.5f, 0.5f, 1},
         [](auto i) { return K::multiplyRGB(i, 3, 1, 0.5); },
         {1, 0.5f, 0.25f, 1}},
        {"saturation of grey is 0",
         {0.5f, 0.5f, 0.5f, 1},
         [](auto i) { return K::thresholdSaturation(i, 0.01); },
         {0, 0, 0, 1}},
        {"saturation of red", {1, 0, 0, 1}, [](auto i) { return K::thresholdSaturation(i, 0.5); }, {1, 1, 1, 1}},
        {"saturation x lightness",
         {1, 0, 0, 0.5f},
         [](auto i) { return K::thresholdSaturationAndLightness(i, 0.1, 1); },
         {1, 1, 1, 0.5f}},
        {"lightness ignores satThresh",
         {0.6f, 0.6f, 0.6f, 1},
         [](auto i) { return K::thresholdSaturationAndLightness04(i, 0.5, 123); },
         {1, 1, 1, 1}},
        // Channel pickers (maxChannelColor picks the brightest channel).
        {"maxChannel red", {0.9f, 0.2f, 0.5f, 1}, [](auto i) { return K::maxChannelColor(i); }, {0.9f, 0, 0, 1}},
        {"maxChannel green", {0.3f, 0.8f, 0.5f, 1}, [](auto i) { return K::maxChannelColor(i); }, {0, 0.8f, 0, 1}},
        {"maxChannel blue", {0.3f, 0.2f, 0.7f, 1}, [](auto i) { return K::maxChannelColor(i); }, {0, 0, 0.7f, 1}},
        {"minChannel red", {0.1f, 0.5f, 0.6f, 1}, [](auto i) { return K::minChannelColor(i); }, {0.1f, 1, 1, 1}},
        {"minChannel blue", {0.5f, 0.6f, 0.2f, 1}, [](auto i) { return K::minChannelColor(i); }, {1, 1, 0.2f, 1}},
        {"minChannelSpot", {0.1f, 0.9f, 0.5f, 1}, [](auto i) { return K::minChannelSpotColor(i); }, {1, 0, 0, 1}},
        {"maxTwoChannels", {0.9f, 0.1f, 0.5f, 1}, [](auto i) { return K::maxTwoChannelsColor(i); }, {0.9f, 1, 0, 1}},
        {"purify: white stays", {1, 1, 1, 1}, [](auto i) { return K::purifyColors(i); }, {1, 1, 1, 1}},
        {"purify: grey turns black", {0.4f, 0.4f, 0.4f, 1}, [](auto i) { return K::purifyColors(i); }, {0, 0, 0, 1}},
        {"purify: drops the weakest",
         {0.8f, 0.3f, 0.6f, 1},
         [](auto i) { return K::purifyColors02(i); },
         {0.8f, 0, 0.6f, 1}},
        {"invertValueIfNotWhite inverts all three",
         {0.2f, 0.3f, 0.4f, 1},
         [](auto i) { return K::invertValueIfNotWhite(i); },
         {0.8f, 0.7f, 0.6f, 1}},
        {"invertValueIfNotWhite keeps white",
         {0.95f, 0.95f, 0.95f, 1},
         [](auto i) { return K::invertValueIfNotWhite(i); },
         {0.95f, 0.95f, 0.95f, 1}},
        {"darkenLightValues: dark turns white",
         {0.2f, 0.2f, 0.2f, 1},
         [](auto i) { return K::darkenLightValues(i); },
         {1, 1, 1, 1}},
        {"darkenLightValues: mixed", {1, 0.8f, 0.2f, 1}, [](auto i) { return K::darkenLightValues(i); }, {1, 0, 0, 1}},
        {"underlay01",
         {0.5f, 0.95f, 0.95f, 1},
         [](auto i) { return K::setFlatColorUnderlay01(i); },
         {0.5f, 0.5f, 0.5f, 1}},
        {"underlay02 dark",
         {0.05f, 0.05f, 0.05f, 1},
         [](auto i) { return K::setFlatColorUnderlay02(i); },
         {0.75f, 0.75f, 0.75f, 1}},
        // Quantising; a level count of 0 counts as one level.
        {"quantize (library function)",
         {0.6f, 0, 0, 0.5f},
         [](auto i) { return K::quantizeValueImage(i, 4); },
         {0.5f, 0.5f, 0.5f, 0.5f}},
        {"quantize with 0 levels", {0.6f, 0, 0, 1}, [](auto i) { return K::quantizeValueImage(i, 0); }, {0, 0, 0, 1}},
        {"quantizeRGB 0.99",
         {0.99f, 1, 0.3f, 1},
         [](auto i) { return K::quantizeRGBImage(i, 4); },
         {0.75f, 1, 0.25f, 1}},
        {"overlap: bottom of a band is raised",
         {0.5f, 0, 0, 1},
         [](auto i) { return K::quantizeValueImageWithOverlap(i, 4); },
         {0.5625f, 0.5625f, 0.5625f, 1}},
        {"contrasting edges strength",
         {0.7f, 0, 0, 1},
         [](auto i) { return K::quantizeValueImage(i, 4, 1.0); },
         {0.425f, 0.425f, 0.425f, 1}},
        {"soft",
         {0.6f, 0, 0, 1},
         [](auto i) { return K::quantizeValueImageWithOverlap_SOFT(i, 4); },
         {0.58f, 0.58f, 0.58f, 1}},
        {"neat",
         {0.6f, 0, 0, 1},
         [](auto i) { return K::quantizeValueImageWithOverlap_NEAT(i, 4); },
         {0.54f, 0.54f, 0.54f, 1}},
        {"first test goes below 0",
         {0.01f, 0, 0, 1},
         [](auto i) { return K::quantizeValueImageWithOverlap_FirstTest(i, 4); },
         {-0.2f, -0.2f, -0.2f, 1}},
        {"band", {0.6f, 0, 0, 0.5f}, [](auto i) { return K::bandImage(i, 4); }, {0.4f, 0.4f, 0.4f, 1}},
        {"band with 0 slices", {0.6f, 0, 0, 1}, [](auto i) { return K::bandImage(i, 0); }, {0.6f, 0.6f, 0.6f, 1}},
        // Colour replacement.
        {"replaceNotColor keeps",
         {1, 0, 0, 1},
         [](auto i) { return K::replaceNotColor(CIColor::redColor(), i, CIColor::blueColor()); },
         {1, 0, 0, 1}},
        {"replaceNotColor replaces",
         {0, 1, 0, 1},
         [](auto i) { return K::replaceNotColor(CIColor::redColor(), i, CIColor::blueColor()); },
         {0, 0, 1, 1}},
        {"replaceNotColor with image",
         {1, 0, 0, 1},
         [&](auto i) { return K::replaceNotColor(CIColor::redColor(), i, CIColor::blueColor(), grey25); },
         {0.25f, 0.25f, 0.25f, 1}},
    };
    for (const auto& c : cases) {
        auto out = c.op(pixelImage(c.in));
        // A null result must end the test here, because firstPixel reads the extent of the image
        // it is given. Wrong colours only count as failures and let the remaining rows run.
        ASSERT_NE(out, nullptr) << c.name;
        expectNear(firstPixel(out), c.out, c.name);
    }
    // The top of the range is its own case: 0.99 with 4 levels falls to 3 / 4, but a full 1 has to
    // stay 1, or white would turn grey.
    EXPECT_FLOAT_EQ(firstPixel(K::quantizeRGBImage(opaque(1, 1, 1), 4)).x, 1.0f);
}

TEST(CoreImageKernels, KernelsAreBuiltOnceAndResultsRepeat) {
    auto image = opaque(0.3f, 0.6f, 0.9f);
    auto first = MQCIKernels::luminenceRG(image);
    // The first call must come before this reading, since it may build the kernel. Only the
    // difference is tested, so kernels built by other tests do not matter.
    const size_t built = CIKernel::builtKernelCount();
    auto second = MQCIKernels::luminenceRG(image);
    EXPECT_EQ(CIKernel::builtKernelCount(), built);
    expectNear(firstPixel(first), firstPixel(second), "repeat");
}

TEST(CoreImageKernels, NeighbourKernelsOnSmallImages) {
    // The three channels differ on purpose: the blur has to return 0.4 everywhere, which shows
    // that it works on red alone.
    auto uniform = imageOf(5, 5, [](int, int) { return vec4(0.4f, 0.2f, 0.1f, 1); });
    const Pixels blur(MQCIKernels::bilateralBlurValue(uniform));
    expectNear(blur.at(2, 2), {0.4f, 0.4f, 0.4f, 1}, "bilateral interior");

    // With no slope the normal map is neutral: 0.5 in red and green, and 0 in blue. The centre of
    // the 5 x 5 image is read so that the border does not take part.
    const Pixels normals(MQCIKernels::convertValueToNormalMap(uniform, 1));
    expectNear(normals.at(2, 2), {0.5f, 0.5f, 0, 1}, "flat normal");
    // Outside neighbours read as 0: the left edge leans the other way.
    EXPECT_LT(normals.at(0, 2).x, 0.5f);
    const Pixels unit(MQCIKernels::convertValueToNormalizedNormalMap(uniform));
    expectNear(unit.at(2, 2), {0.5f, 0.5f, 0, 1}, "flat normalized normal");

    // Two blurs of a flat image are equal, so their difference is 0 and is shown as the middle
    // grey 0.5. The alpha expected here works out to 1. The tolerance is wider because two blurs
    // add up their rounding.
    auto dog = MQCIKernels::differenceOfGaussians(uniform, 1, 3);
    expectNear(Pixels(dog).at(2, 2), {0.5f, 0.5f, 0.5f, 0.5f * 0 + 1}, "difference of gaussians", 1e-3f);

    // Both sides are halved, 100 x 60 to 50 x 30, and the result starts at the origin.
    auto half = MQCIKernels::areaAverage2x2(imageOf(100, 60, [](int, int) { return vec4(1); }));
    EXPECT_TRUE(CGRectEqualToRect(half->extent(), CGRectMake(0, 0, 50, 30)));
    // Each 2 x 2 block has a single colour, so its average and its maximum are both that colour.
    // Output pixel (1, 0) covers x 2 to 3 and (0, 0) covers x 0 to 1; a grid shifted by one pixel
    // would mix 0.2 with 0.6 and show up.
    auto blocks = imageOf(4, 2, [](int x, int) { return x < 2 ? vec4(0.2f, 0, 0, 1) : vec4(0.6f, 0.6f, 0, 1); });
    const Pixels avg(MQCIKernels::areaAverage2x2(blocks)), mx(MQCIKernels::scaleDownMax(blocks));
    expectNear(avg.at(1, 0), {0.6f, 0.6f, 0, 1}, "average of a block");
    expectNear(mx.at(0, 0), {0.2f, 0, 0, 1}, "max of a block");
}

// EPX on two-tone patterns: the worked cases and a staircase.
TEST(CoreImageKernels, EPXSmoothsTwoTonePatterns) {
    // Black pixel, white at x - 1 and y - 1, black at x + 1 and y + 1: one sub-pixel turns white.
    auto corner = imageOf(3, 3, [](int x, int y) {
        const bool white = (x == 0 && y == 1) || (x == 1 && y == 0);
        return white ? vec4(1) : vec4(0, 0, 0, 1);
    });
    // The smoothing kernel splits a pixel into four sub-pixels and stores their mean. One of the
    // four turns white, so the black centre becomes 1 / 4.
    EXPECT_NEAR(Pixels(MQCIKernels::antiAliasValueEPX2x(corner)).at(1, 1).x, 0.25f, 1e-6);
    // The same pattern with the tones swapped: one sub-pixel of the white centre turns black,
    // leaving 3 / 4.
    auto mirror = imageOf(3, 3, [](int x, int y) {
        const bool black = (x == 0 && y == 1) || (x == 1 && y == 0);
        return black ? vec4(0, 0, 0, 1) : vec4(1);
    });
    EXPECT_NEAR(Pixels(MQCIKernels::antiAliasValueEPX2x(mirror)).at(1, 1).x, 0.75f, 1e-6);
    EXPECT_NEAR(Pixels(MQCIKernels::antiAliasValueEPX2xLighten(corner)).at(1, 1).x, 0.25f, 1e-6);
    // A lone dark pixel has white on all four sides, so opposite neighbours are equal and no
    // corner is cut. It must stay fully black, or fine dots would fade.
    auto dot = imageOf(3, 3, [](int x, int y) { return x == 1 && y == 1 ? vec4(0, 0, 0, 1) : vec4(1); });
    EXPECT_EQ(Pixels(MQCIKernels::antiAliasValueEPX2x(dot)).at(1, 1).x, 0.0f);

    // A diagonal step edge: below the diagonal black, above white. Enlarged,
    // the step's outer corners are cut, so each 2 x 2 block on the diagonal is
    // split along the edge instead of repeating its pixel.
    auto stairs = imageOf(4, 4, [](int x, int y) { return x > y ? vec4(0, 0, 0, 1) : vec4(1); });
    // Source pixel (x, y) covers 2x to 2x + 1 and 2y to 2y + 1 of the result, which is how the
    // positions below are found.
    auto big = MQCIKernels::upscaleValueEPX2x(stairs);
    ASSERT_TRUE(CGRectEqualToRect(big->extent(), CGRectMake(0, 0, 8, 8)));
    const Pixels p(big);
    // Source pixel (1, 0) is black with white at (0, 0) and (1, 1): its top-left sub-pixel turns white.
    EXPECT_EQ(p.at(2, 1).x, 1.0f);
    // The opposite sub-pixel of the same source pixel keeps its tone, so only the corner facing
    // the edge is cut.
    EXPECT_EQ(p.at(3, 0).x, 0.0f);
    // Source pixel (1, 1) is white with black at (2, 1) and (1, 0): its lower-right sub-pixel turns black.
    EXPECT_EQ(p.at(3, 2).x, 0.0f);
    EXPECT_EQ(p.at(2, 3).x, 1.0f);

    // The result starts at (0, 0) although the input starts at (5, 5): the origin is dropped, not
    // doubled to (10, 10). Callers that need the position must move the result themselves.
    auto shifted = imageOf(
        10, 10, [](int, int) { return vec4(1); }, CGPointMake(5, 5));
    EXPECT_TRUE(CGRectEqualToRect(MQCIKernels::upscaleValueEPX2x(shifted)->extent(), CGRectMake(0, 0, 20, 20)));
}

// Doubling and anti-aliasing in one pass give the bits of the two kernels in turn: on
// three tones with runs of equal pixels (where EPX acts), at and away from the origin
// (a fractional origin is resampled first), over several tiles and in part.
TEST(CoreImageKernels, EPXDoublingAndAntiAliasingInOnePass) {
    // The fixed seed makes the pattern the same in each run. The cells hold 0, 0.5 or 1.
    std::mt19937 rng(38);
    std::vector<float> cells(16 * 16);
    for (float& c : cells) c = float(rng() % 3) * 0.5f;
    // Two neighbouring columns share a cell, and the row number shifts the pattern sideways, which
    // makes short runs and slanted edges. Pixel (5, 4), for example, reads cell row 4 / 3 = 1 and
    // column 5 / 2 + 4 = 6.
    const auto tones = [&](int x, int y) {
        const float v = cells[size_t((y / 3) % 16) * 16 + size_t((x / 2 + y) % 16)];
        return vec4(v, v, v, 1);
    };
    for (const CGPoint origin : {CGPointMake(0, 0), CGPointMake(5, -3), CGPointMake(0.5, 0)})
        for (const bool lighten : {false, true}) {
            const CIImageRef in = imageOf(83, 41, tones, origin);
            const CIImageRef doubled = MQCIKernels::upscaleValueEPX2x(in);
            // The reference must use the same variant as the one-pass kernel, so both branches
            // depend on the lighten flag.
            const CIImageRef twoSteps =
                lighten ? MQCIKernels::antiAliasValueEPX2xLighten(doubled) : MQCIKernels::antiAliasValueEPX2x(doubled);
            const CIImageRef onePass = MQCIKernels::upscaleAndAntiAliasValueEPX2x(in, lighten);
            ASSERT_TRUE(onePass);
            ASSERT_TRUE(CGRectEqualToRect(onePass->extent(), twoSteps->extent()));
            // Besides the whole result, several parts are rendered, with odd corners and sizes. A
            // pass that confused the requested rectangle with its input coordinates would still
            // match on the whole image but not on these. The 83 x 41 input doubles to 166 x 82, so
            // the last rectangle ends just at the top, 50 + 32 = 82.
            for (const CGRect r : {onePass->extent(), CGRectMake(7, 5, 131, 41), CGRectMake(0, 20, 40, 9),
                                   CGRectMake(41, 3, 22, 60), CGRectMake(90, 50, 33, 32)}) {
                const Pixels a(onePass, r), b(twoSteps, r);
                int differing = 0, smoothed = 0;
                for (int y = int(r.origin.y); y < int(CGRectGetMaxY(r)); ++y)
                    for (int x = int(r.origin.x); x < int(CGRectGetMaxX(r)); ++x) {
                        const vec4 p = a.at(x, y), q = b.at(x, y);
                        // Compares bytes, with no tolerance, so even a difference in the last bit
                        // of a float counts.
                        differing += std::memcmp(&p, &q, sizeof p) != 0;
                        // The input has only the tones 0, 0.5 and 1, so another value can come
                        // only from smoothing. Without such pixels the comparison could pass on an
                        // image where nothing happened.
                        smoothed += p.x != 0 && p.x != 0.5f && p.x != 1;
                    }
                EXPECT_EQ(differing, 0) << origin.x << " " << origin.y << " " << lighten;
                EXPECT_GT(smoothed, 0);  // the fixture gives EPX something to do
            }
        }
}

TEST(CoreImageKernels, LibraryFunctionsNeedTheLibraryAndTheName) {
    namespace fs = std::filesystem;
    // The directory has no library at first, and one is written into it later in the test.
    const fs::path empty = fs::path(::testing::TempDir()) / "kernels-no-library";
    fs::create_directories(empty);
    auto missing = NSBundle::bundleWithPath(empty.string());
    ASSERT_NE(missing, nullptr);
    // The second round repeats the lookups after they have failed once: a miss must give null
    // again and must not be recorded as a cached kernel.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(MQCIKernels::loadMetalCIKernel("addWeighted", missing), nullptr);
        EXPECT_EQ(MQCIKernels::applyMetalKernelNamed("addWeighted", CGRectMake(0, 0, 1, 1), {opaque(1, 1, 1)}, missing),
                  nullptr);
        EXPECT_FALSE(MQCIKernels::hasCachedMetalKernel("addWeighted", missing));
        // No bundle is passed here. The unknown name must fail by itself, with null and no cache
        // entry.
        EXPECT_EQ(MQCoreImageUtilities::applyMetalKernelNamed("noSuchFunction", {opaque(1, 1, 1)}), nullptr);
        EXPECT_FALSE(MQCoreImageUtilities::hasCachedKernel("noSuchFunction"));
    }
    // A library that does not list a registered body does not offer it.
    std::ofstream(empty / "default.metallib") << "precrop\n";
    // The temporary stream above is closed at the end of its statement, so the list is on disk
    // before the bundle is opened. That precrop is now found also shows that the earlier failures
    // for this directory are not held against it.
    auto partial = NSBundle::bundleWithPath(empty.string());
    EXPECT_EQ(MQCIKernels::loadMetalCIKernel("addWeighted", partial), nullptr);
    EXPECT_NE(MQCIKernels::loadMetalCIKernel("precrop", partial), nullptr);

    auto own = MQCoreImageUtilities::frameworkBundle();
    // The arguments are passed in the order the kernel takes them: two images, their weights, then
    // the offset. The result is 0.5 x 1 - 0.25 + 0.5 = 0.75.
    auto added = MQCIKernels::applyMetalKernelNamed(
        "addWeighted", CGRectMake(0, 0, 1, 1), {opaque(0.5f, 0.5f, 0.5f), opaque(0.25f, 0.25f, 0.25f), 1.0, -1.0, 0.5},
        own);
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(MQCIKernels::hasCachedMetalKernel("addWeighted", own));
    expectNear(firstPixel(added), {0.75f, 0.75f, 0.75f, 1}, "library addWeighted");
}

TEST(CoreImageKernels, KernelFilesPreferPlainTextOverScrambled) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / "kernels-files";
    fs::create_directories(dir);
    const std::string text = "kernel vec4 mqMeanRG(__sample s) { return s; }";
    const std::string& key = MQCIKernels::kernelFileKey();
    // The scrambling below repeats the key by its length, so this size is checked first, and the
    // test stops if it differs.
    ASSERT_EQ(key.size(), 87u);
    std::string scrambled;
    // XOR with the same key byte undoes itself, so writing the file uses the same step that the
    // loader needs for reading. The text is shorter than the key, so the key does not wrap around
    // here.
    for (size_t i = 0; i < text.size(); ++i) scrambled += char(text[i] ^ key[i % key.size()]);
    scrambled += '\n';  // the last byte is not part of the text
    // Scrambled bytes can have any value, including that of a line break, so the file is written
    // in binary mode to keep them unchanged.
    std::ofstream(dir / "meanRG.enc", std::ios::binary) << scrambled;
    std::ofstream(dir / "both.enc", std::ios::binary) << scrambled;
    // The two files named both hold different kernels, so the name of the loaded kernel tells
    // which file was read.
    std::ofstream(dir / "both.glsl") << "kernel vec4 mqMeanValue(__sample s) { return s; }";
    auto bundle = NSBundle::bundleWithPath(dir.string());
    EXPECT_EQ(MQCIKernels::loadKernelSource("meanRG", bundle), text);
    auto kernel = MQCIKernels::loadKernel("meanRG", bundle);
    ASSERT_NE(kernel, nullptr);
    // The kernel is named after the function in its source, mqMeanRG, and not after the file,
    // meanRG.
    EXPECT_EQ(kernel->name(), "mqMeanRG");
    EXPECT_EQ(MQCIKernels::loadKernel("both", bundle)->name(), "mqMeanValue");
    // With neither a plain nor a scrambled file the result is null.
    EXPECT_EQ(MQCIKernels::loadKernel("none", bundle), nullptr);
}

TEST(CoreImageKernels, ScalingAndTiles) {
    auto image = imageOf(40, 30, [](int, int) { return vec4(0.5f, 0.5f, 0.5f, 1); });
    // The width is halved but the height goes to a third, so each axis must be scaled by its own
    // factor to reach exactly 20 x 10.
    auto scaled = MQCIKernels::CILanczosScaleImage(image, CGSizeMake(20, 10));
    ASSERT_NE(scaled, nullptr);
    EXPECT_TRUE(CGRectEqualToRect(scaled->extent(), CGRectMake(0, 0, 20, 10)));
    expectNear(Pixels(scaled).at(10, 5), {0.5f, 0.5f, 0.5f, 1}, "lanczos of a flat image", 1e-3f);

    auto tile = imageOf(2, 2, [](int x, int y) { return vec4(float(x), float(y), 0, 1); });
    // Positions wrap around at the tile size: (3, 2) reads tile pixel (3 mod 2, 2 mod 2) = (1, 0),
    // whose colour is red 1 and green 0.
    const Pixels tiles(MQCIKernels::makeTile(tile, CGRectMake(0, 0, 4, 4), false));
    expectNear(tiles.at(3, 2), {1, 0, 0, 1}, "tile repeats");
    // The content is random, so only the existence of the map is tested.
    auto random = MQCIKernels::randomMapWithExtent(CGRectMake(0, 0, 8, 8), false);
    ASSERT_NE(random, nullptr);
    // Diffusing takes its colours from nearby pixels, so a flat image must come out unchanged
    // wherever the samples fall.
    auto diffused = MQCIKernels::PSDiffuse(image);
    ASSERT_NE(diffused, nullptr);
    expectNear(Pixels(diffused).at(20, 15), {0.5f, 0.5f, 0.5f, 1}, "diffusing a flat image");
}

TEST(CoreImageKernels, LibraryEnlargersKeepTwoTonesAndScale) {
    // The edge between black and white lies at x = 2, so it moves to 4 at twice the size and to 6
    // at three times.
    auto bar = imageOf(4, 4, [](int x, int) { return x < 2 ? vec4(0, 0, 0, 1) : vec4(1); });
    auto v = MQCIKernels::upscaleThresholdImageHAxis(bar, 2);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(CGRectEqualToRect(v->extent(), CGRectMake(0, 0, 8, 8)));
    const Pixels pv(v);
    // Columns 1 and 6 lie on either side of the edge at 4 and away from it, so the exact tones can
    // be asked for there.
    EXPECT_EQ(pv.at(1, 4).x, 0.0f);
    EXPECT_EQ(pv.at(6, 4).x, 1.0f);
    // The three functions have the same signature, so one loop can call them through pointers.
    // Giving one of them another parameter would break this list.
    for (auto* op : {&MQCIKernels::upscaleThresholdImage, &MQCIKernels::upscaleImage, &MQCIKernels::parametricImage}) {
        auto out = op(bar, 3);
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(CGRectEqualToRect(out->extent(), CGRectMake(0, 0, 12, 12)));
        const Pixels p(out);
        // Read well away from the edge at 6, where the tones must still be exactly black and
        // white.
        EXPECT_EQ(p.at(1, 6).x, 0.0f);
        EXPECT_EQ(p.at(10, 6).x, 1.0f);
    }
}
