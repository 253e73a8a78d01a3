/*
 * Runs one-pixel float images through the app's kernel operations and compares the four channels
 * read back with fixed numbers. Helpers pack a colour into an image and render an image back into
 * floats, so a table row needs just an input, an operation and the expected result. The other
 * tests draw nothing: one watches the count of built kernels while operations are repeated, the
 * other checks the table of kernel definitions against the kernels made from their text.
 */
#include "MQCIKernels.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIKernel.h>
#include <CoreImage/CIKernelDefinition.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Wraps four floats as a 1x1 image. The 16 is the bytes per row: four channels of four bytes,
// which must agree with the RGBAf format.
CIImageRef pixel(float r, float g, float b, float a) {
    const float px[4] = {r, g, b, a};
    NSData data(sizeof px);
    std::memcpy(data.data(), px, sizeof px);
    return CIImage::imageWithBitmapData(data, 16, CGSizeMake(1, 1), kCIFormatRGBAf);
}

// The buffer starts at -9, a value no case expects, so a channel the render leaves unwritten fails
// the comparison. Float output also keeps values below 0, which the high pass case needs.
std::array<float, 4> render(const CIImageRef& image) {
    std::array<float, 4> out{-9, -9, -9, -9};
    CIContext::context()->render(image, out.data(), 16, CGRectMake(0, 0, 1, 1), kCIFormatRGBAf);
    return out;
}

}  // namespace

// The three kernels the app computes its own way, beside the framework's.
TEST(MQCIKernelsApp, VariantKernelsMapPixels) {
    using K = app::MQCIKernels;
    // Serves as the blurred operand, so no real blur enters the arithmetic. The lambdas hold it by
    // reference and must not outlive this test body.
    const CIImageRef quarter = pixel(0.25f, 0.25f, 0.25f, 1);
    struct Case {
        std::string name;
        CIImageRef in;
        std::function<CIImageRef(const CIImageRef&)> op;
        std::array<float, 4> out;
    };
    // Unsharp mask adds the scaled difference to the source: 0.75 + 2 * (0.75 - 0.25) = 1.75,
    // clamped to 1, and 0.2 + 2 * (0.2 - 0.25) = 0.1. High pass is 0.5 + 2 * (0.25 - 0.75) = -0.5
    // and sets alpha to 1. Quantizing reads red alone: 0.6 * 4 = 2.4 gives 2 / 4 = 0.5 in all
    // three colours, while alpha stays. With 0 levels the colour is 0 rather than a division by
    // zero. A value equal to the threshold counts as dark.
    const std::vector<Case> cases = {
        {"unsharp mask clamps",
         pixel(0.75f, 0.2f, 0.25f, 1),
         [&](auto i) { return K::unsharpMaskWithSource(i, quarter, 2); },
         {1, 0.1f, 0.25f, 1}},
        {"unsharp mask clamps below",
         pixel(0.1f, 0.1f, 0.1f, 1),
         [&](auto i) { return K::unsharpMaskWithSource(i, quarter, 1); },
         {0, 0, 0, 1}},
        {"high pass is blurred minus source, unclamped",
         pixel(0.75f, 0.25f, 0, 0.5f),
         [&](auto i) { return K::highPassWithSource(i, quarter, 2); },
         {-0.5f, 0.5f, 1, 1}},
        {"quantize inline",
         pixel(0.6f, 0.9f, 0.9f, 0.5f),
         [](auto i) { return K::quantizeValueImage(i, 4); },
         {0.5f, 0.5f, 0.5f, 0.5f}},
        {"quantize with 0 levels",
         pixel(0.6f, 0, 0, 1),
         [](auto i) { return K::quantizeValueImage(i, 0); },
         {0, 0, 0, 1}},
        // Shared with the framework's kernels.
        {"threshold", pixel(0.5f, 1, 1, 1), [](auto i) { return K::thresholdValueImage(i, 0.5); }, {0, 0, 0, 1}},
        {"flat underlay 02",
         pixel(0.5f, 0.5f, 0.5f, 1),
         [](auto i) { return K::setFlatColorUnderlay02(i); },
         {1, 1, 1, 1}},
        {"contrasting edges (the framework's quantising, strength 0.5)",
         pixel(0.7f, 0, 0, 1),
         [](auto i) { return K::quantizeValueImageWithOverlap(i, 4); },
         {0.4625f, 0.4625f, 0.4625f, 1}},
        {"multiply",
         pixel(0.5f, 0.5f, 0.5f, 1),
         [](auto i) { return K::multiplyRGB(i, 3, 1, 0.5); },
         {1, 0.5f, 0.25f, 1}},
        {"min channel", pixel(0.1f, 0.5f, 0.6f, 1), [](auto i) { return K::minChannelColor(i); }, {0.1f, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        auto out = c.op(c.in);
        // Stops the whole test, since a null image cannot be rendered; the channel checks below
        // let the remaining rows run.
        ASSERT_NE(out, nullptr) << c.name;
        const auto got = render(out);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.out[k], 1e-5) << c.name << " channel " << k;
    }
}

TEST(MQCIKernelsApp, SharedKernelsAreBuiltOnce) {
    auto image = pixel(0.2f, 0.4f, 0.6f, 1);
    ASSERT_NE(app::MQCIKernels::meanValue(image), nullptr);
    ASSERT_NE(app::MQCIKernels::quantizeValueImage(image, 3), nullptr);
    // Taken after the first calls have built their kernels. The count is compared with itself
    // because earlier tests in the same process may already have added to it.
    const size_t built = CIKernel::builtKernelCount();
    app::MQCIKernels::meanValue(image);
    app::MQCIKernels::quantizeValueImage(image, 3);
    app::MQCIKernels::blurImage(image, 2);
    EXPECT_EQ(CIKernel::builtKernelCount(), built);
    // The anti-alias step hands back the very image it was given.
    EXPECT_EQ(app::MQCIKernels::antiAliasValueFXAA(image), image);
}

// Each of the app's kernels is written once: the text its operations hand to
// Core Image names the body compiled from the same definition.
TEST(MQCIKernelsApp, EachKernelTextNamesItsOwnBody) {
    for (const std::string name :
         {"mqUnsharpMaskClamped", "mqHighPassBlurredMinusSource", "mqQuantizeValue", "lineoMaskInRange",
          "lineoThresholdDkAndTransparent", "lineoThresholdDk", "lineoCopyRtoGB", "lineoMergeLines",
          "lineoMergeLinesMask", "lineoMakeTransparent", "lineoMakeMidRValueTransparent"}) {
        const cik::KernelDefinition* d = cik::findKernelDefinition(name);
        ASSERT_TRUE(d) << name;
        // Builds the kernel from the text alone, so its name and kind have to be recovered from
        // that text and agree with the definition.
        auto kernel = CIKernel::kernelWithString(d->text);
        ASSERT_TRUE(kernel) << name;
        EXPECT_EQ(kernel->name(), name);
        EXPECT_EQ(kernel->kind(), d->kind);
        EXPECT_NE(std::string(d->text).find("return"), std::string::npos) << d->text;
    }
    // No name is defined twice in the program (the app's and the library's kernels together).
    for (const cik::KernelDefinition* d : cik::kernelDefinitions())
        EXPECT_EQ(cik::findKernelDefinition(d->name), d) << d->name;
}
