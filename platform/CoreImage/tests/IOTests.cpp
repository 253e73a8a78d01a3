// Images in and out: pixel buffers, CGImages, UIImages, accumulators.
#include "Support.h"

#include <CoreGraphics/CGImage.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <UIKit/UIImage.h>

#include <gtest/gtest.h>

using namespace citest;

namespace {

// Failure is only recorded with EXPECT, since gtest's ASSERT macros need a function returning
// void. The caller gets the reference that the create call produced.
CVPixelBufferRef makeBuffer(size_t w, size_t h, OSType format) {
    CVPixelBufferRef b;
    EXPECT_EQ(CVPixelBufferCreate(w, h, format, nullptr, &b), kCVReturnSuccess);
    return b;
}

TEST(CIPixelBuffers, BGRAInAndOutReadAtRenderTime) {
    auto pb = makeBuffer(2, 2, kCVPixelFormatType_32BGRA);
    auto* top = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(pb));
    const uint8_t blue[4] = {255, 0, 0, 255};  // B, G, R, A
    std::memcpy(top, blue, 4);
    auto img = CIImage::imageWithCVPixelBuffer(pb);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->pixelBuffer(), pb);
    // Core Image's y axis points up, so in a buffer two rows high the first row in memory is y =
    // 1.
    EXPECT_EQ(bytes(img, CGRectMake(0, 1, 1, 1)), (std::vector<uint8_t>{0, 0, 255, 255}));  // top-left, as RGBA
    // Byte 2 is red in BGRA order. The next read sees 255 instead of 0 only if the image looks at
    // the buffer's memory at each render instead of keeping a copy or a cached result.
    top[2] = 255;  // changed after the image was made
    EXPECT_EQ(bytes(img, CGRectMake(0, 1, 1, 1))[0], 255);

    // Rendering into a smaller buffer keeps the top-left part of the bounds.
    auto out = makeBuffer(2, 1, kCVPixelFormatType_32ARGB);
    // Red, green and blue fill the top row. The 2x1 target has room for red and green only, so
    // blue and the black row are cut off, and alpha leads each pixel in the expected bytes.
    auto src = image(3, 2, {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}});
    CIContext::context()->render(src, out, src->extent());
    auto* o = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(out));
    EXPECT_EQ(std::vector<uint8_t>(o, o + 8), (std::vector<uint8_t>{255, 255, 0, 0, 255, 0, 255, 0}));
    // Every lock the render took on the buffer must have been released by now.
    EXPECT_EQ(out->lockCount(), 0);
}

TEST(CIPixelBuffers, BiPlanarYCbCrBothWays) {
    for (OSType f : {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange}) {
        SCOPED_TRACE(f);
        const bool video = f == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
        auto pb = makeBuffer(4, 2, f);
        // White and mid-grey written through the renderer, read back as RGB.
        auto src = image(4, 2,
                         {{1, 1, 1, 1},
                          {1, 1, 1, 1},
                          {0.5f, 0.5f, 0.5f, 1},
                          {0.5f, 0.5f, 0.5f, 1},
                          {1, 1, 1, 1},
                          {1, 1, 1, 1},
                          {0.5f, 0.5f, 0.5f, 1},
                          {0.5f, 0.5f, 0.5f, 1}});
        CIContext::context()->render(src, pb);
        auto* y = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pb, 0));
        // White luma is 255 in full range, but video range spans 16 to 235, so it becomes 16 +
        // 219.
        EXPECT_EQ(y[0], video ? 235 : 255);
        auto* c = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pb, 1));
        // Plane 1 holds interleaved chroma pairs, one per 2x2 block. Neutral colours have no
        // chroma, which is stored as the midpoint 128.
        EXPECT_EQ(c[0], 128);
        EXPECT_EQ(c[1], 128);
        auto back = bytes(CIImage::imageWithCVPixelBuffer(pb), CGRectMake(0, 0, 4, 2));
        EXPECT_NEAR(back[0], 255, 1);
        // Index 8 is the red of the third pixel, the first grey one. The tolerance of 1 covers
        // rounding luma to 8 bits: in video range, luma 126 reads back as 110 / 219 * 255, about
        // 128.
        EXPECT_NEAR(back[8], 128, 1);
        EXPECT_EQ(back[3], 255);
    }
}

TEST(CIImageIO, CGImageRoundTripAndOrientationOption) {
    // The second pixel is premultiplied: half-transparent blue has both blue and alpha at 0.5, and
    // each comes back as byte 128.
    auto src = image(2, 1, {{1, 0, 0, 1}, {0, 0, 0.5f, 0.5f}});
    auto cg = CIContext::context()->createCGImage(src, src->extent());
    ASSERT_NE(cg, nullptr);
    EXPECT_EQ(CGImageGetWidth(cg), 2u);
    auto back = CIImage::imageWithCGImage(cg);
    EXPECT_EQ(back->cgImage(), cg);
    EXPECT_EQ(bytes(back, back->extent()), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 128, 128}));

    CIImageOptions turn;
    turn.applyOrientationProperty = true;
    // Orientation 6 means a quarter turn clockwise for display, so the 2x1 picture becomes 1x2.
    turn.properties = Plist::dictionary({{kCGImagePropertyOrientation, 6}});
    auto upright = CIImage::imageWithCGImage(cg, turn);
    EXPECT_TRUE(CGRectEqualToRect(upright->extent(), CGRectMake(0, 0, 1, 2)));
    EXPECT_EQ(upright->properties().objectForKey(kCGImagePropertyOrientation)->intValue(), 6);
    EXPECT_EQ(bytes(upright, upright->extent())[0], 255);  // the left pixel ends on top

    // From a UIImage: its own orientation applies when asked to.
    auto ui = UIImage::imageWithCGImage(cg, 1, UIImageOrientationRight);
    CIImageOptions apply;
    apply.applyOrientationProperty = true;
    EXPECT_TRUE(CGRectEqualToRect(CIImage::imageWithUIImage(ui, apply)->extent(), CGRectMake(0, 0, 1, 2)));
    // Without the option the UIImage's orientation is ignored and the extent stays 2x1.
    EXPECT_TRUE(CGRectEqualToRect(CIImage::imageWithUIImage(ui)->extent(), CGRectMake(0, 0, 2, 1)));
    // A CIImage-backed UIImage sizes and draws through the engine.
    auto backed = UIImage::imageWithCIImage(std::const_pointer_cast<CIImage>(src));
    EXPECT_EQ(backed->size().width, 2);
}

TEST(CIImageAccumulators, QuantiseToTheirFormatAndSnapshot) {
    auto acc = CIImageAccumulator::imageAccumulatorWithExtent(CGRectMake(0, 0, 2, 1), kCIFormatRGBA8);
    ASSERT_NE(acc, nullptr);
    // A new accumulator starts out as transparent black.
    EXPECT_EQ(pixel(acc->image(), 0, 0), (Px{0, 0, 0, 0}));
    acc->setImage(image(2, 1, {{0.3f, 1.7f, -1, 1}, {0.5f, 0.5f, 0.5f, 1}}));
    // This snapshot is held across the next setImage and checked again after it.
    auto first = acc->image();
    const Px p = pixel(first, 0, 0);
    EXPECT_FLOAT_EQ(p[0], 77 / 255.0f);  // 0.3 → byte 77
    EXPECT_FLOAT_EQ(p[1], 1);
    EXPECT_FLOAT_EQ(p[2], 0);
    // Only the dirty rect changes, and earlier snapshots keep their pixels.
    acc->setImage(CIImage::imageWithColor(CIColor::whiteColor()), CGRectMake(1, 0, 1, 1));
    EXPECT_FLOAT_EQ(pixel(acc->image(), 1, 0)[0], 1);
    EXPECT_FLOAT_EQ(pixel(acc->image(), 0, 0)[0], 77 / 255.0f);
    // 0.5 was stored as byte 128. The accumulator's own pixel here is white by now, so sharing
    // storage with the snapshot would show as 1.
    EXPECT_FLOAT_EQ(pixel(first, 1, 0)[0], 128 / 255.0f);

    auto half = CIImageAccumulator::imageAccumulatorWithExtent(CGRectMake(0, 0, 1, 1), kCIFormatRGBAh);
    half->setImage(image(1, 1, {{0.3f, 2.5f, -0.25f, 1}}));
    const Px h = pixel(half->image(), 0, 0);
    // 0.3 has no exact half-float value, hence the tolerance; 2.5 and -0.25 do, so they are
    // compared as equal.
    EXPECT_NEAR(h[0], 0.3f, 1e-3f);
    EXPECT_FLOAT_EQ(h[1], 2.5f);  // half floats keep values above 1
    EXPECT_FLOAT_EQ(h[2], -0.25f);

    // Creation returns null for an extent without finite bounds, and also for a single-channel
    // format with a valid extent.
    EXPECT_EQ(CIImageAccumulator::imageAccumulatorWithExtent(CGRectInfinite, kCIFormatRGBA8), nullptr);
    EXPECT_EQ(CIImageAccumulator::imageAccumulatorWithExtent(CGRectMake(0, 0, 1, 1), kCIFormatR8), nullptr);
}

}  // namespace
