/*
 * Checks the conversions between CGImage and IplImage, the colour cubes, the grey blends, the
 * pixel effects, the line drawing and the image pyramid against small pictures whose results can
 * be worked out by hand. A typical test fills an image with a constant or with values derived from
 * the coordinates, runs one operation, and reads pixels back through at(). Images that a test
 * creates or receives are mostly held in Ipl, which releases them when the scope ends, so a raw
 * pointer may be wrapped once and no more. Refused input usually shows as a null result, in one
 * case as an exception, and in another as an untouched destination.
 */
#include "MQMultiscaleImageCV.h"
#include "MQOpenCVSimpleComic.h"
#include "MarlquinOpenCV.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc/imgproc_c.h>

#include <array>
#include <memory>

namespace {

// Lets unique_ptr own an IplImage. cvReleaseImage wants the address of a pointer and sets it to
// null, which here clears just the parameter p; unique_ptr skips the deleter for a null pointer,
// so a failed conversion can be wrapped too.
struct IplDeleter {
    void operator()(IplImage* p) const { cvReleaseImage(&p); }
};
using Ipl = std::unique_ptr<IplImage, IplDeleter>;

// Returns an owned one-channel image with v in each pixel. cvCreateImage leaves the pixels
// uninitialised, so the cvSet is what makes the later comparisons repeatable.
Ipl gray8(int w, int h, uint8_t v) {
    Ipl im(cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 1));
    cvSet(im.get(), cvScalarAll(v));
    return im;
}

// The 16-bit counterpart of gray8; its pixels must be read with at<uint16_t>, because plain at()
// would return single bytes.
Ipl gray16(int w, int h, uint16_t v) {
    Ipl im(cvCreateImage(cvSize(w, h), IPL_DEPTH_16U, 1));
    cvSet(im.get(), cvScalarAll(v));
    return im;
}

template <class T = uint8_t>
T at(const IplImage* im, int x, int y, int c = 0) {
    // The row offset is counted in bytes, since widthStep includes padding, and the cast to T
    // follows it, so the column index counts samples. For x = 2, c = 1 in a three-channel image
    // the sample index is 2 * 3 + 1 = 7. Nothing is range-checked.
    return reinterpret_cast<const T*>(im->imageData + y * im->widthStep)[x * im->nChannels + c];
}

/// A 2 x 1 straight-RGBA picture: opaque (r, g, b) and a fully transparent white pixel.
CGImageRef picture(uint8_t r, uint8_t g, uint8_t b) {
    return CGImageCreateWithRGBA(2, 1, {r, g, b, 255, 255, 255, 255, 0}, false);
}

// The second pixel is stored as white with alpha 0 and has to read 0 in each channel, so alpha
// must be applied even where the target has no alpha channel. The opaque pixel may differ by 1
// from rounding; the transparent one must match exactly.
TEST(OpenCVBridge, ChannelOrdersAndTransparentBlack) {
    const CGImageRef image = picture(200, 100, 50);
    ASSERT_NE(image, nullptr);
    struct Case {
        const char* name;
        IplImage* (*make)(const CGImageRef&);
        std::vector<int> opaque;
    };
    const std::vector<Case> cases = {
        {"RGB", &MarlquinOpenCV::CreateRGBIplImageFromCGImage, {200, 100, 50}},
        {"BGR", &MarlquinOpenCV::CreateBGRIplImageFromCGImage, {50, 100, 200}},
        {"RGBA", &MarlquinOpenCV::CreateRGBAIplImageFromCGImage, {200, 100, 50, 255}},
    };
    for (const auto& c : cases) {
        Ipl im(c.make(image));
        ASSERT_NE(im, nullptr) << c.name;
        // Has to be fatal: the loop below uses nChannels to index c.opaque, which would be read
        // past its end if the image had more channels than expected.
        ASSERT_EQ(im->nChannels, int(c.opaque.size())) << c.name;
        for (int ch = 0; ch < im->nChannels; ++ch) {
            EXPECT_NEAR(at(im.get(), 0, 0, ch), c.opaque[ch], 1) << c.name << " channel " << ch;
            EXPECT_EQ(at(im.get(), 1, 0, ch), 0) << c.name << " transparent channel " << ch;
        }
    }
    EXPECT_EQ(MarlquinOpenCV::CreateRGBIplImageFromCGImage(nullptr), nullptr);
}

TEST(OpenCVBridge, RoundTripsThroughImages) {
    // RGB, RGBA and gray IplImages become images and come back unchanged.
    Ipl rgb(cvCreateImage(cvSize(5, 3), IPL_DEPTH_8U, 3));
    // x runs over samples, not pixels: 5 pixels of 3 channels make 15 per row. The largest value
    // is 14 * 17 + 2 = 240, so nothing wraps, and neighbouring samples differ, which exposes
    // swapped channels or shifted rows.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 15; ++x)
            reinterpret_cast<uint8_t*>(rgb->imageData + y * rgb->widthStep)[x] = uint8_t(x * 17 + y);
    Ipl back(MarlquinOpenCV::CreateRGBIplImageFromCGImage(MarlquinOpenCV::CGImageFromRGBIplImage(rgb.get())));
    ASSERT_NE(back, nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(at(back.get(), x, y, c), at(rgb.get(), x, y, c));

    Ipl rgba(cvCreateImage(cvSize(3, 2), IPL_DEPTH_8U, 4));
    // Alpha is 255, so the colours are the same whether or not they are multiplied by alpha, and
    // an exact comparison is possible.
    cvSet(rgba.get(), cvScalar(10, 20, 30, 255));
    Ipl rgbaBack(MarlquinOpenCV::CreateRGBAIplImageFromCGImage(MarlquinOpenCV::CGImageFromRGBAIplImage(rgba.get())));
    const std::array<int, 4> expected{10, 20, 30, 255};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(at(rgbaBack.get(), 2, 1, c), expected[c]);

    Ipl g = gray8(7, 3, 0);  // odd width: rows are padded
    // Fills the second row, because the first would look right even with a wrong stride. Rows are
    // 8 bytes apart for 7 pixels, so code stepping by the width would read one byte too early. The
    // largest value is 6 * 30 = 180.
    for (int x = 0; x < 7; ++x) reinterpret_cast<uint8_t*>(g->imageData + g->widthStep)[x] = uint8_t(x * 30);
    const CGImageRef grayImage = MarlquinOpenCV::CGImageFromGrayIplImage(g.get());
    Ipl gBack(MarlquinOpenCV::CreateGrayIplImageFromCGImage(grayImage, 7, 3));
    for (int x = 0; x < 7; ++x) EXPECT_EQ(at(gBack.get(), x, 1), x * 30);

    // No-copy images read the IplImage's bytes as they are when drawn.
    const CGImageRef shared = MarlquinOpenCV::CGImageFromRGBAIplImage(rgba.get(), true);
    const CGImageRef copied = MarlquinOpenCV::CGImageFromRGBAIplImage(rgba.get(), false);
    // The write comes after both images exist: the shared one must show the new 99, while the copy
    // keeps the 10 from the moment it was made. A no-copy image depends on the IplImage's memory,
    // so rgba has to outlive it; declared earlier, it is destroyed later.
    rgba->imageData[0] = char(99);
    EXPECT_EQ(shared->bytes()[0], 99);
    EXPECT_EQ(copied->bytes()[0], 10);

    EXPECT_EQ(MarlquinOpenCV::CGImageFromRGBIplImage(g.get()), nullptr);  // wrong channel count
}

// Fixes the scale of the 16-bit conversion: white becomes 16318, not 65535, and still has to
// return to a full 255 in 8 bits. Pure red gives 4879, about 0.299 of the white value, the same
// share that turns red into 76 of 255 in the 8-bit conversion.
TEST(OpenCVBridge, SixteenBitGray) {
    // 3 * 2 pixels of 4 bytes make the 24 values.
    const CGImageRef white = CGImageCreateWithRGBA(3, 2, std::vector<uint8_t>(24, 255), true);
    Ipl g16(MarlquinOpenCV::CreateGrayIplImage16UFromCGImage(white, 3, 2));
    ASSERT_NE(g16, nullptr);
    EXPECT_EQ(g16->depth, IPL_DEPTH_16U);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(at<uint16_t>(g16.get(), x, y), 16318);
    Ipl g8(MarlquinOpenCV::GrayIplImage8FromGrayIplImage16U(g16.get()));
    EXPECT_EQ(at(g8.get(), 2, 1), 255);
    EXPECT_EQ(MarlquinOpenCV::GrayIplImage8FromGrayIplImage16U(g8.get()), nullptr);  // needs 16-bit input

    const CGImageRef red = CGImageCreateWithRGBA(1, 1, {255, 0, 0, 255}, true);
    Ipl r16(MarlquinOpenCV::CreateGrayIplImage16UFromCGImage(red, 1, 1));
    EXPECT_EQ(at<uint16_t>(r16.get(), 0, 0), 4879);
}

TEST(OpenCVBridge, GrayViewsAndAllocation) {
    Ipl g = gray8(4, 4, 9);
    // A grey input comes back as the same pointer, not a copy. The result must therefore not be
    // wrapped in a second Ipl, which would release g twice. The RGB input below yields a new image
    // that the caller owns, so callers have to compare pointers before releasing.
    EXPECT_EQ(MarlquinOpenCV::GrayIplImage8FromAnyIplImage8(g.get()), g.get());
    Ipl rgb(cvCreateImage(cvSize(4, 4), IPL_DEPTH_8U, 3));
    cvSet(rgb.get(), cvScalar(255, 0, 0));
    Ipl fromRgb(MarlquinOpenCV::GrayIplImage8FromAnyIplImage8(rgb.get()));
    EXPECT_EQ(at(fromRgb.get(), 0, 0), 76);  // 0.299 * 255
    Ipl dup(MarlquinOpenCV::duplicateIplImage(rgb.get()));
    EXPECT_EQ(at(dup.get(), 3, 3, 0), 255);
    // Takes the size from g and the channel count from the argument. Four channels are accepted,
    // while five, or a null source, give null.
    Ipl four(MarlquinOpenCV::newImageOfSameSize(g.get(), 4));
    EXPECT_EQ(four->nChannels, 4);
    EXPECT_EQ(MarlquinOpenCV::newImageOfSameSize(g.get(), 5), nullptr);
    EXPECT_EQ(MarlquinOpenCV::newImageOfSameSizeAndChannels(nullptr), nullptr);
}

// ---- colour cubes --------------------------------------------------------------------

std::array<float, 4> entry(const MQColorCubeData& cube, int r, int g, int b) {
    // Red varies fastest, then green, then blue, with four floats per cell. In a cube of dimension
    // 2, (r, g, b) = (1, 0, 1) is cell (1 * 2 + 0) * 2 + 1 = 5 and starts at float 20. The indices
    // must be below the dimension.
    const int n = int(cube.dimension);
    const size_t i = size_t(((b * n + g) * n + r) * 4);
    return {cube.data[i], cube.data[i + 1], cube.data[i + 2], cube.data[i + 3]};
}

TEST(ColorCubes, KnownColours) {
    // Dimension 2 holds just the eight corners, where each input is 0 or 1, so the results are
    // exact and can be compared with ==.
    const MQColorCubeData hsv = MarlquinOpenCV::colorCubeDataRGB2HSV(2);
    ASSERT_EQ(hsv.dimension, 2u);
    ASSERT_EQ(hsv.data.size(), 8u * 4);
    EXPECT_EQ(entry(hsv, 1, 0, 0), (std::array<float, 4>{0, 1, 1, 1}));
    EXPECT_EQ(entry(hsv, 0, 0, 0), (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(entry(hsv, 1, 1, 1), (std::array<float, 4>{0, 0, 1, 1}));

    // The HSV-to-RGB cube reads (hue, saturation, value): (0, 1, 1) is red; (x, 0, 1) white.
    const MQColorCubeData rgb = MarlquinOpenCV::colorCubeDataHSV2RGB(2);
    EXPECT_EQ(entry(rgb, 0, 1, 1), (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(entry(rgb, 1, 0, 1), (std::array<float, 4>{1, 1, 1, 1}));

    const MQColorCubeData comics = MarlquinOpenCV::colorCubeDataComicsColor(32);
    ASSERT_EQ(comics.data.size(), size_t(32 * 32 * 32 * 4));
    // Each cell's strongest channel must be 1: the cube keeps hue and saturation apart from
    // brightness and drops the darkness of the input. ASSERT stops at the first bad cell instead
    // of reporting up to 32768 of them.
    for (size_t i = 0; i < comics.data.size(); i += 4)
        ASSERT_FLOAT_EQ(std::max({comics.data[i], comics.data[i + 1], comics.data[i + 2]}), 1.0f) << i;
    EXPECT_EQ(entry(comics, 0, 0, 0), (std::array<float, 4>{1, 1, 1, 1}));  // black → white
    const auto red = entry(comics, 31, 0, 0);
    EXPECT_FLOAT_EQ(red[0], 1.0f);
    EXPECT_LT(red[1], 0.3f);
    const auto green = entry(comics, 0, 31, 0);  // hue 170°: mostly green, some blue, no red
    EXPECT_LT(green[0], green[2]);
    EXPECT_FLOAT_EQ(green[1], 1.0f);

    // A dimension of 1 has no step between first and last entry; the answer is an empty cube with
    // dimension 0, which callers can test for.
    EXPECT_EQ(MarlquinOpenCV::colorCubeDataRGB2HSV(1).dimension, 0u);
    EXPECT_EQ(MarlquinOpenCV::colorCubeDataRGB2HSV(1).data.size(), 0u);
}

// ---- blends --------------------------------------------------------------------------

TEST(GrayBlends, EightBitTable) {
    // One row per blend. The lambdas share a four-image signature so that overloads with and
    // without mask or alpha fit one table; arguments a blend does not use stay unnamed.
    struct Case {
        const char* name;
        std::function<void(IplImage*, IplImage*, IplImage*, IplImage*)> op;
        int a, b, d, mask, expected;
    };
    using M = MarlquinOpenCV;
    // The numbers after each lambda are a, b, the old destination, the mask and the result. Alpha
    // weights a: 0.25 * 200 + 0.75 * 100 = 125. A mask of 51 is 51 / 255 = 0.2, so 0.2 * 200 + 0.8
    // * 100 = 120. Screen with alpha mixes with the old destination: 0.5 * 255 + 0.5 * 100 =
    // 177.5, cut to 177. Darken with alpha gives 60, halfway between the minimum 30 and a = 90.
    const std::vector<Case> cases = {
        {"alpha", [](auto a, auto b, auto d, auto) { M::blendCVGray8Image(a, b, d, 0.25); }, 200, 100, 0, 0, 125},
        {"mask+alpha", [](auto a, auto b, auto d, auto m) { M::blendCVGray8Image(a, b, d, m, 0.5); }, 200, 100, 0, 51,
         70},  // 100 * 0.5 + 0.2 * 0.5 * 200
        {"mask", [](auto a, auto b, auto d, auto m) { M::blendCVGray8Image(a, b, d, m); }, 200, 100, 0, 51, 120},
        {"lighten", [](auto a, auto b, auto d, auto) { M::blendLightenCVGray8Image(a, b, d); }, 30, 90, 0, 0, 90},
        {"lighten alpha, A brighter", [](auto a, auto b, auto d, auto) { M::blendLightenCVGray8Image(a, b, d, 0.5); },
         90, 30, 0, 0, 90},
        {"lighten alpha, A darker", [](auto a, auto b, auto d, auto) { M::blendLightenCVGray8Image(a, b, d, 0.5); }, 30,
         90, 0, 0, 60},
        {"darken", [](auto a, auto b, auto d, auto) { M::blendDarkenCVGray8Image(a, b, d); }, 30, 90, 0, 0, 30},
        {"darken alpha", [](auto a, auto b, auto d, auto) { M::blendDarkenCVGray8Image(a, b, d, 0.5); }, 90, 30, 0, 0,
         60},
        {"screen", [](auto a, auto b, auto d, auto) { M::blendScreenCVGray8Image(a, b, d); }, 128, 128, 0, 0, 192},
        {"screen alpha", [](auto a, auto b, auto d, auto) { M::blendScreenCVGray8Image(a, b, d, 0.5); }, 255, 0, 100, 0,
         177},
        {"multiply", [](auto a, auto b, auto d, auto) { M::blendMultiplyCVGray8Image(a, b, d); }, 128, 128, 0, 0, 64},
        {"multiply alpha", [](auto a, auto b, auto d, auto) { M::blendMultiplyCVGray8Image(a, b, d, 0.5); }, 255, 255,
         0, 0, 127},
    };
    for (const auto& c : cases) {
        // Width 5: rows carry padding, which must not be taken for samples.
        Ipl a = gray8(5, 2, uint8_t(c.a)), b = gray8(5, 2, uint8_t(c.b)), d = gray8(5, 2, uint8_t(c.d)),
            m = gray8(5, 2, uint8_t(c.mask));
        // The images are rebuilt for each row because some blends read the destination, so a
        // result left by the previous case would change the next one.
        c.op(a.get(), b.get(), d.get(), m.get());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(at(d.get(), x, y), c.expected) << c.name;
    }
    // Mismatched sizes leave the destination alone.
    Ipl a = gray8(5, 2, 1), b = gray8(4, 2, 1), d = gray8(5, 2, 7);
    MarlquinOpenCV::blendLightenCVGray8Image(a.get(), b.get(), d.get());
    EXPECT_EQ(at(d.get(), 0, 0), 7);
}

// The 16-bit blends work on a scale whose white is 16383, not 65535: multiplying by 16383 must
// leave 5000 as it is, and screening with it must give 16383.
TEST(GrayBlends, SixteenBitTable) {
    struct Case {
        const char* name;
        void (*op)(const IplImage*, const IplImage*, IplImage*);
        int a, b, expected;
    };
    using M = MarlquinOpenCV;
    // For overlay, b picks the formula. At 8191 it is 2 * 8000 * 8191 / 16383 = 7999; at 8192 it
    // is 16383 - 2 * 8383 * 8191 / 16383 = 16383 - 8382 = 8001, where 8383 and 8191 are the
    // distances of a and b from white. Divisions truncate. The two rows sit on either side of the
    // switch, so moving the threshold by one breaks a case.
    const std::vector<Case> cases = {
        {"screen black", M::blendScreenCVGray16Image, 0, 0, 0},
        {"screen white", M::blendScreenCVGray16Image, 16383, 5000, 16383},
        {"multiply", M::blendMultiplyCVGray16Image, 16383, 5000, 5000},
        {"overlay below half", M::blendOverlayCVGray16Image, 8000, 8191, 7999},
        {"overlay at half", M::blendOverlayCVGray16Image, 8000, 8192, 16383 - 2 * 8383 * 8191 / 16383},
        {"soft light dark", M::blendSoftLightCVGray16Image, 0, 9999, 0},
        {"soft light white", M::blendSoftLightCVGray16Image, 16383, 9999, 16383},
    };
    for (const auto& c : cases) {
        // The destination starts at 1, a value no case expects, so a blend that writes nothing
        // fails even where the result is 0.
        Ipl a = gray16(3, 2, uint16_t(c.a)), b = gray16(3, 2, uint16_t(c.b)), d = gray16(3, 2, 1);
        c.op(a.get(), b.get(), d.get());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(at<uint16_t>(d.get(), x, y), c.expected) << c.name;
    }
    Ipl a = gray16(3, 1, 100), b = gray16(3, 1, 50), d = gray16(3, 1, 0);
    MarlquinOpenCV::subtractCVGray16Image(a.get(), b.get(), d.get(), 20);
    EXPECT_EQ(at<uint16_t>(d.get(), 0, 0), 0);  // 50 + 20 - 100 clamps at 0
    // The first image is taken from the second and the offset added: 100 + 16383 - 50 = 16433,
    // which is limited to 16383, the top of the scale, rather than to the limit of uint16_t.
    MarlquinOpenCV::subtractCVGray16Image(b.get(), a.get(), d.get(), 16383);
    EXPECT_EQ(at<uint16_t>(d.get(), 2, 0), 16383);
}

TEST(WeightedBlend, BytesSaturateAndTheTailIsBlended) {
    // Forty is not a multiple of 16 or 32, so comparing the whole vector also covers the bytes
    // left over after full blocks. The sums are 200 + 100 = 300, limited to 255, and 200 - 100 =
    // 100.
    std::vector<uint8_t> s1(40, 200), s2(40, 100), out(40, 7);
    blend(s1.data(), 1, s2.data(), 1, 0, out.data(), out.size());
    EXPECT_EQ(out, std::vector<uint8_t>(40, 255));
    blend(s1.data(), 1, s2.data(), -1, 0, out.data(), out.size());
    EXPECT_EQ(out, std::vector<uint8_t>(40, 100));
    // Weights 127 and 127 on 255: the sum does not wrap.
    std::vector<uint8_t> w(33, 255);
    // 255 * 127 * 2 = 64770 is beyond a signed 16-bit integer. The checked byte, index 32, is the
    // single one left after 32.
    blend(w.data(), 127, w.data(), 127, 0, out.data(), 33);
    EXPECT_EQ(out[32], 255);
    // Three bytes are less than one block, and with both weights 0 the offset -5 stands alone,
    // which must stop at 0 instead of wrapping to 251.
    blend(s1.data(), 0, s2.data(), 0, -5, out.data(), 3);
    EXPECT_EQ(out[0], 0);

    Ipl a = gray8(5, 3, 10), b = gray8(5, 3, 20), d = gray8(5, 3, 0);
    // 2 * 10 + 3 * 20 + 1 = 81, read at the last pixel of the last row so that a wrong stride or a
    // short loop would show.
    cvAddWeightediv(a.get(), 2, b.get(), 3, 1, d.get());
    EXPECT_EQ(at(d.get(), 4, 2), 81);
}

// ---- channel operations and effects --------------------------------------------------

TEST(OpenCVEffects, ChannelSplitAndMerge) {
    Ipl rgb(cvCreateImage(cvSize(3, 2), IPL_DEPTH_8U, 3));
    cvSet(rgb.get(), cvScalar(1, 2, 3));
    Ipl g = gray8(3, 2, 4);
    Ipl four(MarlquinOpenCV::CreateFourChannelIplImageFromRGBIplImage(rgb.get(), g.get()));
    // The three colours hold 1, 2, 3 and the grey image 4, so channel c must hold c + 1; this
    // fixes both the order and the grey image as the last channel.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(at(four.get(), 2, 1, c), c + 1);
    Ipl wrong = gray8(2, 2, 0);
    EXPECT_EQ(MarlquinOpenCV::CreateFourChannelIplImageFromRGBIplImage(rgb.get(), wrong.get()), nullptr);

    // Channel numbers start at 0, so 3 is the channel that came from the grey image. After the
    // split the 200 must turn up in g2 while the third colour is still 3.
    MarlquinOpenCV::setChannel(3, four.get(), 200);
    Ipl rgb2(cvCreateImage(cvSize(3, 2), IPL_DEPTH_8U, 3));
    Ipl g2 = gray8(3, 2, 0);
    MarlquinOpenCV::SplitFourChannelIplImage(four.get(), rgb2.get(), g2.get());
    EXPECT_EQ(at(rgb2.get(), 1, 1, 2), 3);
    EXPECT_EQ(at(g2.get(), 1, 1), 200);
}

TEST(OpenCVEffects, DiffusionMovesPixelsByAtMostTheRadius) {
    // 16 * 16 pixels give exactly 256 distinct byte values, so each value names the place it came
    // from: 85 is x = 85 % 16 = 5, y = 85 / 16 = 5. A larger image would make origins ambiguous.
    const int w = 16, h = 16;
    Ipl src = gray8(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint8_t*>(src->imageData + y * src->widthStep)[x] = uint8_t(y * w + x);
    // A fixed seed keeps the random moves the same from run to run, on which the check that
    // something moved depends.
    MarlquinOpenCV::setRandomSeed(42);
    // Radius 0 is held to the same limits as radius 1: pixels may come from one step away on each
    // axis, diagonals included, and at least one must move. It is therefore not a plain copy.
    for (int radius : {0, 1}) {
        Ipl dst = gray8(w, h, 0);
        MarlquinOpenCV::diffuseFilter2(src.get(), dst.get(), radius);
        int moved = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int v = at(dst.get(), x, y), sx = v % w, sy = v / w;
                EXPECT_LE(std::abs(sx - x), 1);
                EXPECT_LE(std::abs(sy - y), 1);
                moved += (sx != x || sy != y);
            }
        }
        EXPECT_GT(moved, 0);
    }
    Ipl dst3 = gray8(w, h, 0);
    MarlquinOpenCV::diffuseFilter3(src.get(), dst3.get());
    EXPECT_EQ(at(dst3.get(), 0, 0), 0);  // borders are not written
    const int v = at(dst3.get(), 5, 5);
    // The distances on both axes add up to exactly 1, so the pixel comes from one of its four
    // direct neighbours and not from itself: 84, 86, 69 or 101 around 85.
    EXPECT_EQ(std::abs(v % w - 5) + std::abs(v / w - 5), 1);

    Ipl rgb(cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 3));
    // The size matches and just the channel count differs; this filter answers that with an
    // exception, not with a quiet return.
    EXPECT_THROW(MarlquinOpenCV::diffuseFilter2(src.get(), rgb.get(), 1), std::invalid_argument);
}

TEST(OpenCVEffects, TilingAndExposure) {
    Ipl tile = gray8(4, 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint8_t*>(tile->imageData + y * tile->widthStep)[x] = uint8_t(y * 4 + x);
    Ipl dst = gray8(3, 2, 99);  // smaller than the tile: its top-left part
    // The tile starts at the top left and repeats from there. Pixel (2, 1) is 1 * 4 + 2 = 6; in
    // the larger image (9, 5) wraps to (9 % 4, 5 % 4) = (1, 1), which is 5.
    MarlquinOpenCV::fillImage(dst.get(), tile.get());
    EXPECT_EQ(at(dst.get(), 2, 1), 6);
    Ipl big = gray8(10, 6, 99);
    MarlquinOpenCV::fillImage(big.get(), tile.get());
    EXPECT_EQ(at(big.get(), 9, 5), 1 * 4 + 1);

    // A mostly dark picture is lifted; its extremes stay.
    Ipl dark = gray8(20, 20, 20);
    // Offsets 0 and 1 are pixels (0, 0) and (1, 0). They put both ends of the range into a picture
    // that is otherwise 20.
    reinterpret_cast<uint8_t*>(dark->imageData)[0] = 0;
    reinterpret_cast<uint8_t*>(dark->imageData)[1] = 255;
    MarlquinOpenCV::autoExposure(dark.get(), 1.0, 1.0);
    EXPECT_GT(at(dark.get(), 5, 5), 20);
    EXPECT_EQ(at(dark.get(), 0, 0), 0);
    EXPECT_EQ(at(dark.get(), 1, 0), 255);
    // A mostly bright picture with a darken weight so strong that the curve exponent turns
    // negative: the table saturates instead of wrapping. Black takes the lift
    // trunc(0.2 × 255 × d / 127) = 51 (d ≈ 127.4), a middle grey would exceed 255 and stays 255.
    Ipl bright = gray8(20, 20, 240);
    reinterpret_cast<uint8_t*>(bright->imageData)[0] = 0;
    reinterpret_cast<uint8_t*>(bright->imageData)[1] = 120;
    MarlquinOpenCV::autoExposure(bright.get(), 1.0, 5.0, 0.2);
    EXPECT_EQ(at(bright.get(), 0, 0), 51);
    EXPECT_EQ(at(bright.get(), 1, 0), 255);
    EXPECT_EQ(at(bright.get(), 5, 5), 255);
}

TEST(OpenCVEffects, ContoursOfASquare) {
    Ipl im = gray8(20, 20, 0);
    // Both corners are included, so this is a 10 x 10 square. Its outline must come back as just
    // the 4 corner points, not as each border pixel.
    cvRectangle(im.get(), cvPoint(5, 5), cvPoint(14, 14), cvScalarAll(255), CV_FILLED);
    CvSeq* first = MarlquinOpenCV::find_connected_components(im.get(), 10, 1.0, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->total, 4);
    Ipl speck = gray8(20, 20, 0);
    cvRectangle(speck.get(), cvPoint(5, 5), cvPoint(6, 6), cvScalarAll(255), CV_FILLED);
    // A 2 x 2 square with a second argument of 100 instead of 10 leaves nothing to return, and the
    // answer is null rather than an empty sequence.
    EXPECT_EQ(MarlquinOpenCV::find_connected_components(speck.get(), 100, 1.0, false), nullptr);
}

// ---- simple comic and multiscale -----------------------------------------------------

TEST(SimpleComic, UniformIsWhiteAndLinesFollowTheBlackLevel) {
    Ipl uniform = gray8(64, 48, 128);
    MQOpenCVSimpleComic::LineSettings s;
    Ipl out(MQOpenCVSimpleComic::watercolorLineFromGray(uniform.get(), s));
    // The count shows just that no pixel is 0; the loop after it demands exactly 255. Its ASSERT
    // stops at the first wrong pixel.
    EXPECT_EQ(cvCountNonZero(out.get()), 64 * 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(at(out.get(), x, y), 255);

    // A dark bar on white gives black line pixels; black fraction 0 makes them white.
    Ipl bar = gray8(64, 48, 255);
    cvRectangle(bar.get(), cvPoint(20, 0), cvPoint(40, 47), cvScalarAll(0), CV_FILLED);
    s.applyBlackLevel = true;
    // The same settings object serves both rounds, with the black level switched on throughout, so
    // the change in the result comes from blackFraction alone.
    for (auto [fraction, expectBlack] : {std::pair{1.0, true}, std::pair{0.0, false}}) {
        s.blackFraction = fraction;
        Ipl lines(MQOpenCVSimpleComic::watercolorLineFromGray(bar.get(), s));
        const int black = 64 * 48 - cvCountNonZero(lines.get());
        EXPECT_EQ(black > 0, expectBlack) << fraction;
    }
    EXPECT_EQ(MQOpenCVSimpleComic::watercolorLineFromGray(nullptr, s), nullptr);
    // Done after the other line drawings because s stays unusable from here on; a base size of 0
    // is refused with null.
    s.baseSize = 0;
    EXPECT_EQ(MQOpenCVSimpleComic::watercolorLineFromGray(bar.get(), s), nullptr);

    const CGImageRef picture = MarlquinOpenCV::CGImageFromGrayIplImage(bar.get());
    // The width is halved from 64 to 32 and the height follows the aspect ratio: 48 * 32 / 64 =
    // 24.
    const CGImageRef comic = MQOpenCVSimpleComic::glimfrostComic01(picture, 32);
    ASSERT_NE(comic, nullptr);
    EXPECT_EQ(comic->width, 32u);
    EXPECT_EQ(comic->height, 24u);
}

TEST(Multiscale, PyramidLevelsAndFlatten) {
    Ipl im = gray8(100, 30, 50);
    auto pyramid = MQMultiscaleImageCV::multiscaleOctaveImageFromImage(im.get(), 8, 0);
    // Eight is asked for, but each level halves both sides with truncation, and the height runs
    // 30, 15, 7, 3, 1; one more step would reach 0. The check is fatal because the loop below
    // indexes the stack.
    ASSERT_EQ(pyramid->count(), 5u);
    const std::vector<std::pair<int, int>> sizes = {{100, 30}, {50, 15}, {25, 7}, {12, 3}, {6, 1}};
    for (size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(pyramid->imageStack()[i]->cvImage()->width, sizes[i].first);
        EXPECT_EQ(pyramid->imageStack()[i]->cvImage()->height, sizes[i].second);
    }
    // flatten() returns an image at the size of the first level, which the caller releases. A
    // uniform 50 must survive the shrinking and enlarging, up to the far corner.
    Ipl flat(pyramid->flatten());
    EXPECT_EQ(at(flat.get(), 99, 29), 50);

    auto single = MQMultiscaleImageCV::multiscaleOctaveImageFromImage(im.get(), 1, 0);
    Ipl copy(single->flatten());
    EXPECT_EQ(at(copy.get(), 3, 3), 50);

    auto twoChannel = MQImageCV::initWithIplImage(cvCreateImage(cvSize(2, 2), IPL_DEPTH_8U, 2));
    // A two-channel image has no MQImage form and gives null, while the one-channel level below
    // does get a copy.
    EXPECT_EQ(twoChannel->copyMQImage(), nullptr);
    EXPECT_NE(single->imageStack()[0]->copyMQImage(), nullptr);
}

TEST(Multiscale, NormalMapsAndVectorField) {
    // A horizontal ramp: positive x derivative, no y derivative.
    Ipl ramp = gray8(32, 16, 0);
    // The ramp rises by 8 per pixel and ends at 31 * 8 = 248, so it does not wrap and the slope
    // has the same sign across the whole row.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            reinterpret_cast<uint8_t*>(ramp->imageData + y * ramp->widthStep)[x] = uint8_t(x * 8);
    Ipl n16(MQMultiscaleImageCV::multiscaleNormalMap16SFromImage(ramp.get(), 1));
    ASSERT_NE(n16, nullptr);
    EXPECT_GT(at<int16_t>(n16.get(), 16, 8, 0), 0);
    EXPECT_EQ(at<int16_t>(n16.get(), 16, 8, 1), -64);  // not(0) = -1, times 64
    Ipl n8(MQMultiscaleImageCV::normalMap8UFromImage(ramp.get()));
    // In the 8-bit map the positive x slope must land above the middle value 127, and the third
    // channel is at its maximum.
    EXPECT_EQ(at(n8.get(), 16, 8, 2), 255);
    EXPECT_GT(at(n8.get(), 16, 8, 0), 127);

    Ipl zeros(cvCreateImage(cvSize(9, 9), IPL_DEPTH_16S, 3));
    // cvCreateImage does not clear the pixels, and the expected result needs a zero vector at each
    // position.
    cvSetZero(zeros.get());
    Ipl pattern = gray8(2, 2, 0);
    // With a spacing of 4 the marks fall on 0, 4 and 8 along each axis, so 9 of the 81 pixels are
    // 0 and the rest stay 255. The source image may be null when the vectors are passed in.
    Ipl field(MQMultiscaleImageCV::multiscaleVectorFieldMapFromImage(nullptr, zeros.get(), 4, 3.0f, pattern.get(), 1));
    ASSERT_NE(field, nullptr);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(at(field.get(), x, y), (x % 4 == 0 && y % 4 == 0) ? 0 : 255) << x << "," << y;
}

}  // namespace
