// The tone (blob) modes on a tiny fixture: every mode gives a finite picture,
// and each family keeps its character (pure black and white, a few levels,
// colour only where a colour map applies).
#include "MQVideoLineoFilter029.h"

#include <CoreImage/CIContext.h>
#include <Foundation/NSBundle.h>
#include <Foundation/ProcessClock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>
#include <vector>

namespace {

// 48 × 32: a dark disc, a red block and a light gradient ground.
CIImageRef fixture() {
    const int w = 48, h = 32;
    std::vector<uint8_t> px(size_t(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[size_t(y * w + x) * 4];
            const double dx = x - 14, dy = y - 16;
            uint8_t r = uint8_t(170 + 2 * x), g = r, b = r;
            if (dx * dx + dy * dy < 64)
                r = g = b = 30;
            else if (x > 30 && y > 8 && y < 24)
                r = 200, g = 40, b = 40;
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
    return CIImage::imageWithBitmapData(px, size_t(w) * 4, {double(w), double(h)}, kCIFormatRGBA8);
}

std::vector<float> pixels(const CIImageRef& image) {
    const CGRect e = image->extent();
    std::vector<float> out(size_t(e.size.width * e.size.height * 4));
    CIContext::context()->render(image, out.data(), ptrdiff_t(e.size.width * 16), e, kCIFormatRGBAf);
    return out;
}

MQLineoSettingsV3Ref toneStyle(int32_t mode) {
    auto s = MQLineoSettingsV3::make();
    s->setFilterName(std::to_string(mode));
    s->setFilterBaseResolution(32);
    s->setHighFreqBlurRadiusLower(0.5);
    s->setHighFreqBlurRadiusUpper(1.5);
    s->setHighFreqUnsharpMaskStrength(8);
    s->setLowFreqBlurRadiusLower(2);
    s->setLowFreqBlurRadiusUpper(12);
    s->setLowFreqUnsharpMaskStrength(1.5);
    s->setLowFreqUnsharpMaskGain(1);
    s->setWeightedResultThreshold(0.45);
    s->setBlobThresholdModeAlpha(0.2);
    s->setBlobThresholdModeBeta(0.8);
    s->setBlobThresholdModeGamma(0.5);
    s->setBlobThresholdModeDelta(3);
    s->setBlobThresholdModeEpsilon(1);
    s->setNoiseReductionEnabled(false);
    s->setCompositionUseFrame(false);
    s->setColorPaper(UIColor::colorWithWhite(1, 1));
    s->setColorBlobsA(UIColor::colorWithRed(0.2, 0.2, 0.2, 1));
    s->setBlobThresholdMode(mode);
    return s;
}

class LineoFilterBlobModes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR)); }
    void SetUp() override {
        ProcessClock::useManualClock();
        filter = MQVideoLineoFilter029::makeForSize({48, 32});
        filter->setIgnoreTransitions(true);
    }
    void TearDown() override { ProcessClock::useSystemClock(); }
    std::vector<float> render(const MQLineoSettingsV3Ref& style) {
        filter->setFilterSettings({style});
        filter->setCurrentFilterIndex(0);
        auto out = filter->processCIImage(fixture());
        EXPECT_NE(out, nullptr);
        return out ? pixels(out) : std::vector<float>{};
    }
    std::shared_ptr<MQVideoLineoFilter029> filter;
};

TEST_F(LineoFilterBlobModes, EveryModeGivesAFinitePicture) {
    for (int32_t mode = 0; mode <= 68; ++mode) {
        SCOPED_TRACE(mode);
        const auto px = render(toneStyle(mode));
        ASSERT_EQ(px.size(), size_t(48 * 32 * 4));
        for (float v : px) ASSERT_TRUE(std::isfinite(v));
    }
}

// Black-and-white modes draw ink and paper; their step is a short grey ramp (the style's ramp
// width), which only the disc's soft edge crosses, and with no ramp there are no greys at all.
TEST_F(LineoFilterBlobModes, BlackAndWhiteModesArePureInk) {
    // Mode 68 is not a colour mode and takes the default threshold row, like mode 0.
    for (int32_t mode : {0, 3, 68})
        for (double ramp : {0.0, 0.6}) {
            SCOPED_TRACE(testing::Message() << mode << " ramp " << ramp);
            auto style = toneStyle(mode);
            style->setBlobThresholdModeRampWidth(ramp);
            const auto px = render(style);
            size_t dark = 0, greys = 0;
            for (size_t i = 0; i < px.size(); i += 4) {
                const bool black = px[i] < 0.02 && px[i + 1] < 0.02 && px[i + 2] < 0.02;
                const bool white = px[i] > 0.98 && px[i + 1] > 0.98 && px[i + 2] > 0.98;
                const bool grey = std::fabs(px[i] - px[i + 1]) < 1e-3 && std::fabs(px[i] - px[i + 2]) < 1e-3;
                ASSERT_TRUE(black || white || (ramp > 0 && grey)) << i / 4;
                dark += black;
                greys += !black && !white;
            }
            EXPECT_GT(dark, 20u);  // the disc is filled
            EXPECT_LT(dark, px.size() / 4 / 2);
            EXPECT_LT(greys, px.size() / 4 / 8);
        }
}

// Levels draw a few greys: the steps between them (a two-tone layer's one step too) are short
// ramps, and a few greys still hold most of the frame; with no ramp two tones are exactly two.
TEST_F(LineoFilterBlobModes, LevelsGiveAFewGreys) {
    for (const auto& [levels, ramp] : {std::pair{2.0, 0.0}, {2.0, 0.6}, {3.0, 0.6}}) {
        SCOPED_TRACE(testing::Message() << levels << " ramp " << ramp);
        auto style = toneStyle(kMQLineoBlobThresholdModeLevels);
        style->setHighFreqUnsharpMaskStrength(0);  // tones only
        style->setBlobThresholdModeDelta(levels);
        style->setBlobThresholdModeRampWidth(ramp);
        const auto px = render(style);
        std::map<int, int> greys;
        for (size_t i = 0; i < px.size(); i += 4) {
            EXPECT_NEAR(px[i], px[i + 2], 1e-3);  // grey
            ++greys[int(std::lround(px[i] * 50))];
        }
        std::vector<int> counts;
        for (const auto& [grey, n] : greys) counts.push_back(n);
        std::sort(counts.rbegin(), counts.rend());
        EXPECT_GE(counts.size(), 2u);
        if (ramp == 0) {
            EXPECT_LE(counts.size(), 5u);
        }
        const size_t few = std::min<size_t>(counts.size(), 5);
        const double heldByFew = std::accumulate(counts.begin(), counts.begin() + ptrdiff_t(few), 0.0);
        EXPECT_GT(heldByFew / double(px.size() / 4), 0.8);
    }
}

TEST_F(LineoFilterBlobModes, ColourOnlyWhereAColourMapApplies) {
    auto chroma = [](const std::vector<float>& px) {
        double c = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            c += std::max({px[i], px[i + 1], px[i + 2]}) - std::min({px[i], px[i + 1], px[i + 2]});
        return c / double(px.size() / 4);
    };
    EXPECT_LT(chroma(render(toneStyle(0))), 1e-3);
    const double colour = chroma(render(toneStyle(kMQLineoBlobThresholdModeColorRGB)));
    EXPECT_GT(colour, 0.02);
    EXPECT_EQ(filter->colorizeColorMapName(), "Textures/RGB-Map-S0.5.png");
    ASSERT_NE(filter->colorize(), nullptr);

    // A grey style keeps the cube; the same map again does not rebuild it.
    const auto cube = filter->colorize();
    render(toneStyle(0));
    EXPECT_EQ(filter->colorize(), cube);
    render(toneStyle(kMQLineoBlobThresholdModeColorRGB));
    EXPECT_EQ(filter->colorize(), cube);
}

TEST_F(LineoFilterBlobModes, FlatModeWithoutAColourMapStillRenders) {
    auto style = toneStyle(11);
    style->setPostBlobsColorizeMapName("Textures/no-such-map.png");
    const auto px = render(style);
    EXPECT_NE(filter->colorize(), nullptr);  // the mode's own map stands in for the missing one
    double sum = 0;
    for (float v : px) sum += v;
    EXPECT_GT(sum / double(px.size()), 0.1);
}

}  // namespace
