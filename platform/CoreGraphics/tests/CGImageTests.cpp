#include <CoreGraphics/CGImage.h>
#include <CoreGraphics/CGContextCairo.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// 3×2 straight RGBA: each pixel's red = 10·x + 100·y, alpha 255.
CGImageRef gradient() {
    Bytes rgba;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) rgba.insert(rgba.end(), {uint8_t(10 * x + 100 * y), 7, 9, 255});
    return CGImageCreateWithRGBA(3, 2, rgba, true);
}

TEST(CGImage, CreateChecksLayoutAndProviderSize) {
    Bytes bytes(16, 0);
    auto rgb = CGColorSpaceCreateDeviceRGB();
    auto provider = CGDataProviderCreateWithCFData(bytes);
    EXPECT_NE(CGImageCreate(2, 2, 8, 32, 8, rgb, kCGImageAlphaPremultipliedFirst, provider, nullptr, true,
                            kCGRenderingIntentDefault),
              nullptr);
    EXPECT_EQ(CGImageCreate(2, 3, 8, 32, 8, rgb, kCGImageAlphaPremultipliedFirst, provider, nullptr, true,
                            kCGRenderingIntentDefault),
              nullptr);  // 24 bytes needed
    EXPECT_EQ(CGImageCreate(2, 2, 8, 32, 4, rgb, kCGImageAlphaPremultipliedFirst, provider, nullptr, true,
                            kCGRenderingIntentDefault),
              nullptr);  // rows too short
    EXPECT_EQ(CGImageCreate(2, 2, 16, 64, 16, rgb, kCGImageAlphaPremultipliedFirst, provider, nullptr, true,
                            kCGRenderingIntentDefault),
              nullptr);
}

TEST(CGImage, BorrowedBytesAreReleasedOnceWithTheLastOwner) {
    int releases = 0;
    Bytes pixels{1, 2, 3, 255};
    {
        auto provider = CGDataProviderCreateWithData(nullptr, pixels.data(), pixels.size(),
                                                     [&](void*, const void* data, size_t size) {
                                                         ++releases;
                                                         EXPECT_EQ(data, pixels.data());
                                                         EXPECT_EQ(size, 4u);
                                                     });
        auto image = CGImageCreate(1, 1, 8, 32, 4, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipLast, provider,
                                   nullptr, true, kCGRenderingIntentDefault);
        provider.reset();
        EXPECT_EQ(releases, 0);
        // Not copied: a change to the caller's bytes shows through.
        pixels[0] = 42;
        EXPECT_EQ(CGImageCopyRGBA(image)[0], 42);
        auto copy = CGImageCreateCopy(image);
        pixels[0] = 43;
        EXPECT_EQ(CGImageCopyRGBA(copy)[0], 42);
    }
    EXPECT_EQ(releases, 1);
}

TEST(CGImage, CropSharesPixelsAndClampsToBounds) {
    auto image = gradient();
    auto crop = CGImageCreateWithImageInRect(image, CGRectMake(1, 1, 5, 5));
    ASSERT_NE(crop, nullptr);
    EXPECT_EQ(CGImageGetWidth(crop), 2u);
    EXPECT_EQ(CGImageGetHeight(crop), 1u);
    auto rgba = CGImageCopyRGBA(crop);
    EXPECT_EQ(rgba[0], 110);
    EXPECT_EQ(rgba[4], 120);
    EXPECT_EQ(CGImageCreateWithImageInRect(image, CGRectMake(5, 5, 1, 1)), nullptr);
    // Fractional rects grow to whole pixels.
    auto integral = CGImageCreateWithImageInRect(image, CGRectMake(0.5, 0, 1, 1));
    EXPECT_EQ(CGImageGetWidth(integral), 2u);
}

TEST(CGImage, MaskHidesWhereSamplesAreHigh) {
    Bytes maskBytes{0, 255, 128, 0, 0, 0};
    auto mask = CGImageMaskCreate(3, 2, 8, 8, 3, CGDataProviderCreateWithCFData(maskBytes), nullptr, false);
    ASSERT_TRUE(CGImageIsMask(mask));
    auto masked = CGImageCreateWithMask(gradient(), mask);
    ASSERT_NE(masked, nullptr);
    auto rgba = CGImageCopyRGBA(masked);
    EXPECT_EQ(rgba[3], 255);
    EXPECT_EQ(rgba[7], 0);
    EXPECT_NEAR(rgba[11], 127, 1);
    EXPECT_NEAR(rgba[8], 20, 1);  // colour kept where partly shown
    EXPECT_FALSE(CGImageIsOpaque(masked));
    EXPECT_TRUE(CGImageIsOpaque(gradient()));
    // A mask cannot itself be masked, and colour images are not masks.
    EXPECT_EQ(CGImageCreateWithMask(mask, mask), nullptr);
    EXPECT_EQ(CGImageCreateWithMask(gradient(), gradient()), nullptr);
    // Cropping a masked image keeps the mask's effect.
    auto crop = CGImageCreateWithImageInRect(masked, CGRectMake(1, 0, 1, 1));
    EXPECT_EQ(CGImageCopyRGBA(crop)[3], 0);
}

TEST(CGImage, NonPremultipliedAndSkipLayoutsReadBackStraight) {
    Bytes argb{128, 255, 0, 0};  // straight alpha first
    auto image = CGImageCreate(1, 1, 8, 32, 4, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaFirst,
                               CGDataProviderCreateWithCFData(argb), nullptr, true, kCGRenderingIntentDefault);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CGImageCopyRGBA(image), (Bytes{255, 0, 0, 128}));
    Bytes xbgr{0, 3, 2, 1};  // skip-last, 32-bit little: bytes x,B,G,R
    auto skip = CGImageCreate(1, 1, 8, 32, 4, CGColorSpaceCreateDeviceRGB(),
                              kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Little,
                              CGDataProviderCreateWithCFData(xbgr), nullptr, true, kCGRenderingIntentDefault);
    EXPECT_EQ(CGImageCopyRGBA(skip), (Bytes{1, 2, 3, 255}));
    Bytes rgb{9, 8, 7, 6, 5, 4, 0};  // 24-bit R,G,B with a padding byte per row
    auto packed = CGImageCreate(2, 1, 8, 24, 7, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNone,
                                CGDataProviderCreateWithCFData(rgb), nullptr, false, kCGRenderingIntentDefault);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(CGImageCopyRGBA(packed), (Bytes{9, 8, 7, 255, 6, 5, 4, 255}));
    // Decoder-style images are B,G,R,A words without row padding.
    auto decoded = CGImageCreateWithRGBA(1, 1, Bytes{10, 20, 30, 255}, false);
    EXPECT_EQ(CGImageGetBitmapInfo(decoded), kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    EXPECT_EQ(CGDataProviderCopyData(CGImageGetDataProvider(decoded)), (Bytes{30, 20, 10, 255}));
}

// Opaque 32-bit layouts are read back by reordering bytes; the result must be
// what the general conversion gives for the same pixels with an opaque alpha
// byte, whatever the skipped byte holds and however the rows are padded.
TEST(CGImage, OpaqueLayoutsReadBackAsTheGeneralConversionDoes) {
    struct Case {
        CGBitmapInfo skip, alpha;
        int alphaByte;  // where the skipped / alpha byte sits in a pixel
    };
    const Case cases[] = {
        {kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little,
         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, 3},
        {kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Big,
         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Big, 0},
        {kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Big, kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big,
         3},
        {kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Little,
         kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little, 0},
    };
    const size_t w = 5, h = 3, rowBytes = w * 4 + 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skip);
        Bytes skipped(rowBytes * h), opaque(rowBytes * h);
        for (size_t i = 0; i < skipped.size(); ++i) skipped[i] = opaque[i] = uint8_t(i * 37 + 11);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                skipped[y * rowBytes + x * 4 + size_t(c.alphaByte)] = uint8_t(x * 50);  // anything
                opaque[y * rowBytes + x * 4 + size_t(c.alphaByte)] = 255;
            }
        auto fast = CGImageCreate(w, h, 8, 32, rowBytes, CGColorSpaceCreateDeviceRGB(), c.skip,
                                  CGDataProviderCreateWithCFData(skipped), nullptr, true, kCGRenderingIntentDefault);
        auto general = CGImageCreate(w, h, 8, 32, rowBytes, CGColorSpaceCreateDeviceRGB(), c.alpha,
                                     CGDataProviderCreateWithCFData(opaque), nullptr, true, kCGRenderingIntentDefault);
        ASSERT_NE(fast, nullptr);
        ASSERT_NE(general, nullptr);
        EXPECT_EQ(CGImageCopyRGBA(fast), CGImageCopyRGBA(general));
    }
    // Straight RGBA stored opaque and stored with alpha 255 are the same image.
    Bytes rgba;
    for (int i = 0; i < 12; ++i) rgba.insert(rgba.end(), {uint8_t(i * 20), uint8_t(250 - i * 9), uint8_t(i * i), 255});
    EXPECT_EQ(CGDataProviderCopyData(CGImageGetDataProvider(CGImageCreateWithRGBA(4, 3, rgba, true))),
              CGDataProviderCopyData(CGImageGetDataProvider(CGImageCreateWithRGBA(4, 3, rgba, false))));
    EXPECT_EQ(CGImageCopyRGBA(CGImageCreateWithRGBA(4, 3, rgba, true)), rgba);
}

// Premultiplied 32-bit layouts are read back in one pass; the result must be the straight
// colour of the image's Cairo words, also for translucent, clear and invalid (colour above
// alpha) pixels in padded rows.
TEST(CGImage, PremultipliedLayoutsReadBackAsTheirCairoPixels) {
    const CGBitmapInfo layouts[] = {
        kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
        kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Big,
        kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big,
        kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little,
    };
    const size_t w = 7, h = 4, rowBytes = w * 4 + 12;
    Bytes bytes(rowBytes * h);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 73 + 5);
    // Some pixels opaque and some clear, whichever byte holds alpha.
    for (size_t x = 0; x < w; x += 3) std::fill_n(&bytes[x * 4], 4, uint8_t(255));
    std::fill_n(&bytes[rowBytes + 4], 4, uint8_t(0));
    for (CGBitmapInfo info : layouts) {
        SCOPED_TRACE(info);
        auto image = CGImageCreate(w, h, 8, 32, rowBytes, CGColorSpaceCreateDeviceRGB(), info,
                                   CGDataProviderCreateWithCFData(bytes), nullptr, true, kCGRenderingIntentDefault);
        ASSERT_NE(image, nullptr);
        Bytes expected;
        for (uint32_t p : CGImageCopyCairoPixels(image)) {
            const unsigned a = p >> 24;
            for (unsigned shift : {16u, 8u, 0u})
                expected.push_back(a ? uint8_t((((p >> shift) & 0xFF) * 255 + a / 2) / a) : 0);
            expected.push_back(uint8_t(a));
        }
        EXPECT_EQ(CGImageCopyRGBA(image), expected);
    }
}

}  // namespace
