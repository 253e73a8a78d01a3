/*
 * Draws into bitmap contexts a few pixels in size and compares the bytes that end up in memory,
 * covering layouts, coordinates, blending, clipping, strokes, patterns and direct Cairo access.
 * Drawing coordinates start at the bottom left while pixels are read by memory row from the top,
 * so without a transform user row 0 of a context of height h is read at y = h - 1. Each test
 * builds its own contexts and shares no state with the others. Fractional colours and alphas are
 * generally compared within one unit, because rounding may go either way.
 */
#include <CoreGraphics/CGContext.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the raw bytes of one pixel in the context's own channel order: four for the RGB contexts
// here, one for gray. The y argument counts memory rows from the top. Nothing checks the range, so
// x and y must lie inside the bitmap.
Bytes pixelAt(const CGContextRef& c, size_t x, size_t y) {
    auto* base = static_cast<uint8_t*>(CGBitmapContextGetData(c));
    size_t bpp = CGBitmapContextGetBitsPerPixel(c) / 8;
    // Uses the context's reported stride, not width times pixel size, because rows may be padded.
    const uint8_t* p = base + y * CGBitmapContextGetBytesPerRow(c) + x * bpp;
    return Bytes(p, p + bpp);
}

// Null data and a row size of 0 let the context allocate its memory and choose the stride. Several
// tests rely on untouched pixels of such a context being all zero.
CGContextRef rgbContext(size_t w, size_t h, CGBitmapInfo info = kCGImageAlphaPremultipliedLast) {
    return CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(), info);
}

// One row of the format table. The name appears in failure messages, and gray selects the colour
// space that goes with info.
struct LayoutCase {
    const char* name;
    bool gray;
    CGBitmapInfo info;
    Bytes expected;  // after filling with r=1, g=0x80/255, b=0x40/255, a=1
};

// Red, green and blue get different values, so a swap among them shows up in the bytes.
TEST(CGBitmapContext, ByteLayoutOfEachFormat) {
    // Expected bytes are in memory order. With 32-bit little order the whole word is reversed:
    // R,G,B,A = FF,80,40,FF is stored as FF,40,80,FF.
    const std::array<LayoutCase, 8> cases{{
        {"premultiplied first", false, kCGImageAlphaPremultipliedFirst, {0xFF, 0xFF, 0x80, 0x40}},
        {"premultiplied last", false, kCGImageAlphaPremultipliedLast, {0xFF, 0x80, 0x40, 0xFF}},
        {"premultiplied last, 32 big (16385)",
         false,
         kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big,
         {0xFF, 0x80, 0x40, 0xFF}},
        {"premultiplied first, 32 little",
         false,
         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
         {0x40, 0x80, 0xFF, 0xFF}},
        {"premultiplied last, 32 little",
         false,
         kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little,
         {0xFF, 0x40, 0x80, 0xFF}},
        {"none skip first", false, kCGImageAlphaNoneSkipFirst, {0xFF, 0xFF, 0x80, 0x40}},
        {"none skip last", false, kCGImageAlphaNoneSkipLast, {0xFF, 0x80, 0x40, 0xFF}},
        {"gray", true, kCGImageAlphaNone, {0x9F}},  // 0.299 R + 0.587 G + 0.114 B
    }};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto space = tc.gray ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB();
        auto c = CGBitmapContextCreate(nullptr, 3, 2, 8, 0, space, tc.info);
        ASSERT_NE(c, nullptr);
        CGContextSetRGBFillColor(c, 1, 128 / 255.0, 64 / 255.0, 1);
        CGContextFillRect(c, CGRectMake(0, 0, 3, 2));
        // The last pixel of the last row is read, so a wrong stride or pixel size would move the
        // read elsewhere.
        Bytes px = pixelAt(c, 2, 1);
        // This has to be fatal: the loop below indexes both vectors by the size of px.
        ASSERT_EQ(px.size(), tc.expected.size());
        for (size_t i = 0; i < px.size(); ++i) EXPECT_NEAR(px[i], tc.expected[i], 1) << "byte " << i;
    }
}

TEST(CGBitmapContext, OpaqueRedAndPremultipliedHalfRed) {
    auto argb = rgbContext(1, 1, kCGImageAlphaPremultipliedFirst);
    CGContextSetRGBFillColor(argb, 1, 0, 0, 1);
    CGContextFillRect(argb, CGRectMake(0, 0, 1, 1));
    EXPECT_EQ(pixelAt(argb, 0, 0), (Bytes{0xFF, 0xFF, 0x00, 0x00}));

    auto rgba = rgbContext(1, 1);
    CGContextSetRGBFillColor(rgba, 1, 0, 0, 0.5);
    CGContextFillRect(rgba, CGRectMake(0, 0, 1, 1));
    Bytes px = pixelAt(rgba, 0, 0);
    // Stored colour is multiplied by alpha, so full red at half alpha is about 0x80, not 0xFF. The
    // exact value is 127.5, hence the tolerance.
    EXPECT_NEAR(px[0], 0x80, 1);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 0);
    EXPECT_NEAR(px[3], 0x80, 1);
}

// The fill colour must not matter here: only its alpha of 0.5 is stored, as one byte per pixel.
TEST(CGBitmapContext, AlphaOnlyKeepsCoverage) {
    for (size_t rowBytes : {4u, 3u}) {  // Cairo-aligned rows and rows Cairo cannot use directly
        std::vector<uint8_t> mem(rowBytes * 2, 0);
        // Alpha-only is the format that goes with a null colour space.
        auto c = CGBitmapContextCreate(mem.data(), 3, 2, 8, rowBytes, nullptr, kCGImageAlphaOnly);
        ASSERT_NE(c, nullptr);
        CGContextSetRGBFillColor(c, 0.2, 0.4, 0.6, 0.5);
        CGContextFillRect(c, CGRectMake(0, 0, 3, 1));  // bottom row = second row in memory
        EXPECT_EQ(mem[0], 0);
        // Offset rowBytes is the first pixel of the second memory row, and two bytes further is
        // the last of its three pixels.
        EXPECT_NEAR(mem[rowBytes], 0x80, 1);
        EXPECT_NEAR(mem[rowBytes + 2], 0x80, 1);
    }
}

TEST(CGBitmapContext, CallerMemoryIsUsedInPlaceAndPaddingUntouched) {
    // Three 4-byte pixels use 12 of the 16 bytes, leaving 4 bytes of padding per row.
    const size_t w = 3, h = 2, rowBytes = 16;
    // The filler is neither 0 nor 0xFF, so a cleared or painted padding byte would be noticed.
    std::vector<uint8_t> mem(rowBytes * h, 0xEE);
    auto c = CGBitmapContextCreate(mem.data(), w, h, 8, rowBytes, CGColorSpaceCreateDeviceRGB(),
                                   kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(CGBitmapContextGetData(c), mem.data());
    // A pixel the caller writes between drawing calls survives the next call.
    mem[0] = 1, mem[1] = 2, mem[2] = 3, mem[3] = 4;
    // The bytes 1,2,3,4 are valid premultiplied data, as no colour exceeds the alpha of 4. They
    // can therefore pass through a conversion to Cairo words and back unchanged.
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    CGContextFillRect(c, CGRectMake(1, 0, 2, 1));  // bottom row only
    EXPECT_EQ((Bytes{mem[0], mem[1], mem[2], mem[3]}), (Bytes{1, 2, 3, 4}));
    // Starts at byte 20, which is pixel x = 1 of the second memory row and the left end of the
    // filled rectangle.
    EXPECT_EQ((Bytes(mem.begin() + rowBytes + 4, mem.begin() + rowBytes + 8)), (Bytes{0, 0, 0xFF, 0xFF}));
    for (size_t y = 0; y < h; ++y)
        for (size_t i = w * 4; i < rowBytes; ++i) EXPECT_EQ(mem[y * rowBytes + i], 0xEE) << "padding " << y << "," << i;
}

// Each request breaks one rule of size, depth, alpha or colour space, and creation must fail
// before the memory is written.
TEST(CGBitmapContext, UnsupportedCombinationsGiveNull) {
    // Large enough for each request below, the biggest being 4 rows of 64 bytes, and filled with a
    // marker to detect writes.
    std::vector<uint8_t> mem(64 * 64, 0x11);
    auto rgb = CGColorSpaceCreateDeviceRGB();
    auto gray = CGColorSpaceCreateDeviceGray();
    EXPECT_EQ(CGBitmapContextCreate(mem.data(), 4, 4, 16, 64, rgb, kCGImageAlphaPremultipliedLast), nullptr);
    // Straight alpha is refused for contexts, although images may use it.
    EXPECT_EQ(CGBitmapContextCreate(mem.data(), 4, 4, 8, 16, rgb, kCGImageAlphaLast), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(mem.data(), 4, 4, 8, 16, rgb, kCGImageAlphaNone), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(mem.data(), 4, 4, 8, 16, gray, kCGImageAlphaPremultipliedLast), nullptr);
    // A row needs 4 pixels of 4 bytes, 16 in all, so a stride of 15 is one byte short.
    EXPECT_EQ(CGBitmapContextCreate(mem.data(), 4, 4, 8, 15, rgb, kCGImageAlphaPremultipliedLast), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(mem.data(), 0, 4, 8, 16, rgb, kCGImageAlphaPremultipliedLast), nullptr);
    // A null colour space is accepted with alpha-only, not with a format that has colour.
    EXPECT_EQ(CGBitmapContextCreate(mem.data(), 4, 4, 8, 16, nullptr, kCGImageAlphaPremultipliedLast), nullptr);
    // The caller's memory is left alone.
    for (uint8_t b : mem) ASSERT_EQ(b, 0x11);
}

TEST(CGBitmapContext, OriginIsBottomLeftAndCTMApplies) {
    auto c = rgbContext(4, 4);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 1, 1));
    // User row 0 is memory row 3 in a context 4 rows high.
    EXPECT_EQ(pixelAt(c, 0, 3), (Bytes{0xFF, 0, 0, 0xFF}));
    EXPECT_EQ(pixelAt(c, 0, 0), (Bytes{0, 0, 0, 0}));

    // Translate then scale: the unit square lands on x 2..4, y 2..3 (rows 1 in memory).
    CGContextTranslateCTM(c, 2, 2);
    CGContextScaleCTM(c, 2, 1);
    // Each new transform acts on points before the existing ones, so scaling leaves the earlier
    // offset at 2: x' = 2x + 2 and y' = y + 2. Scaling first would have given an x offset of 4.
    EXPECT_EQ(CGContextGetCTM(c), CGAffineTransformMake(2, 0, 0, 1, 2, 2));
    CGContextSetRGBFillColor(c, 0, 1, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 1, 1));
    // User y 2..3 is memory row 4 - 3 = 1. The next checks look just left of the rectangle and
    // just above it.
    EXPECT_EQ(pixelAt(c, 2, 1), (Bytes{0, 0xFF, 0, 0xFF}));
    EXPECT_EQ(pixelAt(c, 3, 1), (Bytes{0, 0xFF, 0, 0xFF}));
    EXPECT_EQ(pixelAt(c, 1, 1), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(pixelAt(c, 2, 0), (Bytes{0, 0, 0, 0}));

    // Save/restore brings back the CTM, colour and clip.
    CGContextSaveGState(c);
    // Clip, colour and rotation are all changed between save and restore, so the fill afterwards
    // depends on each being put back.
    CGContextClipToRect(c, CGRectMake(0, 0, 0.5, 0.5));
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    CGContextRotateCTM(c, 1);
    CGContextRestoreGState(c);
    EXPECT_EQ(CGContextGetCTM(c), CGAffineTransformMake(2, 0, 0, 1, 2, 2));
    // The discarded clip covered only device x 2..3, y 2..2.5, so it would have hidden this
    // rectangle completely. Green instead of blue shows that the colour came back too.
    CGContextFillRect(c, CGRectMake(-1, -2, 1, 1));  // device (0,0)-(2,1): bottom row, left half
    EXPECT_EQ(pixelAt(c, 1, 3), (Bytes{0, 0xFF, 0, 0xFF}));
}

// The two rows differ, so a vertical flip is visible; the pixels within a row are equal, so a
// horizontal one is not.
CGImageRef twoRowImage() {
    // Top row red, bottom row blue.
    std::vector<uint8_t> rgba{255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    return CGImageCreateWithRGBA(2, 2, rgba, false);
}

TEST(CGBitmapContext, DrawImageIsUprightInMemoryAndFlipsUnderAFlippedCTM) {
    auto c = rgbContext(2, 2);
    // The first row of the image data belongs at the top of the rectangle, which is memory row 0
    // even though user y grows upwards.
    CGContextDrawImage(c, CGRectMake(0, 0, 2, 2), twoRowImage());
    EXPECT_EQ(pixelAt(c, 0, 0), (Bytes{0xFF, 0, 0, 0xFF}));
    EXPECT_EQ(pixelAt(c, 1, 1), (Bytes{0, 0, 0xFF, 0xFF}));

    // The same picture stored as R,G,B,A bytes (converted on drawing) lands the same way.
    Bytes rgbaBytes{255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    auto rgbaImage =
        CGImageCreate(2, 2, 8, 32, 8, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast,
                      CGDataProviderCreateWithCFData(rgbaBytes), nullptr, false, kCGRenderingIntentDefault);
    // The source is R,G,B,A and the destination B,G,R,A, so a plain byte copy would turn red into
    // blue.
    auto viaConversion = rgbContext(2, 2, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGContextDrawImage(viaConversion, CGRectMake(0, 0, 2, 2), rgbaImage);
    EXPECT_EQ(pixelAt(viaConversion, 0, 0), (Bytes{0, 0, 0xFF, 0xFF}));  // B,G,R,A: red
    EXPECT_EQ(pixelAt(viaConversion, 0, 1), (Bytes{0xFF, 0, 0, 0xFF}));  // blue

    auto flipped = rgbContext(2, 2);
    // Together these give y' = 2 - y, which puts the user origin at the top. The image still
    // points towards larger y, so its red top row ends up in the lower memory row.
    CGContextTranslateCTM(flipped, 0, 2);
    CGContextScaleCTM(flipped, 1, -1);
    CGContextDrawImage(flipped, CGRectMake(0, 0, 2, 2), twoRowImage());
    EXPECT_EQ(pixelAt(flipped, 0, 0), (Bytes{0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(pixelAt(flipped, 0, 1), (Bytes{0xFF, 0, 0, 0xFF}));
}

TEST(CGBitmapContext, BlendModesCopyClearAndMultiply) {
    auto c = rgbContext(3, 1);
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 3, 1));
    // Copy replaces the destination along with its alpha. Normal blending over white would have
    // left alpha at 0xFF instead of about 0x80.
    CGContextSetBlendMode(c, kCGBlendModeCopy);
    CGContextSetRGBFillColor(c, 0, 0, 1, 0.5);
    CGContextFillRect(c, CGRectMake(0, 0, 1, 1));
    Bytes copied = pixelAt(c, 0, 0);
    EXPECT_EQ(copied[0], 0);
    EXPECT_NEAR(copied[2], 0x80, 1);
    EXPECT_NEAR(copied[3], 0x80, 1);

    // Multiplying with opaque white returns the source colour, so the expected bytes are just 1,
    // 0.5 and 0 scaled to 255.
    CGContextSetBlendMode(c, kCGBlendModeMultiply);
    CGContextSetRGBFillColor(c, 1, 0.5, 0, 1);
    CGContextFillRect(c, CGRectMake(1, 0, 1, 1));
    Bytes multiplied = pixelAt(c, 1, 0);
    EXPECT_EQ(multiplied[0], 0xFF);
    EXPECT_NEAR(multiplied[1], 0x80, 1);
    EXPECT_EQ(multiplied[2], 0);

    // Multiply is still the current mode, so this also shows that clearing ignores the blend mode.
    CGContextClearRect(c, CGRectMake(2, 0, 1, 1));
    EXPECT_EQ(pixelAt(c, 2, 0), (Bytes{0, 0, 0, 0}));

    // Destination-in keeps the destination where the shape is, and leaves the rest alone.
    for (CGBitmapInfo info : {CGBitmapInfo(kCGImageAlphaPremultipliedLast),
                              CGBitmapInfo(kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little)}) {
        // Both formats keep alpha in byte 3, R,G,B,A and B,G,R,A alike, so the same index serves
        // for both.
        auto d = rgbContext(1, 4, info);
        CGContextSetRGBFillColor(d, 1, 1, 1, 1);
        CGContextFillRect(d, CGRectMake(0, 0, 1, 4));
        // The result is the destination times the source alpha: 255 at 0.5 is about 0x80. Cairo's
        // own operator of this kind is unbounded and would clear everything outside the shape, so
        // the top row checks that the effect stays within the rectangle.
        CGContextSetBlendMode(d, kCGBlendModeDestinationIn);
        CGContextSetRGBFillColor(d, 0, 0, 0, 0.5);
        CGContextFillRect(d, CGRectMake(0, 0, 1, 1));  // bottom row
        EXPECT_NEAR(pixelAt(d, 0, 3)[3], 0x80, 1);
        EXPECT_EQ(pixelAt(d, 0, 0)[3], 0xFF);
    }
}

TEST(CGBitmapContext, ClipToMaskUsesGrayAsCoverageAndStencilMasksInverted) {
    // Gray mask 2×1: white (shows) then black (hides).
    std::vector<uint8_t> grayBytes{255, 0};
    // The same two bytes later back the stencil, so the opposite outcomes come from the kind of
    // image alone.
    auto grayMask = CGImageCreate(2, 1, 8, 8, 2, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone,
                                  CGDataProviderCreateWithCFData(grayBytes), nullptr, false, kCGRenderingIntentDefault);
    auto c = rgbContext(2, 1);
    CGContextClipToMask(c, CGRectMake(0, 0, 2, 1), grayMask);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 2, 1));
    EXPECT_EQ(pixelAt(c, 0, 0), (Bytes{0xFF, 0, 0, 0xFF}));
    EXPECT_EQ(pixelAt(c, 1, 0), (Bytes{0, 0, 0, 0}));

    // A stencil mask: sample 0 paints, 255 hides.
    auto stencil = CGImageMaskCreate(2, 1, 8, 8, 2, CGDataProviderCreateWithCFData(grayBytes), nullptr, false);
    // Results are swapped compared with the gray mask: the left sample of 255 now hides and the
    // right sample of 0 paints.
    auto s = rgbContext(2, 1);
    CGContextClipToMask(s, CGRectMake(0, 0, 2, 1), stencil);
    CGContextSetRGBFillColor(s, 0, 1, 0, 1);
    CGContextFillRect(s, CGRectMake(0, 0, 2, 1));
    EXPECT_EQ(pixelAt(s, 0, 0), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(pixelAt(s, 1, 0), (Bytes{0, 0xFF, 0, 0xFF}));

    // An image with alpha clips by its alpha (tinting a shape).
    auto shape = CGImageCreateWithRGBA(2, 1, Bytes{0, 0, 0, 0, 9, 9, 9, 255}, false);
    auto t = rgbContext(2, 1);
    // The visible pixel has colour 9,9,9. Read as gray it would let almost nothing through, so
    // full red at x = 1 shows that coverage comes from alpha.
    CGContextClipToMask(t, CGRectMake(0, 0, 2, 1), shape);
    CGContextSetRGBFillColor(t, 1, 0, 0, 1);
    CGContextFillRect(t, CGRectMake(0, 0, 2, 1));
    EXPECT_EQ(pixelAt(t, 0, 0), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(pixelAt(t, 1, 0), (Bytes{0xFF, 0, 0, 0xFF}));

    // The mask clip is part of the graphics state.
    auto r = rgbContext(2, 1);
    // The stencil hides the left pixel, so blue there after the restore means the mask is gone.
    CGContextSaveGState(r);
    CGContextClipToMask(r, CGRectMake(0, 0, 2, 1), stencil);
    CGContextRestoreGState(r);
    CGContextSetRGBFillColor(r, 0, 0, 1, 1);
    CGContextFillRect(r, CGRectMake(0, 0, 2, 1));
    EXPECT_EQ(pixelAt(r, 0, 0), (Bytes{0, 0, 0xFF, 0xFF}));
}

TEST(CGBitmapContext, StrokesWithWidthCapAndDash) {
    auto c = rgbContext(10, 3);
    CGContextSetRGBStrokeColor(c, 1, 1, 1, 1);
    CGContextSetLineWidth(c, 1);
    // Without antialiasing a pixel is either painted or not, so the dash pattern can be compared
    // exactly.
    CGContextSetShouldAntialias(c, false);
    // Two units on and two off over a length of 10 gives on, off, on, off, on.
    CGFloat dash[] = {2, 2};
    CGContextSetLineDash(c, 0, dash, 2);
    // y = 1.5 is the centre of the middle row, so a line of width 1 covers exactly that row.
    CGContextMoveToPoint(c, 0, 1.5);
    CGContextAddLineToPoint(c, 10, 1.5);
    CGContextStrokePath(c);
    // Stroking uses up the current path; another stroke would need a new one.
    EXPECT_TRUE(CGContextIsPathEmpty(c));
    std::vector<int> row;
    for (size_t x = 0; x < 10; ++x) row.push_back(pixelAt(c, x, 1)[3] ? 1 : 0);
    EXPECT_EQ(row, (std::vector<int>{1, 1, 0, 0, 1, 1, 0, 0, 1, 1}));
    EXPECT_EQ(pixelAt(c, 0, 0)[3], 0);

    // Width 0 is a hairline of one device pixel, even under a large scale.
    auto h = rgbContext(10, 3);
    CGContextScaleCTM(h, 10, 10);
    CGContextSetLineWidth(h, 0);
    CGContextSetShouldAntialias(h, false);
    CGContextSetRGBStrokeColor(h, 1, 1, 1, 1);
    // At scale 10 this is device y 1.5, the middle of three rows, and x 0..1 spans all 10 columns.
    // A line one user unit wide would be 10 pixels thick and cover the rows above and below as
    // well.
    CGContextMoveToPoint(h, 0, 0.15);
    CGContextAddLineToPoint(h, 1, 0.15);
    CGContextStrokePath(h);
    EXPECT_EQ(pixelAt(h, 5, 1)[3], 0xFF);
    EXPECT_EQ(pixelAt(h, 5, 0)[3], 0);
    EXPECT_EQ(pixelAt(h, 5, 2)[3], 0);
}

// Both rectangles are added in the same direction, so the inner area has a winding count of 2.
// That is nonzero and gets filled, but it is even, so the even-odd rule leaves a hole.
TEST(CGBitmapContext, FillRulesDifferOnOverlappingSubpaths) {
    for (bool eo : {false, true}) {
        auto c = rgbContext(6, 6);
        CGContextSetRGBFillColor(c, 1, 0, 0, 1);
        CGContextAddRect(c, CGRectMake(0, 0, 6, 6));
        CGContextAddRect(c, CGRectMake(2, 2, 2, 2));
        if (eo)
            CGContextEOFillPath(c);
        else
            CGContextFillPath(c);
        // Pixel (3,3) covers user x 3..4 and y 2..3, inside the inner square. The corner checked
        // next lies in one rectangle only, so both rules fill it.
        EXPECT_EQ(pixelAt(c, 3, 3)[3], eo ? 0 : 0xFF);
        EXPECT_EQ(pixelAt(c, 0, 0)[3], 0xFF);
    }
}

TEST(CGBitmapContext, CreateImageIsASnapshot) {
    auto c = rgbContext(2, 2, kCGImageAlphaPremultipliedFirst);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 2, 2));
    auto image = CGBitmapContextCreateImage(c);
    // Clearing after the image was taken would show in the image if it still shared pixels with
    // the context.
    CGContextClearRect(c, CGRectMake(0, 0, 2, 2));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CGImageGetWidth(image), 2u);
    EXPECT_EQ(CGImageGetAlphaInfo(image), kCGImageAlphaPremultipliedFirst);
    // The copy is in R,G,B,A order whatever the source layout: opaque red is FF,FF,00,00 in the
    // alpha-first context and FF,00,00,FF here.
    auto rgba = CGImageCopyRGBA(image);
    EXPECT_EQ((Bytes(rgba.begin(), rgba.begin() + 4)), (Bytes{0xFF, 0, 0, 0xFF}));
}

TEST(CGBitmapContext, StencilImageDrawsTheFillColour) {
    std::vector<uint8_t> bits{0x40};  // 1-bit: 0,1,0,0… → pixel 1 masked out
    auto stencil = CGImageMaskCreate(2, 1, 1, 1, 1, CGDataProviderCreateWithCFData(bits), nullptr, false);
    ASSERT_NE(stencil, nullptr);
    auto c = rgbContext(2, 1);
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    // A stencil has no colours of its own, so painted samples take the blue set above. Bit 0
    // paints the left pixel, and bit 1 leaves the right one transparent.
    CGContextDrawImage(c, CGRectMake(0, 0, 2, 1), stencil);
    EXPECT_EQ(pixelAt(c, 0, 0), (Bytes{0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(pixelAt(c, 1, 0), (Bytes{0, 0, 0, 0}));
}

}  // namespace

#include <CoreGraphics/CGContextCairo.h>
#include <cairo.h>

namespace {

// One tile pixel is one point and one point is two device pixels, so the 2 × 2 tile covers 4 × 4
// device pixels.
TEST(CGBitmapContext, PatternColoursTileTheirImageUpright) {
    // A 2 × 2 tile, top row red, bottom row blue, at 1 pixel per point, in a context at 2 pixels per point.
    auto tile =
        CGImageCreateWithRGBA(2, 2, Bytes{255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255}, true);
    auto pattern = CGColorCreateWithPatternImage(tile, 1);
    EXPECT_EQ(CGColorSpaceGetModel(CGColorGetColorSpace(pattern)), kCGColorSpaceModelPattern);
    auto c = rgbContext(8, 8);
    CGContextScaleCTM(c, 2, 2);
    // Without interpolation the edge between red and blue rows stays sharp, which permits exact
    // comparison.
    CGContextSetInterpolationQuality(c, kCGInterpolationNone);
    CGContextSetFillColorWithColor(c, pattern);
    CGContextFillRect(c, CGRectMake(0, 0, 4, 4));
    // Each tile row is 2 device rows tall, and tiles repeat every 4 rows from the top.
    for (size_t y = 0; y < 8; ++y) {
        SCOPED_TRACE(y);
        // Memory rows 0 and 1 are red, 2 and 3 blue, 4 and 5 red again. Any column would do, since
        // each tile row has a single colour.
        bool red = (y % 4) < 2;
        EXPECT_EQ(pixelAt(c, 3, y), red ? (Bytes{0xFF, 0, 0, 0xFF}) : (Bytes{0, 0, 0xFF, 0xFF}));
    }
    // A plain colour afterwards replaces the pattern.
    CGContextSetRGBFillColor(c, 0, 1, 0, 1);
    // One user unit is 2 × 2 device pixels at the bottom left, so memory row 7 lies inside it.
    CGContextFillRect(c, CGRectMake(0, 0, 1, 1));
    EXPECT_EQ(pixelAt(c, 0, 7), (Bytes{0, 0xFF, 0, 0xFF}));
}

TEST(CGBitmapContext, CairoDrawingLandsInTheBitmapInItsLayout) {
    // RGBA-last is not Cairo's order: the drawing goes through the conversion.
    auto c = rgbContext(4, 2);
    CGContextSetRGBFillColor(c, 0, 1, 0, 1);
    CGContextTranslateCTM(c, 2, 0);
    // No Cairo source is set below, so the green result also shows that the context's fill colour
    // is already in place when drawing begins.
    cairo_t* cr = CGContextBeginCairoDrawing(c);
    ASSERT_NE(cr, nullptr);
    EXPECT_EQ(CGContextBeginCairoDrawing(c), nullptr);  // no nesting
    cairo_rectangle(cr, 0, 0, 1, 1);                    // user space: the CTM and the bottom-left origin apply
    cairo_fill(cr);
    // Begin and end must be paired, and the bitmap is read only after the end.
    CGContextEndCairoDrawing(c);
    // The translation moves the square to x 2..3, and the bottom row is memory row 1 of 2. The
    // last check looks at x = 0, where the square would fall if the translation were ignored.
    EXPECT_EQ(pixelAt(c, 2, 1), (Bytes{0, 0xFF, 0, 0xFF}));
    EXPECT_EQ(pixelAt(c, 2, 0), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(pixelAt(c, 0, 1), (Bytes{0, 0, 0, 0}));
}

}  // namespace
