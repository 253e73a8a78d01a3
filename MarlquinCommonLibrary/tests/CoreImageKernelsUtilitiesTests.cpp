/*
 * Checks the image utilities by running small synthetic images through them and reading single
 * pixels back. Flat images show that a filter keeps brightness and extent, a black and white step
 * shows what happens at an edge, and images that encode their own coordinates show which source
 * pixel landed where. Comparing image references checks that the very same object is returned when
 * there is nothing to do. The flattening calls share a buffer that outlives each call, so their
 * order and sizes matter.
 */
#include "CoreImageKernelsTestSupport.h"
#include "MQUIColor.h"
#include "MQCoreImageUtilities.h"
#include "MQSerialization.h"

#include <gtest/gtest.h>

#include <CoreGraphics/CGImage.h>
#include <CoreImage/CIFilter.h>
#include <UIKit/UIImage.h>

#include <cstdlib>

using cik::vec4;
using kerneltest::flat;
using kerneltest::imageOf;
using kerneltest::Pixels;

namespace {
/// Black left half, white right half.
CIImageRef edge(int w, int h) {
    // The halves split by integer division: for w = 12, columns 0 to 5 are black and 6 to 11 are
    // white.
    return imageOf(w, h, [w](int x, int) { return x < w / 2 ? vec4(0, 0, 0, 1) : vec4(1); });
}
}  // namespace

TEST(CoreImageKernelsUtilities, BlursKeepExtentsAndFlatImages) {
    using U = MQCoreImageUtilities;
    auto image = flat(12, 8, 0.4f);
    // Sizes too small to blur return the input object itself, not an equal copy. That covers a
    // radius of 0 and kernel sizes of 1 and 1.5.
    EXPECT_EQ(U::blurImage(image, 0), image);
    EXPECT_EQ(U::gaussianBlurImageKernelSize(image, 1.5), image);
    EXPECT_EQ(U::gaussianBlurImageWithRadius(image, 0), image);
    EXPECT_EQ(U::bilateralBlurBox(image, 1, 0.1), image);
    EXPECT_EQ(U::minConvole(image, 1), image);
    // With the last argument true these two give no image, while the same calls with false do in
    // the list below.
    EXPECT_EQ(U::bilateralBlurTentSeparable(image, 5, 0.1, true), nullptr);
    EXPECT_EQ(U::bilateralBlurGaussianSeparable(image, 5, 0.1, true), nullptr);
    // Weights that sum to one leave a flat 0.4 unchanged, and the extent must not grow by the blur
    // radius. The tolerance allows for rounding over several passes.
    for (auto out :
         {U::blurImage(image, 5), U::gaussianBlurImageKernelSize(image, 5), U::gaussianBlurImageWithRadius(image, 1),
          U::bilateralBlurBox(image, 5, 0.1), U::bilateralBlurGaussian(image, 5, 0.1, false),
          U::bilateralBlurGaussianSeparable(image, 5, 0.1, false), U::bilateralBlurTentSeparable(image, 5, 0.1, false),
          U::bilateralBlurOcclusionSeparable(image, 5, 0.1), U::segment(image, 5, 2, 0.1, 2),
          U::blurImageWithRadiusMaximumTrueRadius(image, 8, 2), U::blurImageWithRadiusPrescale(image, 4, 0.5)}) {
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(CGRectEqualToRect(out->extent(), image->extent()));
        EXPECT_NEAR(Pixels(out).at(6, 4).x, 0.4f, 2e-3);
    }
    // A flat image has no difference between its blurs, so the expected 0.5 shows that zero
    // difference lands on mid grey.
    EXPECT_NEAR(Pixels(U::differenceOfGaussians(image, 1, 3, 1, 0)).at(6, 4).x, 0.5f, 1e-3);
}

TEST(CoreImageKernelsUtilities, EdgeKeepingBlursKeepEdgesThatPlainBlursSoften) {
    using U = MQCoreImageUtilities;
    auto step = edge(12, 6);
    // Column 5 is the last black one, so a plain blur of size 7 must pull some white into it. This
    // proves the step is a fair test for the filters that follow.
    const float plain = Pixels(U::gaussianBlurImageKernelSize(step, 7)).at(5, 3).x;
    EXPECT_GT(plain, 0.05f);
    // The step has a height of 1, far above the 0.1 passed to each filter, so pixels across the
    // edge must not mix. Columns 5 and 6, on either side of it, stay black and white.
    for (auto kept : {U::bilateralBlurBox(step, 7, 0.1), U::bilateralBlurGaussian(step, 7, 0.1, false),
                      U::bilateralBlurTentSeparable(step, 7, 0.1, false),
                      U::bilateralBlurOcclusionSeparable(step, 7, 0.1), U::segment(step, 7, 1, 0.1, 3)}) {
        const Pixels p(kept);
        EXPECT_NEAR(p.at(5, 3).x, 0.0f, 1e-3);
        EXPECT_NEAR(p.at(6, 3).x, 1.0f, 1e-3);
    }
    // Minimum and maximum over 3 pixels move the edge by one pixel each way.
    const Pixels mn(U::minConvole(step, 3)), mx(U::maxConvole(step, 4));
    // Column 6 sees black column 5 and turns black, while column 7 sees only 6 to 8 and stays
    // white. The maximum is asked for size 4 but still reaches one pixel: column 5 sees white
    // column 6, and column 4 does not.
    EXPECT_EQ(mn.at(6, 3).x, 0.0f);
    EXPECT_EQ(mn.at(7, 3).x, 1.0f);
    EXPECT_EQ(mx.at(5, 3).x, 1.0f);
    EXPECT_EQ(mx.at(4, 3).x, 0.0f);
}

TEST(CoreImageKernelsUtilities, TilesAlphaAndFlattening) {
    using U = MQCoreImageUtilities;
    // Red is x / 4 and green is y / 4, so a colour names its source pixel: 0.25 means column or
    // row 1, and 0.75 means 3.
    auto tile = imageOf(4, 4, [](int x, int y) { return vec4(float(x) / 4, float(y) / 4, 0, 1); });
    const Pixels padded(U::makeTile(tile, CGRectMake(0, 0, 8, 8), false));
    // The outermost ring repeats the ring inside it.
    EXPECT_FLOAT_EQ(padded.at(0, 0).x, 0.25f);
    EXPECT_FLOAT_EQ(padded.at(0, 0).y, 0.25f);
    // Column 7 is column 3 of the second tile, part of its outer ring, so it shows column 2: 2 / 4
    // = 0.5.
    EXPECT_FLOAT_EQ(padded.at(7, 6).x, 0.5f);
    const Pixels plain(U::makeTileNoPadding(tile, CGRectMake(0, 0, 8, 8), false));
    // Without padding the second tile starts afresh at column 4 with red 0 and ends at column 7
    // with 0.75.
    EXPECT_FLOAT_EQ(plain.at(4, 0).x, 0.0f);
    EXPECT_FLOAT_EQ(plain.at(7, 0).x, 0.75f);
    // The fixed seed makes the random sequence the same on each run. The two calls draw different
    // parts of it, so their tiles must differ somewhere in row 2.
    std::srand(7);
    const Pixels j1(U::makeTileNoPadding(tile, CGRectMake(0, 0, 8, 8), true));
    const Pixels j2(U::makeTileNoPadding(tile, CGRectMake(0, 0, 8, 8), true));
    bool differs = false;
    for (int x = 0; x < 8; ++x) differs |= !(j1.at(x, 2) == j2.at(x, 2));
    EXPECT_TRUE(differs);

    auto image = flat(4, 4, 0.5f);
    EXPECT_EQ(U::applyAlphaFromImage(nullptr, image), image);
    EXPECT_NEAR(Pixels(U::setImageAlpha(image, 0.5)).at(1, 1).w, 0.5f, 1e-6);
    auto big = U::flattenImage(flat(20, 20, 0.25f), false);
    auto small = U::flattenImage(image, false);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(CGRectEqualToRect(small->extent(), image->extent()));
    // The tolerance is one step of an 8-bit channel.
    EXPECT_NEAR(Pixels(small).at(2, 2).x, 0.5f, 1.0 / 255);
    EXPECT_NEAR(Pixels(big).at(10, 10).x, 0.25f, 1.0 / 255);  // a snapshot: later flattening leaves it
    ASSERT_NE(U::flattenImage(flat(30, 10, 0.75f), true), nullptr);
}

TEST(CoreImageKernelsUtilities, ResizingCubesAndBundleImages) {
    using U = MQCoreImageUtilities;
    auto image = flat(100, 50, 0.5f);
    EXPECT_EQ(U::makeImage(image, CGSizeMake(100, 50)), image);
    // makeImage stretches to the exact size, even though 50 by 10 has another aspect ratio than
    // 100 by 50.
    EXPECT_TRUE(CGRectEqualToRect(U::makeImage(image, CGSizeMake(50, 10))->extent(), CGRectMake(0, 0, 50, 10)));
    // Fitting takes the smaller factor, min(50 / 100, 50 / 50) = 0.5, which gives 50 by 25.
    EXPECT_TRUE(CGRectEqualToRect(U::scaleImage(image, CGSizeMake(50, 50), false)->extent(), CGRectMake(0, 0, 50, 25)));
    // Filling takes the larger factor, 1, and the 100 by 50 result is cut to the 50 by 50 target.
    const CGRect filled = U::aspectFillScaleImage(image, CGSizeMake(50, 50), true)->extent();
    EXPECT_EQ(filled.size.width, 50);
    EXPECT_EQ(filled.size.height, 50);
    EXPECT_EQ(U::scaleImage(image, CGSizeMake(100, 50), true), image);

    // A cube of dimension 4 has 4 * 4 * 4 = 64 entries, laid out as an image 4 wide and 16 high
    // with 4 bytes per pixel.
    std::vector<uint8_t> px(4 * 16 * 4);
    for (size_t i = 0; i < 64; ++i) px[i * 4] = uint8_t(i * 4), px[i * 4 + 1] = 255, px[i * 4 + 3] = 255;
    auto cube = U::createColorCubeFilter(UIImage::imageWithCGImage(CGImageCreateWithRGBA(4, 16, px, false)));
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->valueForKey("inputCubeDimension").number(), 4);
    ASSERT_NE(cube->valueForKey("inputCubeData").data(), nullptr);
    // Each entry becomes four floats, 16 bytes, so the data holds 64 * 16 = 1024 bytes.
    EXPECT_EQ(cube->valueForKey("inputCubeData").data()->size(), 4u * 4 * 4 * 16);

    auto noise = U::cachedMQCommonImageNamed("texture_random_rgb.png");
    ASSERT_NE(noise, nullptr);
    EXPECT_EQ(U::cachedMQCommonImageNamed("texture_random_rgb.png"), noise);
    EXPECT_EQ(U::cachedMQCommonImageNamed("no_such_texture.png"), nullptr);
    auto elsewhere = NSBundle::bundleWithPath(::testing::TempDir());
    // The temporary directory does not hold the texture, so the lookup falls back to the common
    // image and returns the same cached object. A name found in neither place gives null.
    EXPECT_EQ(U::imageNamed("texture_random_rgb.png", elsewhere, true), noise);
    EXPECT_EQ(U::imageNamed("no_such_texture.png", elsewhere, true), nullptr);
    const CIColor c = CIColor::colorWithRed(0.1, 0.2, 0.3, 0.4);
    const CIVector v = MQVectorWithCIColor(c);
    EXPECT_DOUBLE_EQ(v.W(), 0.4);
    EXPECT_DOUBLE_EQ(MQCIColorVector(c).Z(), 0.3);
    const auto rgba = MQUIColor::RGBA(MQUIColorWithCIColor(c));
    EXPECT_DOUBLE_EQ(rgba[0], 0.1);
    EXPECT_DOUBLE_EQ(rgba[1], 0.2);
    EXPECT_DOUBLE_EQ(rgba[2], 0.3);
    EXPECT_DOUBLE_EQ(rgba[3], 0.4);
    EXPECT_DOUBLE_EQ(MQColorWithWhite(0.25, 0.5).green(), 0.25);
}

TEST(CoreImageKernelsUtilities, ImagesRoundTripThroughDictionaries) {
    auto image = imageOf(3, 2, [](int x, int y) { return vec4(x == 2 ? 1.0f : 0.0f, y == 1 ? 1.0f : 0.0f, 0, 1); });
    const Plist dictionary = MQCIImageToDictionary(image);
    EXPECT_EQ(dictionary[kMQSerializableClassNameKey].stringValue(), "CIImage");
    auto back = MQCIImageFromDictionary(dictionary);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(CGRectEqualToRect(back->extent(), CGRectMake(0, 0, 3, 2)));
    const Pixels p(back);
    EXPECT_NEAR(p.at(2, 0).x, 1.0f, 1e-6);
    EXPECT_NEAR(p.at(0, 1).y, 1.0f, 1e-6);
    EXPECT_NEAR(p.at(0, 0).x, 0.0f, 1e-6);
    EXPECT_EQ(MQCIImageFromDictionary(Plist::dictionary()), nullptr);

    // The image object of a Core Image image: its pixels, at its extent's size.
    auto object = MQImageFromCIImage(image);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->CGImage(), nullptr);
    EXPECT_EQ(object->size().width, 3);
    // The bytes run from the top row down, while y points up in Core Image. Pixels 0 to 2 are
    // therefore y = 1 and pixels 3 to 5 are y = 0, with 4 bytes each.
    const auto rgba = CGImageCopyRGBA(object->CGImage());
    // Column 2 is red in both rows; column 0 is green in the row of y = 1 only (the top one).
    EXPECT_EQ(rgba[2 * 4 + 0], 255);
    EXPECT_EQ(rgba[5 * 4 + 0], 255);
    EXPECT_EQ(rgba[0 * 4 + 1], 255);
    EXPECT_EQ(rgba[3 * 4 + 1], 0);
    EXPECT_EQ(rgba[0], 0);
    EXPECT_EQ(MQImageFromCIImage(nullptr), nullptr);
}

TEST(CoreImageKernelsUtilities, FlatteningGrowsItsBufferOnlyWhenTooSmall) {
    using U = MQCoreImageUtilities;
    // This call runs before the capture starts because it may itself grow the buffer and log,
    // depending on what was flattened earlier.
    ASSERT_NE(U::flattenImage(flat(20, 20, 0.5f), false), nullptr);
    ::testing::internal::CaptureStderr();
    ASSERT_NE(U::flattenImage(flat(10, 10, 0.5f), false), nullptr);
    // Reading the text also ends the capture, which must happen before the next one starts, as
    // gtest allows one stderr capture at a time.
    const std::string reused = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reused.find("bigger boat"), std::string::npos);
    ::testing::internal::CaptureStderr();
    // This image is wider than the 20 by 20 one, although its 300 pixels are fewer than 400, so
    // total area is not what decides the fit.
    ASSERT_NE(U::flattenImage(flat(30, 10, 0.5f), true), nullptr);
    const std::string grown = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(grown.find("MQCoreImageUtilities.cpp("), std::string::npos);
    EXPECT_NE(grown.find("We're going to need a bigger boat."), std::string::npos);
}
