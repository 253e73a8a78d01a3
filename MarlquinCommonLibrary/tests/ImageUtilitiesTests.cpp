/*
 * Tests image scaling, rotation, masking, pixel access and path building on tiny pictures whose
 * bytes are known in advance. Most pictures come from marked(), which makes one corner pixel
 * differ from the rest, so a wrong turn, flip or row order moves the red pixel and shows up.
 * Results go back through pixel() or CGImageCopyRGBA() as RGBA bytes, or are compared by size
 * where the content does not matter. The tests share no state, but inside the pixel map and Core
 * Image tests the order of writes and image creation matters, because some images read the map's
 * memory and others hold a copy.
 */
#include "MarlquinImageUtilities.h"
#include "MarlquinPixelMap.h"

#include <CoreImage/CIImage.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIImage.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

/// Straight RGBA bytes of an image.
std::vector<uint8_t> rgba(const CGImageRef& image) { return CGImageCopyRGBA(image); }

// Reads one pixel by copying the whole image and indexing rows from the top without padding. In a
// 3 x 2 image, (2, 1) gives (1 * 3 + 2) * 4 = 20, the last four bytes. There is no range check, so
// x and y must lie inside the image.
std::array<int, 4> pixel(const CGImageRef& image, size_t x, size_t y) {
    const auto bytes = rgba(image);
    const size_t i = (y * image->width + x) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
}

/// w x h opaque blue with a red top-left pixel.
CGImageRef marked(size_t w, size_t h) {
    // The vector starts zeroed, so the loop needs to set only blue and alpha.
    std::vector<uint8_t> px(w * h * 4);
    for (size_t i = 0; i < w * h; ++i) {
        px[i * 4 + 2] = 255;
        px[i * 4 + 3] = 255;
    }
    // Swaps blue for red in the first pixel and leaves its alpha at 255. The picture must have at
    // least one pixel.
    px[0] = 255;
    px[2] = 0;
    return CGImageCreateWithRGBA(w, h, px, false);
}

TEST(ImageUtilities, ScaleAndRotateSizesAndContent) {
    struct Case {
        UIImageOrientation orientation;
        size_t width, height;  // upright result for a 3 x 2 picture at maxSide 3
        size_t redX, redY;
    };
    // Traced for Right: a quarter turn clockwise makes 3 x 2 into 2 x 3 and carries the top-left
    // pixel to the top right, (1, 0). The eight orientations put red in a corner that, together
    // with the size, tells them apart.
    const std::vector<Case> cases = {
        {UIImageOrientationUp, 3, 2, 0, 0},           {UIImageOrientationDown, 3, 2, 2, 1},
        {UIImageOrientationLeft, 2, 3, 0, 2},         {UIImageOrientationRight, 2, 3, 1, 0},
        {UIImageOrientationUpMirrored, 3, 2, 2, 0},   {UIImageOrientationDownMirrored, 3, 2, 0, 1},
        {UIImageOrientationLeftMirrored, 2, 3, 0, 0}, {UIImageOrientationRightMirrored, 2, 3, 1, 2},
    };
    for (const auto& c : cases) {
        // The limit of 3 equals the longer side, so this loop tests the turn without any change of
        // scale.
        auto image = UIImage::imageWithCGImage(marked(3, 2), 1, c.orientation);
        auto upright = MarlquinImageUtilities::scaleAndRotateImage(image, 3);
        ASSERT_NE(upright, nullptr) << c.orientation;
        EXPECT_EQ(upright->imageOrientation(), UIImageOrientationUp);
        const CGImageRef cg = upright->CGImage();
        ASSERT_EQ(cg->width, c.width) << c.orientation;
        ASSERT_EQ(cg->height, c.height) << c.orientation;
        const auto red = pixel(cg, c.redX, c.redY);
        // The margins allow slight blending while drawing, yet a blue pixel (0, 0, 255) would fail
        // both checks.
        EXPECT_GT(red[0], 200) << "orientation " << c.orientation;
        EXPECT_LT(red[2], 60) << "orientation " << c.orientation;
    }

    // Sizes: scaling up as well as down, the shorter side truncated.
    struct SizeCase {
        size_t w, h;
        UIImageOrientation o;
        int maxSide;
        size_t ew, eh;
    };
    // The limit applies to the upright picture: 40 x 30 turned is 30 x 40, and 1024 / 40 = 25.6
    // gives 768 x 1024. For 3 x 2 at 10 the short side is 6.67, which must become 6, not 7.
    for (const SizeCase& s :
         {SizeCase{40, 30, UIImageOrientationRight, 1024, 768, 1024},
          SizeCase{100, 50, UIImageOrientationUp, 300, 300, 150}, SizeCase{3, 2, UIImageOrientationUp, 10, 10, 6}}) {
        auto out =
            MarlquinImageUtilities::scaleAndRotateImage(UIImage::imageWithCGImage(marked(s.w, s.h), 1, s.o), s.maxSide);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->CGImage()->width, s.ew);
        EXPECT_EQ(out->CGImage()->height, s.eh);
    }
    EXPECT_EQ(MarlquinImageUtilities::scaleAndRotateImage(nullptr, 10), nullptr);
}

TEST(ImageUtilities, ScalingAndRotation) {
    auto square = UIImage::imageWithCGImage(marked(8, 8));
    auto scaled = MarlquinImageUtilities::scaleImage(square, int32_t(512));
    EXPECT_EQ(scaled->size(), CGSizeMake(512, 512));
    auto half = MarlquinImageUtilities::scaleImageByFraction(UIImage::imageWithCGImage(marked(8, 4)), 0.5);
    EXPECT_EQ(half->size(), CGSizeMake(4, 2));

    auto wide = UIImage::imageWithCGImage(marked(4, 2));
    // These two compare pointers: equal orientations, and the pair 9 and 1, must hand back the
    // very same image object rather than a redrawn one.
    EXPECT_EQ(MarlquinImageUtilities::rotateImage(wide, 3, 3), wide);
    EXPECT_EQ(MarlquinImageUtilities::rotateImage(wide, 9, 1), wide);
    auto turned = MarlquinImageUtilities::rotateImage(wide, 3, 1);  // -90 degrees
    EXPECT_EQ(turned->size(), CGSizeMake(2, 4));

    // The canvas grows to 8 x 6 around the 4 x 2 picture. When the canvas already matches the
    // picture, the input itself comes back, and no colour is needed.
    auto padded = MarlquinImageUtilities::noScaleResizeImage(wide, CGSizeMake(8, 6), UIColor::whiteColor());
    ASSERT_NE(padded, nullptr);
    EXPECT_EQ(padded->size(), CGSizeMake(8, 6));
    EXPECT_EQ(MarlquinImageUtilities::noScaleResizeImage(wide, CGSizeMake(4, 2), nullptr), wide);
}

TEST(ImageUtilities, BitmapContextFactory) {
    EXPECT_EQ(MarlquinImageUtilities::newARGBBitmapContextFromSize(CGSizeMake(0, 10)), nullptr);
    // Sixteen bytes for 2 x 2 pixels, filled with 7 so that clearing or drawing would be noticed.
    std::vector<uint8_t> buffer(2 * 2 * 4, 7);
    // A failure with a caller's buffer leaves the buffer alone (it is still the caller's).
    EXPECT_EQ(MarlquinImageUtilities::newARGBBitmapContextFromSize(CGSizeMake(0, 2), buffer.data()), nullptr);
    EXPECT_EQ(buffer[0], 7);
    CGContextRef c = MarlquinImageUtilities::newARGBBitmapContextFromSize(CGSizeMake(2, 2), buffer.data());
    ASSERT_NE(c, nullptr);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 2, 2));
    // Opaque red stored as 255, 255, 0, 0 shows that alpha comes first in memory, unlike the RGBA
    // order pixel() returns.
    EXPECT_EQ((std::vector<int>{buffer[0], buffer[1], buffer[2], buffer[3]}), (std::vector<int>{255, 255, 0, 0}));
}

TEST(PixelMap, ImagesAndColours) {
    auto map = MarlquinPixelMap::initWithImage(marked(3, 2));
    ASSERT_NE(map, nullptr);
    // MQFastColor takes alpha first, then red, green and blue, so this is opaque red and the next
    // is opaque blue.
    EXPECT_EQ(map->fastColorForPixelX(0, 0), MQFastColor(255, 255, 0, 0));
    EXPECT_EQ(map->fastColorForPixelX(2, 1), MQFastColor(255, 0, 0, 255));
    EXPECT_EQ(pixel(map->copyCGImage(), 0, 0), (std::array<int, 4>{255, 0, 0, 255}));

    // Both images are taken before the write below. The one made with false sees the new green
    // pixel because it shares the map's memory; the one made with true keeps the old blue.
    const CGImageRef shared = map->CGImage(false);
    const CGImageRef copied = map->CGImage(true);
    map->setPixelX(1, 0, MQFastColor(255, 0, 255, 0));
    EXPECT_EQ(pixel(shared, 1, 0), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(copied, 1, 0), (std::array<int, 4>{0, 0, 255, 255}));

    map->setPixelX(2, 0, CGColorCreateGenericRGB(1, 0.5, 0.25, 1));
    // Components are truncated, not rounded: 0.5 * 255 = 127.5 becomes 127 and 0.25 * 255 = 63.75
    // becomes 63.
    EXPECT_EQ(map->fastColorForPixelX(2, 0), MQFastColor(255, 255, 127, 63));
    map->setPixelX(2, 1, CGColorCreateGenericGray(1, 0.5));
    // White at half alpha keeps 255 in its colour bytes, so the map stores colours without
    // multiplying them by alpha.
    EXPECT_EQ(map->fastColorForPixelX(2, 1), MQFastColor(127, 255, 255, 255));
    CGColorRef back = map->CGColorForPixelX(2, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_NEAR(CGColorGetComponents(back)[1], 127 / 255.0, 1e-9);
    // The map is 3 wide, so x = 3 is just outside and yields null instead of a colour.
    EXPECT_EQ(map->CGColorForPixelX(3, 0), nullptr);

    auto ui = map->copyUIImage();
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->size(), CGSizeMake(3, 2));
    EXPECT_EQ(MarlquinPixelMap::initWithImage(nullptr), nullptr);
}

TEST(ImageUtilities, CoreImageRoundTrips) {
    auto map = MarlquinPixelMap::initWithImage(marked(4, 3));
    auto ci = MarlquinImageUtilities::newCIImageFromPixelMap(map);
    ASSERT_NE(ci, nullptr);
    auto ui = MarlquinImageUtilities::newUIImageFromCIImage(ci);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(pixel(ui->CGImage(), 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(ui->CGImage(), 3, 2), (std::array<int, 4>{0, 0, 255, 255}));

    // Rendering back into a pixel map keeps the top row at the top.
    auto target = MarlquinPixelMap::initWithSize(CGSizeMake(4, 3));
    MarlquinImageUtilities::rasterizeCIImage(ci, *target);
    // Comparing the full byte count also requires both maps to have the same row layout, not just
    // the same picture.
    EXPECT_EQ(std::memcmp(target->pixelData(), map->pixelData(), map->byteCount()), 0);

    // The no-copy image reads the map's pixels when it is rendered.
    map->setPixelX(3, 2, MQFastColor(255, 0, 255, 0));
    EXPECT_EQ(pixel(MarlquinImageUtilities::newUIImageFromCIImage(ci)->CGImage(), 3, 2),
              (std::array<int, 4>{0, 255, 0, 255}));
    // The copy must be made after the green write and before the pixel is cleared, or the check
    // below could not tell a copy from a shared view.
    auto frozen = MarlquinImageUtilities::newCIImageFromPixelMapCopy(*map);
    map->setPixelX(3, 2, 0);
    EXPECT_EQ(pixel(MarlquinImageUtilities::newUIImageFromCIImage(frozen)->CGImage(), 3, 2),
              (std::array<int, 4>{0, 255, 0, 255}));

    auto faded = MarlquinImageUtilities::setImageAlpha(ci, 0.5);
    // Half of 255 is 127.5, so the tolerance of 1 accepts rounding either way.
    EXPECT_NEAR(pixel(MarlquinImageUtilities::newUIImageFromCIImage(faded)->CGImage(), 1, 1)[3], 128, 1);

    const MQVImageBuffer raw = MarlquinImageUtilities::rasterizeCIImage(ci, kCIFormatRGBA8, 4);
    ASSERT_NE(raw.data, nullptr);
    EXPECT_EQ(raw.width, 4u);
    // Four pixels of four bytes make 16, so the rows carry no padding.
    EXPECT_EQ(raw.rowBytes, 16u);
    EXPECT_EQ(static_cast<uint8_t*>(raw.data)[0], 255);
    // The caller owns the returned buffer and has to release it with free.
    std::free(raw.data);

    // The fill starts in the blue area and must spread to (2, 1) but stop at the differently
    // coloured corner.
    auto filled = MarlquinImageUtilities::seedFillCIImage(frozen, CGPointMake(1, 1), UIColor::greenColor());
    auto filledImage = MarlquinImageUtilities::newUIImageFromCIImage(filled);
    EXPECT_EQ(pixel(filledImage->CGImage(), 2, 1)[1], 255);
    EXPECT_EQ(pixel(filledImage->CGImage(), 0, 0)[0], 255);  // the red pixel is another area
}

TEST(ImageUtilities, MasksColoursAndPaths) {
    // Mask: left column opaque, right column transparent.
    auto mask = CGImageCreateWithRGBA(2, 1, {0, 0, 0, 255, 0, 0, 0, 0}, false);
    auto alpha = ExtractAlphaFromImage(mask, 1);
    ASSERT_NE(alpha, nullptr);
    EXPECT_TRUE(alpha->isMask);
    // The left pixel has alpha 255: a second argument of 1 yields 255 for it, while 0 yields 0.
    EXPECT_EQ(alpha->bytes()[0], 255);
    EXPECT_EQ(ExtractAlphaFromImage(mask, 0)->bytes()[0], 0);

    auto red = UIImage::imageWithCGImage(CGImageCreateWithRGBA(2, 1, {255, 0, 0, 255, 255, 0, 0, 255}, true));
    auto masked = MarlquinImageUtilities::maskImage(red, UIImage::imageWithCGImage(mask));
    ASSERT_NE(masked, nullptr);
    const auto bytes = CGImageCopyRGBA(masked->CGImage());
    // Bytes 3 and 7 are the alphas of the left and right pixel, so the red picture stays where the
    // mask is opaque and vanishes where it is clear.
    EXPECT_EQ(bytes[3], 255);
    EXPECT_EQ(bytes[7], 0);

    CGFloat r, g, b, a;
    // With eight digits the alpha comes last: 80 in hex is 128, hence 128 / 255.
    MarlquinImageUtilities::colorFromHexString("#ff000080")->getRed(&r, &g, &b, &a);
    EXPECT_EQ(r, 1);
    EXPECT_NEAR(a, 128 / 255.0, 1e-6);
    auto clear = MarlquinImageUtilities::newUIImageWithSize(CGSizeMake(2, 2), nullptr);
    for (uint8_t v : CGImageCopyRGBA(clear->CGImage())) EXPECT_EQ(v, 0);

    auto squircle = MarlquinImageUtilities::constructSquircleInRect(CGRectMake(10, 20, 100, 50), 8);
    // This bounding box takes in curve control points too, so those must not stray outside the
    // rectangle either.
    EXPECT_EQ(CGPathGetBoundingBox(squircle), CGRectMake(10, 20, 100, 50));
    // The outline starts on the left edge, one radius below the top: y = 20 + 8 = 28.
    EXPECT_EQ(MarlquinImageUtilities::firstPointForConstructSquircleInRect(CGRectMake(10, 20, 100, 50), 8),
              CGPointMake(10, 28));
    auto rounded = MarlquinImageUtilities::newPathForRoundedRect(CGRectMake(0, 0, 40, 30), 5);
    EXPECT_TRUE(CGPathContainsPoint(rounded, nullptr, CGPointMake(20, 15), false));
    // The corner circle is centred on (5, 5); (0.5, 0.5) is about 6.4 away, beyond the radius of
    // 5, so the corner is really cut off.
    EXPECT_FALSE(CGPathContainsPoint(rounded, nullptr, CGPointMake(0.5, 0.5), false));

    const NSData png = MarlquinImageUtilities::imageToData(red, 0.5);
    auto decoded = MarlquinImageUtilities::imageFromData(png);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->size(), CGSizeMake(2, 1));
}

}  // namespace
