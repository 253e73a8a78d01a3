/*
 * Checks vImage convolution, morphology, histogram and scaling calls, either against slow direct
 * loops or against small inputs whose results can be worked out by hand. An Image owns its pixels
 * and lends them to the library through a vImage_Buffer, so the output lands in the same vector
 * that the assertions read. Random inputs use fixed seeds, which makes a failure repeatable. Where
 * a call's error code is asserted, a failure ends that test before its pixels are compared.
 */
#include <Accelerate/vImage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Pixels are packed, with channels interleaved and no padding between rows.
struct Image {
    size_t w, h, ch;
    std::vector<uint8_t> px;
    Image(size_t w_, size_t h_, size_t ch_, uint8_t fill = 0) : w(w_), h(h_), ch(ch_), px(w_ * h_ * ch_, fill) {}
    // The buffer points into px, so the Image must outlive it and px must not reallocate
    // meanwhile. Height comes before width in the initialiser.
    vImage_Buffer buffer() { return vImage_Buffer{px.data(), h, w, w * ch}; }
    uint8_t& at(long x, long y, size_t c) { return px[(size_t(y) * w + size_t(x)) * ch + c]; }
    // Reference for kvImageEdgeExtend: a coordinate outside the image reads the nearest border
    // pixel, so x = -2 reads column 0.
    uint8_t clamped(long x, long y, size_t c) const {
        x = std::clamp(x, 0L, long(w) - 1);
        y = std::clamp(y, 0L, long(h) - 1);
        return px[(size_t(y) * w + size_t(x)) * ch + c];
    }
};

Image randomImage(size_t w, size_t h, size_t ch, uint32_t seed) {
    Image img(w, h, ch);
    std::mt19937 rng(seed);
    for (auto& v : img.px) v = uint8_t(rng() & 255);
    return img;
}

TEST(vImage, SeparableConvolutionMatchesDirectSum) {
    Image src = randomImage(13, 9, 1, 3), dst(13, 9, 1);
    const float kx[5] = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
    const float ky[3] = {0.25f, 0.5f, 0.25f};
    auto s = src.buffer(), d = dst.buffer();
    // The horizontal kernel goes first. Both kernels sum to 1, so the expected values stay within
    // 0 to 255.
    ASSERT_EQ(vImageSepConvolve_Planar8(&s, &d, nullptr, 0, 0, kx, 5, ky, 3, 0, 0, kvImageEdgeExtend), kvImageNoError);
    for (long y = 0; y < 9; ++y)
        for (long x = 0; x < 13; ++x) {
            double sum = 0;
            // The offsets -2 and -1 centre the 5 by 3 window on the pixel.
            for (long j = 0; j < 3; ++j)
                for (long i = 0; i < 5; ++i) sum += ky[j] * kx[i] * src.clamped(x + i - 2, y + j - 1, 0);
            // One level of tolerance leaves room for rounding differences between two separable
            // passes and a single double sum.
            EXPECT_NEAR(dst.at(x, y, 0), std::lround(sum), 1) << x << "," << y;
        }
    // Background fill: a one-tap kernel of 1 reads the pixel itself; an all-zero background darkens edges.
    Image ones(4, 4, 1, 200), out(4, 4, 1);
    auto o = ones.buffer(), r = out.buffer();
    // Used both ways, this weighs each of 9 pixels by 1/9. The window at (1, 1) lies wholly inside
    // the 4 by 4 image and returns 200, while the one at the corner takes in background.
    const float box[3] = {1.f / 3, 1.f / 3, 1.f / 3};
    vImageSepConvolve_Planar8(&o, &r, nullptr, 0, 0, box, 3, box, 3, 0, 0, kvImageBackgroundColorFill);
    EXPECT_EQ(out.at(1, 1, 0), 200);
    EXPECT_EQ(out.at(0, 0, 0), 89);  // 4 of 9 taps inside: 200 × 4 / 9 = 88.9
}

TEST(vImage, GeneralConvolutionMatchesDirectSum) {
    // A 9 by 5 region at offset (1, 1) leaves a one-pixel border in the 11 by 7 source, so the 3
    // by 3 windows never reach past the edge.
    Image src = randomImage(11, 7, 4, 5), dst(9, 5, 4);
    const int16_t k[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    const Pixel_8888 bg = {0, 0, 0, 0};
    auto s = src.buffer(), d = dst.buffer();
    // With kvImageGetTempBufferSize the return value is a size and not an error code; 0 means that
    // no temporary memory is needed.
    EXPECT_EQ(
        vImageConvolve_ARGB8888(&s, &d, nullptr, 1, 1, k, 3, 3, 16, bg, kvImageEdgeExtend | kvImageGetTempBufferSize),
        0);
    ASSERT_EQ(
        vImageConvolve_ARGB8888(&s, &d, nullptr, 1, 1, k, 3, 3, 16, bg, kvImageEdgeExtend | kvImageLeaveAlphaUnchanged),
        kvImageNoError);
    for (long y = 0; y < 5; ++y)
        for (long x = 0; x < 9; ++x) {
            // Alpha is byte 0 in ARGB order, and the region's offset shifts the source pixel by
            // (1, 1).
            EXPECT_EQ(dst.at(x, y, 0), src.at(x + 1, y + 1, 0));  // alpha kept
            for (size_t c = 1; c < 4; ++c) {
                long sum = 0;
                // The region's offset of +1 and the kernel's centre of -1 cancel out, so the
                // window starts at x + 0, y + 0.
                for (long j = 0; j < 3; ++j)
                    for (long i = 0; i < 3; ++i) sum += k[j * 3 + i] * src.clamped(x + i, y + j, c);
                // The weights add up to 16, the divisor. Adding 8 rounds to nearest: a sum of 23
                // gives 1, a sum of 24 gives 2.
                EXPECT_EQ(dst.at(x, y, c), (sum + 8) / 16) << x << "," << y << " c" << c;
            }
        }
    // Float plane, in place.
    std::vector<float> plane = {0, 0, 0, 0, 9, 0, 0, 0, 0};
    vImage_Buffer f{plane.data(), 3, 3, 3 * sizeof(float)};
    const float fk[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(vImageConvolve_PlanarF(&f, &f, nullptr, 0, 0, fk, 3, 3, 0, kvImageBackgroundColorFill), kvImageNoError);
    // Every 3 by 3 window on this plane covers the centre 9 and otherwise zeros, so each sum is 9.
    // Reading results already written in place would push later sums above that.
    for (float v : plane) EXPECT_FLOAT_EQ(v, 9);

    // Errors: even kernels, no edge rule, a region beyond the source.
    Image big(20, 20, 4);
    auto b = big.buffer();
    EXPECT_EQ(vImageConvolve_ARGB8888(&s, &d, nullptr, 0, 0, k, 2, 3, 1, bg, kvImageEdgeExtend),
              kvImageInvalidKernelSize);
    EXPECT_EQ(vImageConvolve_ARGB8888(&s, &d, nullptr, 0, 0, k, 3, 3, 1, bg, 0), kvImageInvalidEdgeStyle);
    // A 20 by 20 destination cannot fit into the 11 by 7 source even at offset 0.
    EXPECT_EQ(vImageConvolve_ARGB8888(&s, &b, nullptr, 0, 0, k, 3, 3, 1, bg, kvImageEdgeExtend),
              kvImageRoiLargerThanInputBuffer);
}

TEST(vImage, MorphologyMatchesDirectMinAndMax) {
    // Weights of 255 carry no penalty and the zero corners are left out, so the result is the
    // plain minimum or maximum over a pixel and its four direct neighbours.
    const unsigned char cross[9] = {0, 255, 0, 255, 255, 255, 0, 255, 0};
    for (size_t ch : {size_t(1), size_t(4)}) {
        Image src = randomImage(10, 8, ch, uint32_t(ch)), ero(10, 8, ch), dil(10, 8, ch);
        auto s = src.buffer(), e = ero.buffer(), d = dil.buffer();
        if (ch == 1) {
            ASSERT_EQ(vImageErode_Planar8(&s, &e, 0, 0, cross, 3, 3, 0), kvImageNoError);
            ASSERT_EQ(vImageDilate_Planar8(&s, &d, 0, 0, cross, 3, 3, 0), kvImageNoError);
        } else {
            ASSERT_EQ(vImageErode_ARGB8888(&s, &e, 0, 0, cross, 3, 3, kvImageLeaveAlphaUnchanged), kvImageNoError);
            ASSERT_EQ(vImageDilate_ARGB8888(&s, &d, 0, 0, cross, 3, 3, kvImageLeaveAlphaUnchanged), kvImageNoError);
        }
        for (long y = 0; y < 8; ++y)
            for (long x = 0; x < 10; ++x)
                for (size_t c = 0; c < ch; ++c) {
                    // kvImageLeaveAlphaUnchanged keeps this channel equal to the source, so the
                    // neighbour search does not apply to it.
                    if (ch == 4 && c == 0) {
                        EXPECT_EQ(ero.at(x, y, 0), src.at(x, y, 0));
                        continue;
                    }
                    int lo = 255, hi = 0;
                    for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                        long sx = x + dx, sy = y + dy;
                        // Neighbours outside the image are skipped and not replaced by a value;
                        // corner (0, 0) compares three samples.
                        if (sx < 0 || sy < 0 || sx >= 10 || sy >= 8) continue;
                        lo = std::min<int>(lo, src.at(sx, sy, c));
                        hi = std::max<int>(hi, src.at(sx, sy, c));
                    }
                    EXPECT_EQ(ero.at(x, y, c), lo);
                    EXPECT_EQ(dil.at(x, y, c), hi);
                }
    }
}

TEST(vImage, HistogramOperations) {
    // Values 10, 20, 20, 30: equalised by the cumulative count, stretched onto 0 … 255.
    Image img(4, 1, 1);
    img.px = {10, 20, 20, 30};
    // Both calls work in place, so each gets its own copy of the input.
    Image eq = img, st = img;
    auto e = eq.buffer(), s = st.buffer();
    ASSERT_EQ(vImageEqualization_Planar8(&e, &e, 0), kvImageNoError);
    // The cumulative counts are 1, 3, 3, 4. Taking off the lowest and scaling by 255 / 3 gives 0,
    // 170, 170, 255.
    EXPECT_EQ(eq.px, (std::vector<uint8_t>{0, 170, 170, 255}));
    ASSERT_EQ(vImageContrastStretch_Planar8(&s, &s, 0), kvImageNoError);
    // 20 lies halfway between 10 and 30, so it maps to 127.5, which rounds to 128.
    EXPECT_EQ(st.px, (std::vector<uint8_t>{0, 128, 128, 255}));

    // A flat channel is left alone by both (no division by an empty range); alpha stays.
    Image flat(3, 2, 4, 77);
    // Only channel 2 varies, from 0 to 50 in steps of 10; the others stay at 77.
    for (size_t i = 0; i < 6; ++i) flat.px[i * 4 + 2] = uint8_t(i * 10);
    Image before = flat;
    auto f = flat.buffer();
    ASSERT_EQ(vImageContrastStretch_ARGB8888(&f, &f, kvImageLeaveAlphaUnchanged), kvImageNoError);
    ASSERT_EQ(vImageEqualization_ARGB8888(&f, &f, kvImageLeaveAlphaUnchanged), kvImageNoError);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(flat.px[i * 4 + 0], 77);
        EXPECT_EQ(flat.px[i * 4 + 1], 77);
        EXPECT_EQ(flat.px[i * 4 + 3], 77);
    }
    // Pixel 0 holds the lowest and pixel 5 the highest value of channel 2, so they must end at the
    // limits of the range after both operations.
    EXPECT_EQ(flat.px[2], 0);
    EXPECT_EQ(flat.px[5 * 4 + 2], 255);
}

TEST(vImage, ScaleKeepsFlatImagesAndFillsTheDestination) {
    for (vImage_Flags flags :
         {vImage_Flags(kvImageEdgeExtend), vImage_Flags(kvImageEdgeExtend | kvImageHighQualityResampling)}) {
        // The destination starts at 1, a value that none of the checks below expects, so an
        // unwritten pixel shows up. Neither 8 to 3 nor 6 to 5 is a whole-number ratio.
        Image src(8, 6, 4, 0), dst(3, 5, 4, 1);
        for (size_t i = 0; i < 48; ++i) src.px[i * 4] = 255, src.px[i * 4 + 1] = 90;
        auto s = src.buffer(), d = dst.buffer();
        ASSERT_EQ(vImageScale_ARGB8888(&s, &d, nullptr, flags), kvImageNoError);
        for (size_t i = 0; i < 15; ++i) {
            EXPECT_EQ(dst.px[i * 4], 255);
            EXPECT_EQ(dst.px[i * 4 + 1], 90);
            EXPECT_EQ(dst.px[i * 4 + 2], 0);
        }
    }
    // A left-to-right ramp stays a ramp when doubled.
    Image ramp(4, 1, 1), wide(8, 1, 1);
    ramp.px = {0, 80, 160, 240};
    auto r = ramp.buffer(), w = wide.buffer();
    ASSERT_EQ(vImageScale_Planar8(&r, &w, nullptr, kvImageEdgeExtend), kvImageNoError);
    EXPECT_TRUE(std::is_sorted(wide.px.begin(), wide.px.end()));
    // The ends are expected exactly, since edge extension repeats 0 and 240 past the border and
    // brings no other value into the mix.
    EXPECT_EQ(wide.px.front(), 0);
    EXPECT_EQ(wide.px.back(), 240);
}

}  // namespace
