/*
 * Pins down the arithmetic, rounding and edge rules of the pixel maps, mostly on maps small enough
 * to work out by hand, and checks the fast filters against direct ones within a stated tolerance.
 * Maps are built with given or seeded bytes, changed in place or into a second map, and read back
 * as bytes or pixel words. Pixel words keep alpha in the lowest byte, so channel 0 is alpha and
 * channels 1 to 3 are red, green and blue. The last test does the same for the radius-based
 * convolution, which works on another map type and on float planes.
 */
#include "MQPixelMap.h"
#include "MQPixelMapConvolutionKernels.h"

#include <CoreImage/CIImage.h>
#include <UIKit/UIImage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace {

using Map = MQPixelMap::Ref;

// Rows are packed without padding, first row first. The copy length comes from the vector, so it
// must not hold more than w × h bytes.
Map gray(size_t w, size_t h, std::vector<uint8_t> bytes) {
    Map m = MQPixelMap::initWithSize(CGSizeMake(CGFloat(w), CGFloat(h)), 1);
    std::memcpy(m->bitmapBuffer(), bytes.data(), bytes.size());
    return m;
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// run and a failure can be repeated.
Map randomMap(size_t w, size_t h, uint64_t ch, uint32_t seed) {
    Map m = MQPixelMap::initWithSize(CGSizeMake(CGFloat(w), CGFloat(h)), ch);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < m->byteCount(); ++i) m->bitmapBuffer()[i] = uint8_t(rng() & 255);
    return m;
}

std::vector<uint8_t> bytesOf(const MQPixelMap& m) {
    return std::vector<uint8_t>(m.bitmapBuffer(), m.bitmapBuffer() + m.byteCount());
}

// Alpha sits in the lowest byte, which on a little-endian machine is the first in memory. For
// example argb(255, 100, 50, 200) is 0xC83264FF, stored as FF 64 32 C8.
uint32_t argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(a) | uint32_t(r) << 8 | uint32_t(g) << 16 | uint32_t(b) << 24;
}

TEST(NChannelPixelMap, LayoutContextsAndConversions) {
    Map g = MQPixelMap::initWithSize(CGSizeMake(3, 2), 1);
    EXPECT_EQ(g->byteCount(), 6u);
    EXPECT_NE(g->CGContext(), nullptr);
    // Filling with 9 first makes sure that the zeros found afterwards come from clear().
    std::memset(g->bitmapBuffer(), 9, 6);
    g->clear();
    EXPECT_EQ(bytesOf(*g), std::vector<uint8_t>(6, 0));

    Map three = MQPixelMap::initWithSize(CGSizeMake(3, 2), 3);
    EXPECT_EQ(three->byteCount(), 18u);
    // Three channels give a usable buffer, here 3 × 2 × 3 = 18 bytes, but no context, image or
    // ARGB view, so callers have to expect null from each of these.
    EXPECT_EQ(three->CGContext(), nullptr);
    EXPECT_EQ(three->CGImage(), nullptr);
    EXPECT_EQ(three->CGImage(true), nullptr);
    EXPECT_EQ(three->CIImage(), nullptr);
    EXPECT_EQ(three->bitmapBufferARGB(), nullptr);

    Map c = MQPixelMap::initWithSize(CGSizeMake(2, 1), 4);
    c->setPixelX(0, 0, argb(255, 100, 50, 200));
    c->setPixelX(1, 0, argb(255, 7, 7, 7));
    EXPECT_EQ(c->bitmapBuffer()[1], 100);  // bytes A, R, G, B in memory
    Map grey = c->convertRGBToGrayscale();
    EXPECT_EQ(grey->valueForPixelX(0, 0, 0), 82);  // 200 × 0.114 + (100 × 0.299 + 50 × 0.587) = 82.05
    EXPECT_EQ(grey->valueForPixelX(1, 0, 0), 7);
    // A map that is already grey is returned as it is, not copied, so writing through the result
    // also changes the original.
    EXPECT_EQ(grey->convertRGBToGrayscale().get(), grey.get());
    Map back = grey->convertGrayscaleToARGB();
    EXPECT_EQ(back->pixelColorForPixelX(1, 0), argb(255, 7, 7, 7));
    EXPECT_EQ(MQPixelMap::ARGBFromGray(*grey)->pixelColorForPixelX(0, 0), argb(255, 82, 82, 82));

    // Reads outside the map give zero, or a null colour, on either side of the range; the caller
    // need not clip first.
    EXPECT_EQ(grey->valueForPixelX(-1, 0, 0), 0);
    EXPECT_EQ(grey->valueForPixelX(2, 0, 0), 0);
    EXPECT_EQ(c->pixelColorForPixelX(5, 5), 0u);
    EXPECT_EQ(c->CGColorForPixelX(9, 0), nullptr);
}

TEST(NChannelPixelMap, CopiesRectanglesAndTiles) {
    // A 2 × 2 source at (−1, −1) on a 4 × 4 map writes only (0, 0), with the source's (1, 1).
    Map dst = MQPixelMap::initWithSize(CGSizeMake(4, 4), 4);
    dst->clear();
    Map src = MQPixelMap::initWithSize(CGSizeMake(2, 2), 4);
    // Reds 10, 20, 30 and 40 in row order make each source pixel recognisable; (1, 1) holds 40.
    for (int i = 0; i < 4; ++i) src->setPixelX(i % 2, i / 2, argb(255, uint8_t(10 * (i + 1)), 0, 0));
    dst->drawPixelMap(*src, CGPointMake(-1, -1));
    EXPECT_EQ(dst->pixelColorForPixelX(0, 0), argb(255, 40, 0, 0));
    // The map was cleared, so a count of one proves that the clipped part of the source was not
    // written anywhere else.
    int written = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) written += dst->pixelColorForPixelX(x, y) != 0;
    EXPECT_EQ(written, 1);

    // Tiling a 3 × 5 map with a 2 × 2 tile, and with an offset of one column.
    Map tiled = MQPixelMap::initWithSize(CGSizeMake(3, 5), 4);
    tiled->fillWithPixelMap(*src, 0, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(tiled->pixelColorForPixelX(x, y), src->pixelColorForPixelX(x % 2, y % 2));
    // The offset is added before the remainder is taken, so column 0 of the target shows column 1
    // of the tile.
    tiled->fillWithPixelMap(*src, 1, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(tiled->pixelColorForPixelX(x, y), src->pixelColorForPixelX((x + 1) % 2, y % 2)) << x << "," << y;

    // (−2, 0, 4, 1) on a 4 × 1 map: 16 bytes, the first 8 pixels 0 and 1; and back.
    Map row = MQPixelMap::initWithSize(CGSizeMake(4, 1), 4);
    for (int x = 0; x < 4; ++x) row->setPixelX(x, 0, argb(255, uint8_t(x + 1), 0, 0));
    // The buffer has the size of the requested rectangle, 4 × 1 × 4 = 16 bytes, although only
    // columns 0 and 1 exist. These are packed at the start, not at their position within the
    // request.
    auto rect = row->copyRectARGB(CGRectMake(-2, 0, 4, 1));
    ASSERT_TRUE(rect);
    ASSERT_EQ(rect->size(), 16u);
    uint32_t words[2];
    std::memcpy(words, rect->data(), 8);
    EXPECT_EQ(words[0], argb(255, 1, 0, 0));
    EXPECT_EQ(words[1], argb(255, 2, 0, 0));
    // A rectangle that misses the map altogether gives no buffer at all, so the result has to be
    // tested before use.
    EXPECT_FALSE(row->copyRectARGB(CGRectMake(10, 10, 2, 2)));
    Map other = MQPixelMap::initWithSize(CGSizeMake(4, 1), 4);
    other->clear();
    // The two-pixel rectangle takes just the first 8 bytes of the longer buffer, which are the two
    // real pixels.
    other->setRectARGB(CGRectMake(1, 0, 2, 1), *rect);
    EXPECT_EQ(other->pixelColorForPixelX(1, 0), argb(255, 1, 0, 0));
    EXPECT_EQ(other->pixelColorForPixelX(2, 0), argb(255, 2, 0, 0));
    EXPECT_EQ(other->pixelColorForPixelX(0, 0), 0u);
}

TEST(NChannelPixelMap, LinesMasksAndImageBridges) {
    Map m = MQPixelMap::initWithSize(CGSizeMake(4, 3), 4);
    m->clear();
    const uint32_t red = argb(255, 255, 0, 0);
    m->drawRasterLinePointX1(0, 0, 3, 1, red);
    std::vector<std::pair<int, int>> set;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            if (m->pixelColorForPixelX(x, y) == red) set.emplace_back(x, y);
    // The line climbs one row over three columns and steps at the middle, x = 1.5: columns 0 and 1
    // stay on row 0, columns 2 and 3 are on row 1.
    EXPECT_EQ(set, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    Map before = m->copy();
    // Both ends lie outside the 4 × 3 map, so not a byte may change.
    m->drawRasterLinePointX1(10, 10, 20, 15, red);
    EXPECT_EQ(bytesOf(*m), bytesOf(*before));

    // Mask at (−1, −1): only (0, 0) blends, weighted by mask pixel (1, 1); 255 stores exactly, 0 keeps.
    Map target = MQPixelMap::initWithSize(CGSizeMake(2, 2), 4);
    target->clearWithPixelColor(argb(255, 0, 0, 0));
    Map mask = MQPixelMap::initWithSize(CGSizeMake(2, 2), 4);
    mask->clear();
    mask->setPixelX(1, 1, argb(255, 0, 0, 0));
    target->fillAtX(-1, -1, *mask, argb(255, 200, 100, 50));
    EXPECT_EQ(target->pixelColorForPixelX(0, 0), argb(255, 200, 100, 50));
    // Target (1, 1) would need mask pixel (2, 2), which does not exist, so it keeps its colour.
    // The weight comes from the mask's alpha: the one set mask pixel is black with alpha 255.
    EXPECT_EQ(target->pixelColorForPixelX(1, 1), argb(255, 0, 0, 0));

    // Copied images and data do not follow later writes; the in-place image does.
    Map src = MQPixelMap::initWithSize(CGSizeMake(2, 1), 4);
    src->clearWithPixelColor(argb(255, 10, 20, 30));
    CGImageRef copied = src->CGImage(true), shared = src->CGImage(false);
    NSData data = src->dataWithCopy();
    src->clearWithPixelColor(argb(255, 90, 90, 90));
    ASSERT_NE(copied, nullptr);
    // Index 1 is red, since alpha comes first in memory.
    EXPECT_EQ(copied->bytes()[1], 10);
    EXPECT_EQ(shared->bytes()[1], 90);
    EXPECT_EQ(data[1], 10);

    // Round trip through Core Image: the wrapped buffer renders back into a new map.
    auto ci = src->CIImage();
    ASSERT_NE(ci, nullptr);
    Map raster = MQPixelMap::initWithSize(CGSizeMake(2, 1), 4);
    raster->rasterizeCIImage(ci);
    EXPECT_EQ(raster->pixelColorForPixelX(1, 0), argb(255, 90, 90, 90));
    // And through Core Graphics.
    Map redrawn = MQPixelMap::initWithCGImage(src->CGImage());
    EXPECT_EQ(redrawn->pixelColorForPixelX(0, 0), argb(255, 90, 90, 90));
    EXPECT_NE(src->MQImage(), nullptr);
}

TEST(NChannelPixelMap, StatisticsAndArithmeticOnTinyMaps) {
    double mn, mx, mean, sd;
    MQPixelMap::statistics(*gray(2, 1, {0, 255}), 0, &mn, &mx, &mean, &sd);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 255);
    EXPECT_DOUBLE_EQ(mean, 127.5);
    // The deviation divides by the number of pixels: both values lie 127.5 from the mean, so the
    // result is 127.5. Dividing by n − 1 would give about 180.
    EXPECT_DOUBLE_EQ(sd, 127.5);
    Map c = MQPixelMap::initWithSize(CGSizeMake(2, 1), 4);
    c->setPixelX(0, 0, argb(1, 10, 99, 99));
    c->setPixelX(1, 0, argb(1, 30, 99, 99));
    // Channel 1 is red: (10 + 30) / 2 = 20. Null pointers mark the results that are not wanted.
    MQPixelMap::statistics(*c, 1, nullptr, nullptr, &mean, nullptr);
    EXPECT_DOUBLE_EQ(mean, 20);

    struct Case {
        uint8_t a, b;
        double alpha, beta, gamma;
        uint8_t want;
    };
    for (const Case& k :
         {Case{255, 0, 0.5, 0.5, 0, 127}, Case{200, 200, 1, 1, 0, 255}, Case{255, 0, 0.5, 0.5, -300, 0}}) {
        // The sum is clamped to 0 … 255 and its fraction dropped: 127.5 is stored as 127, 200 +
        // 200 = 400 as 255, and 127.5 − 300 as 0.
        Map out = MQPixelMap::addWeighted(*gray(1, 1, {k.a}), k.alpha, *gray(1, 1, {k.b}), k.beta, k.gamma);
        EXPECT_EQ(out->bitmapBuffer()[0], k.want);
    }
    Map a = gray(2, 1, {200, 3}), b = gray(2, 1, {100, 250}), d = gray(2, 1, {0, 0});
    // Addition saturates instead of wrapping: 200 + 100 becomes 255, while 3 + 250 = 253 fits.
    MQPixelMap::addImage(*a, *b, *d);
    EXPECT_EQ(bytesOf(*d), (std::vector<uint8_t>{255, 253}));
    MQPixelMap::minImage(*a, *b, *d);
    EXPECT_EQ(bytesOf(*d), (std::vector<uint8_t>{100, 3}));
    MQPixelMap::maxImage(*a, *b, *a);  // destination may be a source
    EXPECT_EQ(bytesOf(*a), (std::vector<uint8_t>{200, 250}));

    Map t = gray(3, 1, {127, 128, 0});
    // The comparison is strict: 127 is not above 127 and becomes 0, 128 becomes 255.
    t->threshold(127);
    EXPECT_EQ(bytesOf(*t), (std::vector<uint8_t>{0, 255, 0}));
    t = gray(2, 1, {0, 5});
    // A negative limit must stay negative when compared, so that even 0 lies above it and the
    // whole map turns white.
    t->threshold(-1);
    EXPECT_EQ(bytesOf(*t), (std::vector<uint8_t>{255, 255}));

    Map r = randomMap(3, 3, 4, 1), r0 = r->copy();
    r->invertChannel(2);
    // No byte is its own complement, because 255 is odd, so a single inversion is bound to show;
    // the second one restores v as 255 − (255 − v).
    EXPECT_NE(bytesOf(*r), bytesOf(*r0));
    r->invertChannel(2);
    EXPECT_EQ(bytesOf(*r), bytesOf(*r0));

    Map s = MQPixelMap::initWithSize(CGSizeMake(2, 1), 4);
    s->setPixelX(0, 0, argb(255, 100, 7, 7));
    s->setPixelX(1, 0, argb(255, 200, 7, 7));
    // Only red changes: 100 × 2 − 10 = 190, and 200 × 2 − 10 = 390 is clamped to 255.
    s->scaleRange(2, -10, 1);
    EXPECT_EQ(s->pixelColorForPixelX(0, 0), argb(255, 190, 7, 7));
    EXPECT_EQ(s->pixelColorForPixelX(1, 0), argb(255, 255, 7, 7));
    s->scaleRangeRGB(0.5, 0);
    // Halving gives 95 for red, and 3.5 is cut to 3 for the other two; alpha is not scaled.
    EXPECT_EQ(s->pixelColorForPixelX(0, 0), argb(255, 95, 3, 3));

    // The fractional size 2.5 × 3.5 becomes 3 × 4, hence twelve bytes, and a flat map has to stay
    // flat when it is interpolated.
    Map resized = gray(4, 4, std::vector<uint8_t>(16, 60))->resizeTo(CGSizeMake(2.5, 3.5), true);
    EXPECT_EQ(resized->size().width, 3);
    EXPECT_EQ(resized->size().height, 4);
    EXPECT_EQ(bytesOf(*resized), std::vector<uint8_t>(12, 60));
}

TEST(NChannelPixelMap, ComparisonAndHistogramOperations) {
    // The widths differ on purpose. The seam at x = 3 is the middle of the narrower map, 6 / 2;
    // half of the wider one would put it at 5.
    Map a = MQPixelMap::initWithSize(CGSizeMake(10, 2), 4), b = MQPixelMap::initWithSize(CGSizeMake(6, 2), 4);
    a->clearWithPixelColor(argb(255, 255, 0, 0));
    b->clearWithPixelColor(argb(255, 0, 0, 255));
    Map split = MQPixelMap::compareVerticalImageA(*a, *b);
    EXPECT_EQ(split->pixelColorForPixelX(2, 1), argb(255, 255, 0, 0));
    EXPECT_EQ(split->pixelColorForPixelX(3, 1), argb(255, 0, 0, 255));
    Map strips = MQPixelMap::compareVerticalImageA(*a, *b, 3);  // strips 2 wide: A, B, A
    EXPECT_EQ(strips->pixelColorForPixelX(1, 0), argb(255, 255, 0, 0));
    EXPECT_EQ(strips->pixelColorForPixelX(3, 0), argb(255, 0, 0, 255));
    EXPECT_EQ(strips->pixelColorForPixelX(5, 0), argb(255, 255, 0, 0));

    Map h = gray(4, 1, {10, 20, 20, 30});
    h->normalizeRange();
    // The range 10 … 30 is stretched onto 0 … 255, so 20 becomes 10 / 20 × 255 = 127.5, stored as
    // 128.
    EXPECT_EQ(bytesOf(*h), (std::vector<uint8_t>{0, 128, 128, 255}));
    Map e = gray(4, 1, {10, 20, 20, 30});
    e->equalize();
    // The cumulative counts for 10, 20 and 30 are 1, 3 and 4. With the lowest count taken off, 20
    // maps to (3 − 1) / (4 − 1) × 255 = 170.
    EXPECT_EQ(bytesOf(*e), (std::vector<uint8_t>{0, 170, 170, 255}));
    Map flat = gray(3, 1, {90, 90, 90});
    // With a single value both the range and the spread of the counts are zero; either operation
    // must leave the map alone instead of dividing by it.
    flat->equalize();
    flat->normalizeRange();
    EXPECT_EQ(bytesOf(*flat), std::vector<uint8_t>(3, 90));
}

TEST(NChannelPixelMap, AutomaticGamma) {
    // A dark ramp: stretched onto 0 … 255, then lightened (mean below mid-range).
    Map m = MQPixelMap::initWithSize(CGSizeMake(64, 1), 4);
    // Integer division makes sixteen levels, 20 … 35, each four pixels wide.
    for (int x = 0; x < 64; ++x)
        m->setPixelX(x, 0, argb(255, uint8_t(20 + x / 4), uint8_t(20 + x / 4), uint8_t(20 + x / 4)));
    MQPixelMap::autoGammaV2(*m, 1.0, 1.0, 0.5);
    const uint32_t first = m->pixelColorForPixelX(0, 0), last = m->pixelColorForPixelX(63, 0);
    // The low byte is alpha, which the correction must leave at 255; shifting by 8 gives red.
    EXPECT_EQ(first & 0xff, 255u);
    EXPECT_EQ((first >> 8) & 0xff, 0u);
    EXPECT_EQ((last >> 8) & 0xff, 255u);
    // Lightened: the middle sample sits above the straight stretch.
    const uint8_t mid = uint8_t((m->pixelColorForPixelX(32, 0) >> 8) & 0xff);
    EXPECT_GT(mid, 128);

    // A flat map has no range to stretch: no division by zero, and it stays sane.
    Map flat = MQPixelMap::initWithSize(CGSizeMake(8, 8), 4);
    flat->clearWithPixelColor(argb(255, 127, 127, 127));
    MQPixelMap::autoGammaV1(*flat, 1.0, 1.0, 0.5);
    EXPECT_EQ(flat->pixelColorForPixelX(3, 3), argb(255, 127, 127, 127));
}

TEST(NChannelPixelMap, KernelsAndBlurs) {
    int64_t sum = 0;
    // The caller owns the returned array and releases it with std::free. The weights are not
    // normalised; their total comes back through the pointer: 116 + 255 + 116 = 487.
    int64_t* k3 = MQPixelMap::createKernel1D(3, &sum);
    EXPECT_EQ((std::vector<int64_t>{k3[0], k3[1], k3[2]}), (std::vector<int64_t>{116, 255, 116}));
    EXPECT_EQ(sum, 487);
    std::free(k3);
    int64_t* k5 = MQPixelMap::createKernel1D(5, &sum);
    EXPECT_EQ((std::vector<int64_t>(k5, k5 + 5)), (std::vector<int64_t>{48, 168, 255, 168, 48}));
    EXPECT_EQ(sum, 687);
    std::free(k5);
    // A length of zero is allowed: the total is 0 and the result can still be handed to free.
    std::free(MQPixelMap::createKernel1D(0, &sum));
    EXPECT_EQ(sum, 0);

    Map src = randomMap(9, 7, 1, 4);
    // A single tap is the identity.
    EXPECT_EQ(bytesOf(*src->boxBlurSlow(1)), bytesOf(*src));
    // The separable box blur equals the direct one up to the truncation of the first pass.
    Map slow = src->boxBlurSlow(3), sep = src->boxBlurSeparable(3);
    for (size_t i = 0; i < slow->byteCount(); ++i) EXPECT_NEAR(slow->bitmapBuffer()[i], sep->bitmapBuffer()[i], 1);
    // The vImage box blur (3 taps of 1/3 both ways, rounded) against the direct mean.
    Map fast = src->boxBlur(3);
    for (size_t i = 0; i < slow->byteCount(); ++i) EXPECT_NEAR(slow->bitmapBuffer()[i], fast->bitmapBuffer()[i], 1);
    // 0 taps of weight: an all-zero map; 2: the kernel 1/2, 1/2, 0 both ways.
    EXPECT_EQ(bytesOf(*src->boxBlur(0)), std::vector<uint8_t>(63, 0));
    Map two = gray(3, 1, {0, 100, 200})->boxBlur(2);
    // The window covers the pixel and its left neighbour, with the edge pixel repeated: (0 + 0) /
    // 2, (0 + 100) / 2 and (100 + 200) / 2.
    EXPECT_EQ(bytesOf(*two), (std::vector<uint8_t>{0, 50, 150}));

    // Gaussian: separable equals direct within truncation; a flat map stays flat.
    Map flat4 = MQPixelMap::initWithSize(CGSizeMake(5, 5), 4);
    flat4->clearWithPixelColor(argb(255, 80, 80, 80));
    EXPECT_EQ(flat4->gaussianBlurSlow(5)->pixelColorForPixelX(2, 2), argb(255, 80, 80, 80));
    Map colour = randomMap(8, 6, 4, 9);
    Map g1 = colour->gaussianBlurSlow(5), g2 = colour->gaussianBlur(5);
    for (size_t i = 0; i < g1->byteCount(); ++i) EXPECT_NEAR(g1->bitmapBuffer()[i], g2->bitmapBuffer()[i], 2);
}

TEST(NChannelPixelMap, BilateralBlursKeepEdgesAndAlpha) {
    // A sharp vertical edge: a Gaussian would mix it, the bilateral blurs keep both sides.
    Map edge = MQPixelMap::initWithSize(CGSizeMake(8, 8), 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) edge->setPixelX(x, y, x < 4 ? argb(200, 20, 20, 20) : argb(200, 220, 220, 220));
    // The two sides are 200 levels apart, twenty times the colour sigma of 10, so a neighbour
    // across the edge has practically no weight. An alpha of 200 instead of 255 shows that it is
    // carried over and not reset.
    for (Map out : {edge->bilateralBlur(5, 10), edge->bilateralBlurSeparableHack(5, 10),
                    edge->bilateralBlurSeparablePaper(5, 10), edge->bilateralBlurSeparableOcclusion(5, 10)}) {
        EXPECT_EQ(out->pixelColorForPixelX(3, 4), argb(200, 20, 20, 20));
        EXPECT_EQ(out->pixelColorForPixelX(4, 4), argb(200, 220, 220, 220));
    }
    // A colour sigma of 0 (or 1 for the separable ones) means only equal colours count: no NaN.
    Map zero = edge->bilateralBlur(3, 0);
    EXPECT_EQ(bytesOf(*zero), bytesOf(*edge));
    Map g = gray(5, 1, {10, 12, 14, 200, 202});
    Map gb = g->bilateralBlur(3, 4);
    EXPECT_NEAR(gb->bitmapBuffer()[1], 12, 1);
    // The neighbour 14 is too far off in value to count, while 202 does count and may pull the
    // result up slightly, hence the tolerance of 2.
    EXPECT_NEAR(gb->bitmapBuffer()[3], 200, 2);
    Map hack = edge->bilateralBlurSeparableHack(3, 1);
    for (size_t i = 0; i < hack->byteCount(); ++i) EXPECT_NEAR(hack->bitmapBuffer()[i], edge->bitmapBuffer()[i], 1);
}

uint32_t counter(void* state) { return (*static_cast<uint32_t*>(state))++ * 2654435761u; }

TEST(NChannelPixelMap, DiffusionMovesPixelsWithinTheRadius) {
    uint32_t state = 1;
    // The source is installed for the whole class and points at a local variable, so it has to be
    // removed before this test ends.
    MQPixelMap::setRandomSource(counter, &state);
    Map src = randomMap(12, 10, 1, 11), dst = MQPixelMap::initWithSize(CGSizeMake(12, 10), 1);
    MQPixelMap::diffuseSimpleWithSource(*src, 2, *dst);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            // Each output value must occur somewhere in the 5 × 5 source window around its
            // position, with coordinates clamped at the edges as in the lookup below.
            bool found = false;
            for (int dy = -2; dy <= 2 && !found; ++dy)
                for (int dx = -2; dx <= 2 && !found; ++dx)
                    found = src->valueForPixelX(std::clamp(x + dx, 0, 11), std::clamp(y + dy, 0, 9), 0) ==
                            dst->valueForPixelX(x, y, 0);
            EXPECT_TRUE(found) << x << "," << y;
        }
    // Neighbour diffusion leaves the border untouched and reproduces a one-colour map.
    Map flat = MQPixelMap::initWithSize(CGSizeMake(6, 5), 4), out = MQPixelMap::initWithSize(CGSizeMake(6, 5), 4);
    flat->clearWithPixelColor(argb(255, 1, 2, 3));
    // Zero differs from the flat colour, so border pixels that were never written can be told
    // apart.
    out->clearWithPixelColor(0);
    MQPixelMap::diffusePSWithSource(*flat, *out);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            bool border = x == 0 || y == 0 || x == 5 || y == 4;
            EXPECT_EQ(out->pixelColorForPixelX(x, y), border ? 0u : argb(255, 1, 2, 3));
        }
    // Takes out the counter while its state variable still exists.
    MQPixelMap::setRandomSource(nullptr, nullptr);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A four-channel source with a one-channel destination must stop on the assertion. The call
    // runs in a child process, so this process carries on, and the text is matched as a regular
    // expression.
    EXPECT_DEATH(MQPixelMap::diffusePSWithSource(*flat, *src), "source.channelCount == destination.channelCount");
}

TEST(NChannelPixelMap, MorphologyAgainstDirectComputation) {
    Map src = randomMap(9, 8, 1, 21);
    auto cross = MQPixelMapConvolutionAccelerateKernel::kernel3x3cross();
    auto slowCross = MQPixelMapConvolutionBinaryKernel::kernel3x3cross();
    Map fast = src->erodeWithKernel(*cross, 1);
    Map slow = MQPixelMap::emptyImageWithSameSizeAs(*src, 1);
    src->debugErodeWithKernelSlow(*slowCross, *slow);  // clamped edges equal "outside takes no part" for min
    EXPECT_EQ(bytesOf(*fast), bytesOf(*slow));

    // Three passes, alternating buffers; the receiver is unchanged.
    Map original = src->copy();
    // Three passes in one call must equal three single slow passes, each fed with the result of
    // the one before.
    Map three = src->erodeWithKernel(*cross, 3);
    Map expected = src->copy();
    for (int i = 0; i < 3; ++i) {
        Map next = MQPixelMap::emptyImageWithSameSizeAs(*src, 1);
        expected->debugErodeWithKernelSlow(*slowCross, *next);
        expected = next;
    }
    EXPECT_EQ(bytesOf(*three), bytesOf(*expected));
    EXPECT_EQ(bytesOf(*src), bytesOf(*original));

    // Dilation three times through the complement, against a direct maximum.
    Map dil = src->dilateWithKernel(*cross, 3);
    EXPECT_EQ(bytesOf(*src), bytesOf(*original));
    Map direct = src->copy();
    for (int i = 0; i < 3; ++i) {
        // Writing to a copy keeps every read on the previous pass. In place, a maximum could
        // travel several pixels within one pass.
        Map next = direct->copy();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 9; ++x) {
                uint8_t hi = 0;
                for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                    hi = std::max(hi, direct->valueForPixelX(std::clamp(x + dx, 0, 8), std::clamp(y + dy, 0, 7), 0));
                next->setPixelX(x, y, 0, hi);
            }
        direct = next;
    }
    EXPECT_EQ(bytesOf(*dil), bytesOf(*direct));

    // The slow erosion alternates with the receiver: two passes end in the receiver.
    Map twice = src->copy();
    // Works on a copy because this variant overwrites its receiver. The returned reference is the
    // receiver itself, as the identity check shows.
    Map result = twice->debugErodeWithKernelSlow(*slowCross, 2);
    EXPECT_EQ(result.get(), twice.get());
    Map once = original->erodeWithKernel(*cross, 2);
    EXPECT_EQ(bytesOf(*twice), bytesOf(*once));

    // Four channels: alpha untouched, colour eroded.
    Map argbMap = randomMap(5, 5, 4, 2);
    Map eroded = MQPixelMap::emptyImageWithSameSizeAs(*argbMap, 4);
    argbMap->erodeWithKernel(*MQPixelMapConvolutionAccelerateKernel::kernel3x3rect(), *eroded);
    // Alpha is every fourth byte, starting at 0.
    for (int i = 0; i < 25; ++i) EXPECT_EQ(eroded->bitmapBuffer()[i * 4], argbMap->bitmapBuffer()[i * 4]);
    // The window contains the pixel itself, so its minimum cannot exceed the original value.
    EXPECT_LE(eroded->valueForPixelX(2, 2, 1), argbMap->valueForPixelX(2, 2, 1));
}

}  // namespace

#include "MQConvolution.h"
#include "MarlquinPixelMap.h"

namespace {

// Radius-based blurs: first the kernels by themselves, then an ARGB image, then a plane of floats.
// A lone bright sample serves as input in both blurs, so the output shows the shape of the kernel
// directly.
TEST(RadiusConvolution, KernelsAndBlurs) {
    int32_t size = 0;
    std::vector<float> k2 = MQConvolution::gaussianKernel1DWithRadius(2.0, &size);
    ASSERT_EQ(size, 5);
    // These weights are normalised to 1, unlike the integer kernels above, so no separate total is
    // needed.
    EXPECT_NEAR(k2[0] + k2[1] + k2[2] + k2[3] + k2[4], 1.0f, 1e-6);
    EXPECT_EQ(std::max_element(k2.begin(), k2.end()) - k2.begin(), 2);
    EXPECT_FLOAT_EQ(k2[1], k2[3]);
    std::vector<float> k25 = MQConvolution::gaussianKernel1DWithRadius(2.5, &size);
    ASSERT_EQ(size, 5);
    // Radius 2.5 still gives five taps, but the peak lies at 2.5, midway between taps 2 and 3;
    // they are therefore equal, and the kernel is not symmetric about tap 2.
    EXPECT_FLOAT_EQ(k25[2], k25[3]);
    EXPECT_GT(k25[2], k25[1]);
    // A zero radius is the identity rather than a division by zero.
    std::vector<float> k0 = MQConvolution::gaussianKernel1DWithRadius(0.0, &size);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(k0[0], 1.0f);

    // A lone bright pixel spreads symmetrically; the output map holds the horizontal pass.
    auto image = MarlquinPixelMap::initWithSize(CGSizeMake(9, 9));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) image->setPixelX(x, y, 0, 0, 0, 255);
    image->setPixelX(4, 4, 255, 255, 255, 255);
    auto output = MarlquinPixelMap::initWithSize(CGSizeMake(9, 9));
    // The finished blur ends up in the first map; the second only receives the intermediate pass,
    // and both have the same size.
    MQConvolution::gaussianBlur(image, 2.0, 4, output);
    const uint8_t* p = image->pixelData();
    // Rows are tightly packed at 9 × 4 bytes, and the offset 1 skips alpha.
    auto red = [&](int x, int y) { return p[(y * 9 + x) * 4 + 1]; };
    EXPECT_GT(red(4, 4), red(3, 4));
    EXPECT_EQ(red(3, 4), red(5, 4));
    EXPECT_EQ(red(4, 3), red(4, 5));
    // Both passes use the same kernel, so the spread is the same sideways and downwards. The
    // corner is four pixels away in each direction, beyond the reach of the blur, and stays black.
    EXPECT_EQ(red(3, 4), red(4, 3));
    EXPECT_EQ(red(0, 0), 0);
    EXPECT_EQ(output->pixelData()[(0 * 9 + 4) * 4 + 1], 0);  // horizontal pass only: other rows dark
    EXPECT_GT(output->pixelData()[(4 * 9 + 3) * 4 + 1], 0);

    // The float plane keeps its total (edges extended, a centred impulse far from them).
    std::vector<float> plane(15 * 15, 0.0f);
    plane[7 * 15 + 7] = 100.0f;
    // The row length is given in bytes, not samples. The sample at (7, 7) is far enough from the
    // edges for its whole spread to stay inside the plane, so the total is kept while the peak
    // falls.
    MQConvolution::gaussianBlurPlanarFInPlace(vImage_Buffer{plane.data(), 15, 15, 15 * sizeof(float)}, 2.0);
    float total = 0;
    for (float v : plane) total += v;
    EXPECT_NEAR(total, 100.0f, 1e-3);
    EXPECT_LT(plane[7 * 15 + 7], 100.0f);
}

}  // namespace
