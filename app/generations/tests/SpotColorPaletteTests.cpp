// The two-colour spot palette: histogram, clustering and the two colour cubes, on
// synthetic frames and palettes.
#include "MQLineoSpotColorCV03.h"

#include <CoreGraphics/CGColor.h>
#include <CoreImage/CIContext.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace {

/// One pixel of an image rendered as 8-bit RGBA.
cv::Vec4b pixel(const CIImageRef& image, int x = 0, int y = 0) {
    std::vector<uint8_t> bytes(4);
    CIContext::context()->render(image, bytes.data(), 4, CGRectMake(x, y, 1, 1), kCIFormatRGBA8);
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

CIImageRef swatch(double r, double g, double b) {
    return CIImage::imageWithColor(CIColor(r, g, b, 1))->imageByCroppingToRect(CGRectMake(0, 0, 4, 4));
}

/// A BGRA frame of one colour (0-255 BGR).
cv::Mat frame(int w, int h, cv::Scalar bgr) { return cv::Mat(h, w, CV_8UC4, cv::Scalar(bgr[0], bgr[1], bgr[2], 255)); }

void palette(MQLineoSpotColorCV03& p, cv::Mat& f) {
    IplImage header = cvIplImage(f);
    EXPECT_EQ(p.processCVImage(&header), &header);
}

double hueOf(const UIColorRef& c) {
    CGFloat h = 0, s = 0, v = 0, a = 0;
    c->getHue(&h, &s, &v, &a);
    return h * 360;
}

void expectWhite(const cv::Vec4b& p, const char* what) {
    EXPECT_GE(p[0], 254) << what;
    EXPECT_GE(p[1], 254) << what;
    EXPECT_GE(p[2], 254) << what;
}

}  // namespace

// Before any palette, and after a grey or dark frame, both cubes turn every colour white.
TEST(SpotPalette, WithoutAPaletteBothCubesGiveWhite) {
    MQLineoSpotColorCV03 p;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "before any palette" : "after a grey frame");
        EXPECT_TRUE(p.spotColors().empty());
        for (const auto& c : {swatch(0.9, 0.1, 0.1), swatch(0.1, 0.7, 0.2), swatch(0.2, 0.2, 0.2)}) {
            expectWhite(pixel(p.spot2RGB(c)), "spot to channel");
            expectWhite(pixel(p.RGB2Spot(c)), "channel to spot");
        }
        cv::Mat grey = frame(64, 48, {128, 128, 128});
        palette(p, grey);
        EXPECT_TRUE(p.lastCandidates().empty());
    }
}

// A frame of one saturated colour: one surviving bin of weight 1, ten candidates, and k-means
// gives that bin's colour twice (hue at the bin's upper edge, 20° for a hue of 17°). Its colour maps to channel 0 and
// back to the palette colour; the same frame gives the same palette again.
TEST(SpotPalette, OneColourFrameGivesThatColourTwice) {
    MQLineoSpotColorCV03 p;
    cv::Mat red = frame(80, 60, {20, 70, 200});  // BGR: a strong orange-red, hue 17°
    palette(p, red);
    ASSERT_EQ(p.lastCandidates().size(), 10u);
    ASSERT_EQ(p.spotColors().size(), 2u);
    for (const auto& c : p.spotColors()) {
        const double h = hueOf(c);
        EXPECT_NEAR(h, 20, 0.5);
    }
    const cv::Vec4b channels = pixel(p.spot2RGB(swatch(200 / 255.0, 70 / 255.0, 20 / 255.0)));
    EXPECT_LE(channels[0], 1) << "near colour 0";
    EXPECT_LE(channels[1], 1) << "near colour 1 as well";
    EXPECT_GE(channels[2], 254) << "no third colour";
    const cv::Vec4b back = pixel(p.RGB2Spot(swatch(1, 0, 0)));
    const CGColorRGBA c0 = CGColorGetRGBA(p.spotColors()[0]->CGColor());
    EXPECT_NEAR(back[0], c0.r * 255, 2);
    EXPECT_NEAR(back[1], c0.g * 255, 2);
    EXPECT_NEAR(back[2], c0.b * 255, 2);
    // A grey stays white whatever the palette.
    expectWhite(pixel(p.spot2RGB(swatch(0.5, 0.5, 0.5))), "grey");

    const auto first = p.spotColors();
    palette(p, red);
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(CGColorGetRGBA(first[i]->CGColor()).r, CGColorGetRGBA(p.spotColors()[i]->CGColor()).r);
}

// The frame-sized scratch image follows every change of size, height alone included.
TEST(SpotPalette, ScratchImageFollowsEveryFrameSize) {
    MQLineoSpotColorCV03 p;
    cv::Mat a = frame(64, 48, {20, 200, 30}), b = frame(64, 96, {20, 200, 30}), c = frame(100, 96, {20, 200, 30});
    palette(p, a);
    palette(p, b);  // same width, taller: must not write past the first image
    palette(p, c);
    palette(p, c);
    EXPECT_EQ(p.scratchImagesMade(), 3);
    EXPECT_EQ(p.spotColors().size(), 2u);
}

// Synthetic palettes: hues are near across 0°/360°, a palette of one colour leaves channels
// 1 and 2 at 1 and green and blue white, and up to two colours are taken as they are.
TEST(SpotPalette, SyntheticPalettesAndWrappedHues) {
    MQLineoSpotColorCV03 p;
    p.kMeansClusterHistogram({UIColor::colorWithHue(358.0 / 360, 1, 1, 1)});
    ASSERT_EQ(p.spotColors().size(), 1u);
    p.mapSpotColorsToRGBChannels();
    p.mapRGBColorsToSpotColors();
    // Entry (15, 0, 1): hue 356°; entry (15, 1, 0): hue 4°. Both near 358°; (15, 4, 0) at 16° is not.
    auto entry = [&](int r, int g, int b) { return &p.spot2RGBColorCubeData()[size_t(r + 16 * g + 256 * b) * 4]; };
    EXPECT_EQ(entry(15, 0, 1)[0], 0.0f);
    EXPECT_EQ(entry(15, 1, 0)[0], 0.0f);
    EXPECT_EQ(entry(15, 4, 0)[0], 1.0f);
    EXPECT_EQ(entry(8, 8, 8)[0], 1.0f) << "grey";
    for (int i = 0; i < 16 * 16 * 16; ++i) {
        ASSERT_EQ(p.spot2RGBColorCubeData()[size_t(i) * 4 + 1], 1.0f);
        ASSERT_EQ(p.spot2RGBColorCubeData()[size_t(i) * 4 + 2], 1.0f);
        ASSERT_EQ(p.spot2RGBColorCubeData()[size_t(i) * 4 + 3], 1.0f);
    }
    expectWhite(pixel(p.RGB2Spot(swatch(0, 1, 0))), "pure green without a second colour");
    expectWhite(pixel(p.RGB2Spot(swatch(0, 0, 1))), "pure blue without a third colour");
    expectWhite(pixel(p.RGB2Spot(swatch(1, 1, 0))), "a secondary colour");

    const auto blue = UIColor::colorWithRed(0, 0, 1, 1), green = UIColor::colorWithRed(0, 1, 0, 1);
    p.kMeansClusterHistogram({blue, green});
    ASSERT_EQ(p.spotColors().size(), 2u);
    EXPECT_EQ(p.spotColors()[0], blue);
    EXPECT_EQ(p.spotColors()[1], green);
}

// An image made through a cube keeps its colours when the palette changes afterwards.
TEST(SpotPalette, AnImageHandedOutKeepsItsColoursUnderANewPalette) {
    MQLineoSpotColorCV03 p;
    cv::Mat red = frame(64, 48, {20, 70, 200}), green = frame(64, 48, {30, 200, 20});
    palette(p, red);
    const CIImageRef redSwatch = swatch(200 / 255.0, 70 / 255.0, 20 / 255.0);
    const CIImageRef channels = p.spot2RGB(redSwatch), spots = p.RGB2Spot(swatch(1, 0, 0));
    const cv::Vec4b before = pixel(channels), spotBefore = pixel(spots);
    palette(p, green);
    EXPECT_EQ(pixel(channels), before);
    EXPECT_EQ(pixel(spots), spotBefore);
    EXPECT_NE(pixel(p.spot2RGB(redSwatch)), before) << "the new palette no longer holds red";
}
