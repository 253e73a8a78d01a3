// The line-drawing filter's frame flow, kernels, line sizes, composition,
// controls and transitions, on small synthetic frames.
#include "MQBundleResource.h"
#include "MQCIKernels.h"
#include "MQLineoGlobals.h"
#include "MQLineoImageSteps.h"
#include "MQLineoStages.h"
#include "MQLineoTexturePlacement.h"
#include "MQVideoLineoFilter029.h"
#include "app/rendering/tests/LineoFilterStyleSet.h"
#include "app/rendering/tests/LineoTestFrames.h"

#include <CoreImage/CIContext.h>
#include <Foundation/NSBundle.h>
#include <Foundation/ProcessClock.h>
#include "MarlquinCommonLibrary/iOS/General/MarlquinDeviceAndSystem.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace {
using lineotest::inkStyle;
using lineotest::picture;
using lineotest::renderFloats;
using lineotest::solid;

// A w × h picture of scattered premultiplied colours (seeded); opaque, or with every third
// pixel translucent.
CIImageRef scattered(int w, int h, uint32_t seed, bool translucent) {
    std::vector<uint8_t> px(size_t(w * h * 4));
    for (size_t i = 0; i < px.size(); ++i) {
        const uint8_t v = uint8_t(((i + seed) * 2654435761u) >> 24);
        px[i] = i % 4 == 3 ? (translucent && (i / 4) % 3 == 0 ? uint8_t(v | 64) : 255) : v;
    }
    for (size_t i = 0; i < px.size(); i += 4)
        for (int c = 0; c < 3; ++c) px[i + size_t(c)] = std::min(px[i + size_t(c)], px[i + 3]);
    return CIImage::imageWithBitmapData(px, size_t(w) * 4, {double(w), double(h)}, kCIFormatRGBA8);
}

std::shared_ptr<MQVideoLineoFilter029> exportFilter(CGSize size) {
    auto f = MQVideoLineoFilter029::makeForSize(size);
    f->setIgnoreTransitions(true);
    return f;
}

class LineoFilterFlow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR)); }
    void SetUp() override { ProcessClock::useManualClock(); }
    void TearDown() override {
        ProcessClock::useSystemClock();
        MarlquinDeviceProfile::setCurrent(MarlquinDeviceProfile{});
    }
};

TEST_F(LineoFilterFlow, FramesPassUnchangedWithoutAStyle) {
    auto f = exportFilter({64, 48});
    auto in = picture(64, 48);
    EXPECT_EQ(f->processCIImage(in), in);
    EXPECT_EQ(f->currentLineoSettings(), nullptr);

    f->setFilterSettings({inkStyle("A"), inkStyle("B"), inkStyle("C")});
    f->setCurrentFilterIndex(2);
    EXPECT_NE(f->processCIImage(in), in);
    f->setFilterSettings({inkStyle("A")});  // a shorter list: index 2 is past its end
    EXPECT_EQ(f->processCIImage(in), in);
    f->incrementFilter();
    EXPECT_EQ(f->currentFilterIndex(), 0);
    EXPECT_NE(f->processCIImage(in), in);
}

TEST_F(LineoFilterFlow, RawModeReturnsTheCameraImageAndKeepsTheExportImage) {
    auto f = exportFilter({64, 48});
    auto in = picture(64, 48);
    f->setFilterSettings({inkStyle("INK"), inkStyle("RAW", kMQLineoBlobThresholdModeRAW)});
    auto drawn = f->processCIImage(in);
    ASSERT_NE(drawn, nullptr);
    f->useFilterName("RAW");
    EXPECT_EQ(f->processCIImage(in), in);
    EXPECT_EQ(f->preferedImageForExport(), drawn);
}

TEST_F(LineoFilterFlow, LiveScaleTruncatesToWholePixels) {
    MarlquinDeviceProfile::setModelIdentifier("iPhone8,1");
    ASSERT_DOUBLE_EQ(MQLineoGlobals::LivePreviewScale(), 2.0 / 3.0);
    auto f = MQVideoLineoFilter029::makeForSize({900, 720});
    f->setFilterSettings({inkStyle("RAW", kMQLineoBlobThresholdModeRAW)});
    for (CGSize s : {CGSize{900, 720}, CGSize{901, 721}}) {
        const CGRect e = f->processCIImage(solid(1, 1, 1, s.width, s.height))->extent();
        EXPECT_NEAR(e.size.width, 600, 1e-9);
        EXPECT_NEAR(e.size.height, 480, 1e-9);
    }
}

TEST_F(LineoFilterFlow, InlineKernels) {
    auto px = [](const CIImageRef& i) { return renderFloats(i); };
    struct Case {
        double in;
        double lo, hi, v;
        double out;
    };
    for (Case c :
         {Case{0.3, 0, 1, 0.5, 0.5}, Case{0, 0, 1, 0.5, 0}, Case{1, 0, 1, 0.5, 1}, Case{0.2, 0.2, 1, 0.5, 0.2}})
        EXPECT_NEAR(px(MQLineoKernels::maskInRange(solid(c.in, c.in, c.in, 1, 1), c.lo, c.hi, c.v))[0], c.out, 1e-6)
            << c.in;

    auto at = px(MQLineoKernels::thresholdImageDkAndTransparent(solid(0.4, 0.4, 0.4, 1, 1), 0.4, 0.5));
    EXPECT_NEAR(at[0], 0.5, 1e-6);
    EXPECT_NEAR(at[3], 1, 1e-6);
    EXPECT_NEAR(px(MQLineoKernels::thresholdImageDkAndTransparent(solid(0.41, 0.41, 0.41, 1, 1), 0.4, 0.5))[3], 0,
                1e-6);
    // A threshold of 0 gives finite pixels: black stays black, the rest turns transparent.
    auto zero = px(MQLineoKernels::thresholdImageDkAndTransparent(solid(0, 0, 0, 1, 1), 0, 0.5));
    EXPECT_TRUE(std::isfinite(zero[0]));
    EXPECT_NEAR(zero[0], 0, 1e-6);
    EXPECT_NEAR(px(MQLineoKernels::thresholdImageDk(solid(0, 0, 0, 1, 1), 0, 0.5))[0], 0, 1e-6);

    auto blobs = solid(0.6, 0.4, 0.2, 1, 1);
    EXPECT_NEAR(px(MQLineoKernels::mergeMultichannelLines(solid(0.5, 0.5, 0.5, 1, 1), blobs))[0], 0.6, 1e-6);
    EXPECT_NEAR(px(MQLineoKernels::mergeMultichannelLines(solid(0, 0, 0, 1, 1), blobs))[0], -0.4, 1e-6);
    EXPECT_NEAR(px(MQLineoKernels::mergeMultichannelLines(solid(1, 1, 1, 1, 1), blobs))[2], 1, 1e-6);

    auto lines = solid(0.5, 0.5, 0.5, 1, 1);
    struct MaskCase {
        double mask, out;
    };
    for (MaskCase c : {MaskCase{0, 0.3}, MaskCase{1, 1}, MaskCase{0.5, 0.6}, MaskCase{0.25, 0.15}})
        EXPECT_NEAR(px(MQLineoKernels::mergeMultichannelLines(lines, blobs, solid(c.mask, c.mask, c.mask, 1, 1)))[0],
                    c.out, 1e-6)
            << c.mask;
}

TEST_F(LineoFilterFlow, LuminanceSharpeningMatchesTheStockFilter) {
    // A coloured, uneven picture of an awkward size, edges included: the luminance blurred
    // alone gives what blurring the colours and taking their luminance gives.
    const CIImageRef image = scattered(37, 23, 7, false);
    for (double sharpness : {0.2, 1.0}) {
        const auto want =
            renderFloats(image->imageByApplyingFilter("CISharpenLuminance", {{"inputSharpness", sharpness}}));
        const auto got = renderFloats(MQLineoKernels::sharpenLuminance(image, sharpness));
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-5) << sharpness << " at " << i;
    }
}

TEST_F(LineoFilterFlow, ColouredLinesMergeInOnePassAsInThree) {
    // Uneven lines (some translucent), tones and mask around the middle value, and line
    // colours opaque and translucent: the one-pass merge against copy, screen and merge.
    const int w = 29, h = 17;
    const CIImageRef lines = scattered(w, h, 1, true), tones = scattered(w, h, 2, false),
                     mask = scattered(w, h, 3, false);
    for (const CIColor& colour : {CIColor(0.1, 0.1, 0.1, 1), CIColor(0.3, 0.2, 0.1, 0.6)}) {
        const CIImageRef Kc = CIImage::imageWithColor(colour)->imageByCroppingToRect(lines->extent());
        const CIImageRef Lc = MQLineoKernels::copyImageRtoGB(lines);
        const CIImageRef screened =
            Lc->imageByApplyingFilter("CIScreenBlendMode", {{"inputImage", Kc}, {"inputBackgroundImage", Lc}});
        const auto want = renderFloats(MQLineoKernels::mergeMultichannelLines(screened, tones, mask));
        const auto got = renderFloats(MQLineoKernels::mergeColouredLines(lines, tones, mask, colour));
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-6) << colour.alpha() << " at " << i;
    }
}

TEST_F(LineoFilterFlow, ColouredLinesOnPaperInOnePassAsTheMergeThenTheBlend) {
    // The merge laid on the paper colour in one pass against the merge and the stock blend
    // after it, bit for bit: every paper mode, paper colours opaque, translucent and at the
    // overlay's middle, over translucent lines and tones.
    const int w = 29, h = 17;
    const CIImageRef lines = scattered(w, h, 4, true), tones = scattered(w, h, 5, true),
                     mask = scattered(w, h, 6, false);
    const CIColor lineColour(0.3, 0.2, 0.1, 0.6);
    const std::pair<MQLineoPaperCompositeMode, const char*> blends[] = {
        {kMQLineoPaperCompositeModeMultiply, "CIMultiplyBlendMode"},
        {kMQLineoPaperCompositeModeScreen, "CIScreenBlendMode"},
        {kMQLineoPaperCompositeModeOverlay, "CIOverlayBlendMode"}};
    for (const auto& [mode, blendName] : blends)
        for (const CIColor& paper :
             {CIColor(0.95, 0.9, 0.8, 1), CIColor(0.25, 0.5, 0.3, 0.5), CIColor(0.5, 0.5, 0.5, 1)}) {
            SCOPED_TRACE(std::string(blendName) + " alpha " + std::to_string(paper.alpha()));
            const CIImageRef merged = MQLineoKernels::mergeColouredLines(lines, tones, mask, lineColour);
            const CIImageRef P = CIImage::imageWithColor(paper)->imageByCroppingToRect(merged->extent());
            const auto want = renderFloats(merged->imageByApplyingFilter(blendName, {{"inputBackgroundImage", P}}));
            const auto got =
                renderFloats(MQLineoKernels::mergeColouredLinesOnPaper(lines, tones, mask, lineColour, paper, mode));
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << " at " << i;
        }
}

TEST_F(LineoFilterFlow, ColouredLinesOnTexturedPaperInOnePassAsTheMergeTheTextureAndTheBlend) {
    // The merge, the texture laid over it and the paper colour under it in one pass against the
    // three passes, bit for bit: every paper mode, over translucent lines, tones and texture,
    // and the texture at the overlay's middle value.
    const int w = 29, h = 17;
    const CIImageRef lines = scattered(w, h, 7, true), tones = scattered(w, h, 8, true),
                     mask = scattered(w, h, 9, false);
    const CIColor lineColour(0.3, 0.2, 0.1, 0.6);
    const std::pair<MQLineoPaperCompositeMode, const char*> blends[] = {
        {kMQLineoPaperCompositeModeMultiply, "CIMultiplyBlendMode"},
        {kMQLineoPaperCompositeModeScreen, "CIScreenBlendMode"},
        {kMQLineoPaperCompositeModeOverlay, "CIOverlayBlendMode"}};
    const CIImageRef middle =
        CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5, 1))->imageByCroppingToRect(lines->extent());
    for (const CIImageRef& texture : {scattered(w, h, 10, true), middle})
        for (const auto& [mode, blendName] : blends)
            for (const CIColor& paper : {CIColor(0.95, 0.9, 0.8, 1), CIColor(0.25, 0.5, 0.3, 0.5)}) {
                SCOPED_TRACE(std::string(blendName) + " alpha " + std::to_string(paper.alpha()));
                const CIImageRef merged = MQLineoKernels::mergeColouredLines(lines, tones, mask, lineColour);
                const CIImageRef textured =
                    texture->imageByApplyingFilter("CIOverlayBlendMode", {{"inputBackgroundImage", merged}});
                const CIImageRef P = CIImage::imageWithColor(paper)->imageByCroppingToRect(merged->extent());
                const auto want =
                    renderFloats(textured->imageByApplyingFilter(blendName, {{"inputBackgroundImage", P}}));
                const auto got = renderFloats(MQLineoKernels::mergeColouredLinesOnTexturedPaper(
                    lines, tones, mask, texture, lineColour, paper, mode));
                ASSERT_EQ(got.size(), want.size());
                for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << " at " << i;
            }
}

TEST_F(LineoFilterFlow, MergeOverBandedTonesAsOverTheirLayer) {
    // The merge computing banded tones (all three levels, translucent pixels) in its own pass
    // against the merge over the layer made first, bit for bit: plain, on the paper colour and
    // on textured paper; and a value image short of the lines, which does not cover them (the
    // schedule keeps the layer there: it is transparent past its value).
    const int w = 29, h = 17;
    const CIImageRef lines = scattered(w, h, 11, true), colour = scattered(w, h, 13, true),
                     texture = scattered(w, h, 14, true);
    const MQLineoSettingsV3 st;
    const CGRect frame = lines->extent();
    for (const CIImageRef& value :
         {scattered(w, h, 12, true), scattered(w, h, 12, true)->imageByCroppingToRect(CGRectMake(0, 0, w - 3, h))}) {
        SCOPED_TRACE(value->extent().size.width);
        const bool covering = value->extent().size.width == w;
        EXPECT_EQ(MQLineoStages::covers(value, lines), covering);
        if (!covering) continue;
        // Without a soft step the layer is the two thresholds' three levels merged in.
        EXPECT_EQ(renderFloats(MQLineoKernels::bandedTones({value, colour, 0.9, 1.8})),
                  renderFloats(MQLineoKernels::mergeMultichannelLines(
                      app::MQCIKernels::thresholdValueImage(value, 0.9, 1.8), colour)));
        // A hard step, a soft one, and a soft one up to a light tint (the light level part way to
        // white), read on the value or on a picture of its own.
        const CIImageRef lit = scattered(w, h, 15, false);
        for (const auto& [soft, light, tintOn] :
             {std::tuple{0.0, 1.0, CIImageRef()}, std::tuple{0.3, 1.0, CIImageRef()},
              std::tuple{0.3, 0.75, CIImageRef()}, std::tuple{0.3, 0.75, lit}}) {
            SCOPED_TRACE(testing::Message() << soft << " " << light << " " << (tintOn != nullptr));
            const MQLineoToneParts parts{MQLineoBandedTones{value, colour, 0.9, 1.8, soft, light, tintOn}};
            const CIImageRef Y = MQLineoKernels::bandedTones(*parts.bands);
            for (bool onPaper : {false, true}) {
                MQLineoMergePasses layerFirst;
                layerFirst.onePass = true;
                layerFirst.onPaper = onPaper;
                layerFirst.paperInPass = true;
                MQLineoMergePasses inPass = layerFirst;
                inPass.toneParts = parts;
                EXPECT_EQ(renderFloats(MQLineoStages::merge(lines, lines, Y, std::nullopt, st, inPass)),
                          renderFloats(MQLineoStages::merge(lines, lines, Y, std::nullopt, st, layerFirst)))
                    << onPaper;
                if (onPaper) {
                    EXPECT_EQ(renderFloats(MQLineoStages::mergeOnTexturedPaper(lines, lines, Y, std::nullopt, st,
                                                                               texture, frame, inPass)),
                              renderFloats(MQLineoStages::mergeOnTexturedPaper(lines, lines, Y, std::nullopt, st,
                                                                               texture, frame, layerFirst)));
                }
            }
        }
    }
}

TEST_F(LineoFilterFlow, BandedTonesUpToALightTintReadHowPaleAnAreaIs) {
    // With a light share below 1 the light level is the colour that share of the way to white,
    // reached where the value is pale (all its channels light): a pale grey is tinted, a lit
    // saturated orange keeps the colour, a dark value stays black (the colour a full level down, as
    // with white) where the picture's own colour is near-black, and keeps the colour where it is
    // mid-dark (luminance 0.2 and up; three quarters of the way down at 0.1). With white as the light
    // level (the share 1) the orange, its channels' sum above the step, turns white too.
    const CGRect px = CGRectMake(0, 0, 1, 1);
    auto constant = [&](float r, float g, float b) {
        return CIImage::imageWithColor(CIColor(r, g, b, 1))->imageByCroppingToRect(px);
    };
    const CIImageRef colour = constant(0.5f, 0.4f, 0.3f);
    struct Case {
        const char* name;
        CIImageRef value;
        double light;
        std::vector<float> want;
        CIImageRef own = nullptr;  // the picture's own colour (the value when none)
    };
    const CIImageRef dark = constant(0.1f, 0.1f, 0.1f);
    const float ink = 1 - 0.259259f;  // 1 − smoothstep(0.05, 0.2, 0.1)
    const Case cases[] = {
        {"pale grey", constant(0.8f, 0.8f, 0.8f), 0.75, {0.875f, 0.85f, 0.825f, 1}},
        {"lit orange", constant(1.0f, 0.6f, 0.1f), 0.75, {0.5f, 0.4f, 0.3f, 1}},
        {"dark, near-black", dark, 0.75, {-0.5f, -0.6f, -0.7f, 1}, constant(0.04f, 0.04f, 0.04f)},  // black
        {"dark, mid-dark", dark, 0.75, {0.5f, 0.4f, 0.3f, 1}, constant(0.3f, 0.25f, 0.2f)},         // the colour
        {"dark", dark, 0.75, {0.5f - ink, 0.4f - ink, 0.3f - ink, 1}},
        {"pale grey, white", constant(0.8f, 0.8f, 0.8f), 1, {1, 1, 1, 1}},
        {"lit orange, white", constant(1.0f, 0.6f, 0.1f), 1, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = renderFloats(MQLineoKernels::bandedTones({c.value, colour, 0.9, 1.5, 0.3, c.light, c.own}));
        ASSERT_EQ(got.size(), 4u);
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-5) << i;
    }
}

TEST_F(LineoFilterFlow, LevelsInOnePassAsInFiveSteps) {
    // Values on both sides of the threshold (0 included), level counts below and above 1,
    // and ground and spot colours opaque and translucent.
    const int w = 23, h = 11;
    const CIImageRef X = scattered(w, h, 0, false);
    auto constant = [&](const CIColor& c) { return CIImage::imageWithColor(c)->imageByCroppingToRect(X->extent()); };
    struct Case {
        double t, levels, scale, shift;
        CIColor ground, spot;
    };
    for (const Case& c : {Case{0.7, 5, 1.5, 0, CIColor(1, 1, 1, 1), CIColor(0, 0, 0, 1)},
                          Case{0.35, 0.5, 0.8, 0.1, CIColor(0.9, 0.8, 0.6, 1), CIColor(0.2, 0.1, 0.3, 1)},
                          Case{0, 3, 1, 0.25, CIColor(0.5, 0.4, 0.3, 0.7), CIColor(0.1, 0.2, 0.1, 0.5)}}) {
        CIImageRef P = MQLineoKernels::thresholdImageDkAndTransparent(X, c.t, 0.5);
        P = app::MQCIKernels::scaleRange(app::MQCIKernels::quantizeValueImage(P, c.levels), c.scale, c.shift);
        const CIImageRef Q =
            P->imageByApplyingFilter("CISourceAtopCompositing", {{"inputBackgroundImage", constant(c.ground)}});
        const auto want =
            renderFloats(constant(c.spot)->imageByApplyingFilter("CIScreenBlendMode", {{"inputBackgroundImage", Q}}));
        const auto got =
            renderFloats(MQLineoKernels::levelsOverGround(X, c.t, c.levels, c.scale, c.shift, 0, c.ground, c.spot));
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-6) << c.t << " at " << i;
    }
}

TEST_F(LineoFilterFlow, SoftLevelsRampBetweenTheLevelsAndKeepThemBetweenTheSteps) {
    // A ramp under a threshold of 0.7 in five levels: softened, each step (and the edge of the
    // ground) rises over a short stretch, never by more than a small part of a level between
    // neighbours, always upwards towards the ground; midway between two steps the tone is the
    // hard level's own.
    const int w = 1000;
    const CIImageRef X = lineotest::frameOf(w, 1, [](int x, int) {
        const float v = float(x) / float(w - 1);
        return lineotest::RGB{v, v, v};
    });
    const CIColor white(1, 1, 1, 1), black(0, 0, 0, 1);
    const auto hard = renderFloats(MQLineoKernels::levelsOverGround(X, 0.7, 5, 1.5, 0, 0, white, black));
    const auto soft = renderFloats(MQLineoKernels::levelsOverGround(X, 0.7, 5, 1.5, 0, 0.6, white, black));
    ASSERT_EQ(soft.size(), size_t(4 * w));
    double hardJump = 0, softJump = 0;
    for (int x = 1; x < w; ++x) {
        hardJump = std::max(hardJump, double(hard[4 * x] - hard[4 * x - 4]));
        softJump = std::max(softJump, double(soft[4 * x] - soft[4 * x - 4]));
        ASSERT_GE(soft[4 * x], soft[4 * x - 4] - 1e-6) << x;
    }
    EXPECT_GT(hardJump, 0.25);
    EXPECT_LT(softJump, 0.02);
    // Midway between steps: levels 0 and 0.2 of the darkened value (0.5 at the threshold) lie
    // below 0.19 and between 0.37 and 0.47; the ground past 0.79.
    for (double v : {0.07, 0.42, 0.95}) {
        const int x = int(v * (w - 1));
        EXPECT_NEAR(soft[4 * x], hard[4 * x], 1e-6) << v;
    }
}

TEST_F(LineoFilterFlow, ASoftenedColourMapKeepsItsTonesAndRampsBetweenThem) {
    // A grey ramp through a map that posterises greys into five flat tones: as the map gives it,
    // each tone rises to the next (about a fifth of the range) within one cell of its cube, 1/31
    // of the ramp; with the steps softened by a cell each way they rise over three, the steepest
    // rise between neighbours well under half the map's own, and midway along a tone the colour
    // is the map's own.
    const int w = 1000;
    const CIImageRef ramp = lineotest::frameOf(w, 1, [](int x, int) {
        const float v = float(x) / float(w - 1);
        return lineotest::RGB{v, v, v};
    });
    const auto hard = lineo_steps::colorCubeFromBundle("Textures/Color-+-Gray-v09.png");
    const auto soft = lineo_steps::colorCubeFromBundle("Textures/Color-+-Gray-v09.png", 1);
    ASSERT_NE(hard, nullptr);
    ASSERT_NE(soft, nullptr);
    const auto a = renderFloats(lineo_steps::through(hard, ramp)), b = renderFloats(lineo_steps::through(soft, ramp));
    ASSERT_EQ(a.size(), size_t(4 * w));
    double hardJump = 0, softJump = 0;
    for (int x = 1; x < w; ++x) {
        hardJump = std::max(hardJump, double(a[4 * x] - a[4 * x - 4]));
        softJump = std::max(softJump, double(b[4 * x] - b[4 * x - 4]));
    }
    EXPECT_GT(hardJump, 0.015);
    EXPECT_LT(softJump, 0.4 * hardJump);
    for (double v : {8.0 / 31, 16.0 / 31, 24.0 / 31}) {
        const int x = int(std::lround(v * (w - 1)));
        EXPECT_NEAR(b[4 * x], a[4 * x], 0.01) << v;
    }
}

TEST_F(LineoFilterFlow, ColourOverPosterizedInOnePassAsInTwo) {
    // Saturated colours, whose new luminance pushes channels past 0 and 1 (clipped back), opaque
    // and translucent, in fewer than one, three and five levels: the one pass against
    // CIColorBlendMode over CIColorPosterize, bit for bit.
    const int w = 21, h = 9;
    for (bool translucent : {false, true})
        for (double levels : {0.5, 3.0, 5.0}) {
            SCOPED_TRACE(std::to_string(levels) + (translucent ? " translucent" : " opaque"));
            const CIImageRef c = scattered(w, h, 17, translucent);
            const CIImageRef P = c->imageByApplyingFilter("CIColorPosterize", {{"inputLevels", levels}});
            const auto want = renderFloats(c->imageByApplyingFilter("CIColorBlendMode", {{"inputBackgroundImage", P}}));
            const auto got = renderFloats(MQLineoKernels::colourOverPosterized(c, levels));
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << " at " << i;
        }
}

TEST_F(LineoFilterFlow, LineValueInOnePassAsInTwo) {
    // Weights that clamp at 0 and at 1 and leave values between, translucent pixels included;
    // the value alone, laid on its grey ground and merged into lines.
    const int w = 19, h = 13;
    const CIImageRef lower = scattered(w, h, 5, true), upper = scattered(w, h, 9, true);
    for (const auto& [a, b, g] :
         {std::tuple{12.0, -12.0, 0.5}, std::tuple{1.0, -1.0, 0.0}, std::tuple{0.3, 0.2, 0.25}}) {
        const auto want = renderFloats(
            MQLineoKernels::maskInRange(app::MQCIKernels::addWeightedValueImage(lower, upper, a, b, g), 0, 1, 0.5));
        const auto got = renderFloats(MQLineoKernels::lineValue(lower, upper, a, b, g));
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << a << " at " << i;
        // Laid atop the middle grey in the same pass (translucent values show the grey through).
        const CIColor grey(0.5, 0.5, 0.5, 1);
        const auto wantOnGrey =
            renderFloats(MQLineoKernels::lineValue(lower, upper, a, b, g)
                             ->imageByApplyingFilter("CISourceAtopCompositing",
                                                     {{"inputBackgroundImage", solid(0.5, 0.5, 0.5, w, h)}}));
        const auto gotOnGrey = renderFloats(MQLineoKernels::lineValueOnGround(lower, upper, a, b, g, grey));
        ASSERT_EQ(gotOnGrey.size(), wantOnGrey.size());
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(gotOnGrey[i], wantOnGrey[i]) << a << " at " << i;
        // Merged into lines (accents) in the same pass.
        const CIImageRef lines = scattered(w, h, 13, false);
        const auto wantMerged = renderFloats(
            MQLineoKernels::mergeMultichannelLines(lines, MQLineoKernels::lineValue(lower, upper, a, b, g)));
        const auto gotMerged = renderFloats(MQLineoKernels::mergeLineValue(lines, lower, upper, a, b, g));
        ASSERT_EQ(gotMerged.size(), wantMerged.size());
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(gotMerged[i], wantMerged[i]) << a << " at " << i;
    }
}

TEST_F(LineoFilterFlow, SharpenedLineGreyInOnePassAsInTwo) {
    // A coloured picture and an unrelated "blur", with strengths that clamp at both ends.
    const int w = 21, h = 9;
    const CIImageRef picture = scattered(w, h, 3, true), blurred = scattered(w, h, 11, true);
    for (double k : {0.5, 4.0}) {
        const auto want = renderFloats(
            app::MQCIKernels::unsharpMaskWithSource(app::MQCIKernels::grayscaleEnhanceLips(picture), blurred, k));
        const auto got = renderFloats(MQLineoKernels::unsharpLipsGrey(picture, blurred, k));
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << k << " at " << i;
    }
}

TEST_F(LineoFilterFlow, LineGreySharpenedInItsBlursPassAsByTheKernels) {
    // The line source's grey of a coloured picture sharpened in the blur's own pass against the
    // blur and the one-pass kernel over it, for a direct and a recursive blur.
    // Opaque (one grey plane) and translucent (alpha varies: the general form).
    const int w = 67, h = 41;
    for (bool translucent : {false, true})
        for (double radius : {1.5, 4.0})
            for (double k : {0.5, 4.0}) {
                const CIImageRef picture = scattered(w, h, 5, translucent);
                const CIImageRef grey = app::MQCIKernels::grayscaleEnhanceLips(picture);
                const auto want = renderFloats(
                    MQLineoKernels::unsharpLipsGrey(picture, app::MQCIKernels::blurImage(grey, radius), k));
                const auto got = renderFloats(grey->imageByApplyingFilter(
                    kWMSharpenedFilterName, {{kCIInputRadiusKey, radius}, {kCIInputIntensityKey, k}}));
                ASSERT_EQ(got.size(), want.size());
                for (size_t i = 0; i < want.size(); ++i)
                    ASSERT_EQ(got[i], want[i]) << translucent << " " << radius << " " << k << " at " << i;
            }
}

TEST_F(LineoFilterFlow, TexturedLipsGreyInOnePassAsTheGreyAndTheOverlay) {
    // A grey and a coloured texture laid over the grey of an opaque and a translucent picture,
    // against grayscaleEnhanceLips and the stock overlay (the texture the source).
    const int w = 37, h = 19;
    for (bool translucent : {false, true})
        for (bool greyTexture : {true, false}) {
            const CIImageRef picture = scattered(w, h, 7, translucent);
            const CIImageRef coloured = scattered(w + 4, h + 3, 21, translucent);
            const CIImageRef texture = greyTexture ? app::MQCIKernels::grayscaleEnhanceLips(coloured) : coloured;
            const auto want =
                renderFloats(texture
                                 ->imageByApplyingFilter(
                                     "CIOverlayBlendMode",
                                     {{kCIInputBackgroundImageKey, app::MQCIKernels::grayscaleEnhanceLips(picture)}})
                                 ->imageByCroppingToRect(picture->extent()));
            const auto got = renderFloats(MQLineoKernels::texturedLipsGrey(picture, texture));
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(got[i], want[i]) << translucent << greyTexture << " at " << i;
        }
}

TEST_F(LineoFilterFlow, TexturedLineSourceSharpenedAsOnePlaneAsInRGBA) {
    // The line source of a style with a blobby texture (a grey one, and a coloured one the
    // blurs must take as RGBA) against the overlay, the blur and the clamped unsharp mask as
    // separate RGBA passes, placed alike from the same seed.
    const int w = 75, h = 43;
    MQLineoStages stages(CIContext::context());
    auto style = inkStyle("INK");
    style->setLinesAddBlobbyTexture(true);
    style->setHighFreqPreEnhanceMode(kMQLineoPreEnhanceModeUnsharpMask);
    style->setNoiseReductionPreEnhanceAlpha(2.5);
    style->setNoiseReductionPreEnhanceBeta(3.0);
    style->setLinesAddBlobbyTextureScale(0.4);
    for (const char* name : {"Textures/Lines-Dry-Brush-01.png", "Textures/Cinema-Gold-v01.png"})
        for (bool translucent : {false, true}) {
            style->setLinesAddBlobbyTextureName(name);
            const CIImageRef picture = scattered(w, h, 4, translucent);
            const CGRect SE = picture->extent();
            MQLineoTexturePlacement given(0x5EED), alike(0x5EED);
            const auto got = renderFloats(stages.lineSource(picture, *style, 1.0, given));
            const CGAffineTransform placement =
                alike.advance(style->linesAddBlobbyTextureCycle(), style->linesAddBlobbyTextureScale(), w, h);
            const CIImageRef texture = MQBundleImageNamed(name);
            ASSERT_TRUE(texture) << name;
            const CIImageRef grey = app::MQCIKernels::grayscaleEnhanceLips(picture);
            const CIImageRef L =
                texture->imageByApplyingFilter("CIAffineTile", {{kCIInputTransformKey, CGAffineTransformIdentity}})
                    ->imageByApplyingFilter("CIAffineTransform", {{kCIInputTransformKey, placement}})
                    ->imageByApplyingFilter("CIOverlayBlendMode", {{kCIInputBackgroundImageKey, grey}})
                    ->imageByCroppingToRect(SE);
            // Blurred over the source continued past its edges by point reflection, then cut back.
            const CIImageRef wide =
                L->imageByApplyingFilter(kWMPointReflectedFilterName)->imageByCroppingToRect(CGRectInset(SE, -14, -14));
            const auto want = renderFloats(app::MQCIKernels::unsharpMaskWithSource(
                L, app::MQCIKernels::blurImage(wide, 2.5)->imageByCroppingToRect(SE), 3.0));
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << name << translucent << " at " << i;
            // The texture shows: the source is not the sharpened grey alone.
            const auto plain = renderFloats(
                app::MQCIKernels::unsharpMaskWithSource(grey, app::MQCIKernels::blurImage(grey, 2.5), 3.0));
            size_t moved = 0;
            for (size_t i = 0; i < want.size(); ++i) moved += want[i] != plain[i];
            EXPECT_GT(moved, want.size() / 4) << name;
        }
}

TEST_F(LineoFilterFlow, LinesInTheFrameMadeTogetherAsByTheBlursAndTheKernel) {
    // The lines of a style laid on "no line" in one node against the two blurs and the one-pass
    // kernel, with and without a lower blur, on an opaque and a translucent picture.
    const int w = 83, h = 47;
    auto style = inkStyle("INK");
    style->setFilterBaseResolution(h);
    style->setHighFreqUnsharpMaskStrength(40);
    MQLineoFrameControls controls;
    for (bool translucent : {false, true})
        for (double lower : {0.0, 0.9}) {
            style->setHighFreqBlurRadiusLower(lower);
            const CIImageRef grey = app::MQCIKernels::grayscaleEnhanceLips(scattered(w, h, 9, translucent));
            const MQLineoLines lines = MQLineoStages::lines(grey, *style, controls, 1.0);
            const CGRect frame = grey->extent();
            const CIImageRef mask = CIImage::imageWithColor(CIColor(1, 1, 1, 1))->imageByCroppingToRect(frame);
            const auto want =
                renderFloats(MQLineoKernels::lineValueOnGround(lines.lowerBlur, lines.upperBlur, lines.lowerWeight,
                                                               lines.upperWeight, 0.5, CIColor(0.5, 0.5, 0.5, 1)));
            ASSERT_TRUE(MQLineoStages::linesFillFrame(lines, frame, mask));
            const auto got = renderFloats(MQLineoStages::linesInFrame(lines, frame, mask, true));
            ASSERT_EQ(got.size(), want.size());
            size_t marks = 0;
            for (size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(got[i], want[i]) << translucent << " " << lower << " at " << i;
                marks += i % 4 == 0 && want[i] != 0.5f;
            }
            EXPECT_GT(marks, want.size() / 40) << "the scattered picture draws lines";
        }
}

TEST_F(LineoFilterFlow, ALiveFilterDrawsItsFramesWithTheLineFloorStrengthItMeasured) {
    // A live filter's frame below the line floor hands its strength to the next frames, each drawn
    // once with it; a new picture under it has the next frame measured again. A photo is always
    // measured. Pictures: a plain frame (no line: the strongest strength), a soft disc (under the
    // floor, strengthened less than the most) and a busy checkerboard (over the floor).
    const int w = 96, h = 72;
    auto style = inkStyle("INK");
    // Each stages object with the line floor's carry of the filter that would own it.
    struct Drawer {
        MQLineoStages stages{CIContext::context()};
        MQLineoLineFloorCarry carry;
    };
    auto cleaned = [&](Drawer& drawer, const CIImageRef& picture, bool live, double strength, double floor) {
        MQLineoStages& stages = drawer.stages;
        style->setHighFreqUnsharpMaskStrength(strength);
        style->setHighFreqLineFloor(floor);
        MQLineoFrameControls controls;
        controls.live = live;
        controls.lineFloorCarry = &drawer.carry;
        const CIImageRef grey = app::MQCIKernels::grayscaleEnhanceLips(picture);
        const MQLineoLines lines = MQLineoStages::lines(grey, *style, controls, 1.0);
        const CGRect frame = grey->extent();
        const CIImageRef mask = CIImage::imageWithColor(CIColor(1, 1, 1, 1))->imageByCroppingToRect(frame);
        const CIImageRef out = stages.cleanedLines(lines, frame, mask, *style, controls, 1.0);
        return out ? renderFloats(out) : std::vector<float>{};
    };
    const double strength = 6, floor = 0.02, most = MQLineoStages::kMaxLineBoost;
    const CIImageRef plain = solid(0.5, 0.5, 0.5, w, h);
    const CIImageRef disc = lineotest::frameOf(w, h, [](int x, int y) {
        const float v = float(0.3 + 0.4 * std::clamp((std::hypot(x - 48, y - 36) - 20) / 2 + 0.5, 0.0, 1.0));
        return lineotest::RGB{v, v, v};
    });
    const CIImageRef busy = lineotest::frameOf(w, h, [](int x, int y) {
        const float v = (x / 6 + y / 6) % 2 ? 0.8f : 0.2f;
        return lineotest::RGB{v, v, v};
    });
    Drawer photos;
    const auto discPhoto = cleaned(photos, disc, false, strength, floor),
               discAsIs = cleaned(photos, disc, false, strength, 0),
               discAtMost = cleaned(photos, disc, false, strength * most, 0);
    ASSERT_FALSE(discPhoto.empty());
    ASSERT_NE(discPhoto, discAsIs) << "the disc is under the floor";
    ASSERT_NE(discPhoto, discAtMost) << "the disc is strengthened less than the most";
    const auto busyPhoto = cleaned(photos, busy, false, strength, floor);
    ASSERT_EQ(busyPhoto, cleaned(photos, busy, false, strength, 0)) << "the busy picture is over the floor";

    Drawer live;
    EXPECT_EQ(cleaned(live, plain, true, strength, floor), cleaned(photos, plain, true, strength * most, 0));
    // The plain frame's strength on the first disc; the disc's line covers more than twice what
    // the plain frame's did (nothing), so the next frame is measured, and its strength carried.
    EXPECT_EQ(cleaned(live, disc, true, strength, floor), discAtMost) << "drawn with the plain frame's strength";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cleaned(live, disc, true, strength, floor), discPhoto) << "disc frame " << i;
    // The busy picture comes into view: its first frame may keep the disc's strength, the next is
    // drawn as its photo.
    cleaned(live, busy, true, strength, floor);
    EXPECT_EQ(cleaned(live, busy, true, strength, floor), busyPhoto);
    // The carried strength serves live frames only: a photo between them is measured.
    EXPECT_EQ(cleaned(live, disc, false, strength, floor), discPhoto);
}

TEST_F(LineoFilterFlow, LineSizesAndWorkBuffers) {
    auto style = inkStyle("INK");
    style->setFilterBaseResolution(400);
    style->setHighFreqBlurRadiusUpper(0.5 * 400 / 400.0);  // × filterScale 1 = 0.5
    style->setHighFreqBlurRadiusLower(0.25);
    auto f = exportFilter({600, 400});
    f->setFilterSettings({style});
    // The line step of the filter's own schedule, on the prepared picture, with the filter's
    // controls as a frame reads them.
    auto lines = [&](const CIImageRef& frame) {
        const MQLineoFrameControls controls = f->frameControls();
        const MQLineoComposition composition = f->processPipelineComposition(frame, *style, controls);
        EXPECT_DOUBLE_EQ(composition.filterScale, 1);
        const CIImageRef source = MQLineoStages::prepareSource(composition.picture, controls, composition.filterScale);
        return f->processPipelineLineoRender_LinesForImage(source, *style, controls, composition.filterScale);
    };
    const MQLineoLines plain = lines(solid(0.5, 0.5, 0.5, 600, 400));
    EXPECT_DOUBLE_EQ(plain.upperRadius, 0.75);
    const double base = plain.detailScaleAdjust;
    EXPECT_NEAR(base, 1.5 * std::max(std::sqrt(400 / MQLineoGlobals::CaptureBufferSize().height), 1.0), 1e-9);
    ASSERT_NE(f->processCIImage(solid(0.5, 0.5, 0.5, 600, 400)), nullptr);
    EXPECT_EQ(f->workBufferSize().width, 608);
    EXPECT_EQ(f->workBufferSize().height, 400);

    f->setUsePostEnhancement(true);
    struct Weight {
        double lw, factor;
    };
    for (Weight w : {Weight{1, 2}, Weight{-1, 0.75}}) {
        f->setPostEnhancementLineWeight(w.lw);
        const MQLineoLines weighted = lines(solid(0.5, 0.5, 0.5, 600, 400));
        EXPECT_NEAR(weighted.upperRadius, 0.75 * w.factor, 1e-9);
        EXPECT_NEAR(weighted.lowerRadius, 0.25 * w.factor, 1e-9);
        EXPECT_NEAR(weighted.detailScaleAdjust, base * w.factor, 1e-9);
    }

    // A frame from a picture enlarged 3 times: the smallest line and the largest speck are
    // measured in the picture's own pixels.
    f->setPostEnhancementLineWeight(0);
    const CIImageRef enlarged = withSourceEnlargement(solid(0.5, 0.5, 0.5, 600, 400), 3);
    ASSERT_NE(f->processCIImage(enlarged), nullptr);
    EXPECT_EQ(f->frameControls().sourceEnlargement, 3);
    const MQLineoLines coarse = lines(enlarged);
    EXPECT_DOUBLE_EQ(coarse.upperRadius, 2.25);
    EXPECT_NEAR(coarse.detailScaleAdjust, base * 3 * 3, 1e-9);
    ASSERT_NE(f->processCIImage(solid(0.5, 0.5, 0.5, 600, 400)), nullptr);
    EXPECT_EQ(f->frameControls().sourceEnlargement, 1) << "the next frame says nothing of it";

    // An upper radius of 0 neither divides by zero nor breaks the frame.
    style->setHighFreqBlurRadiusUpper(0);
    f->setUsePostEnhancement(false);
    EXPECT_TRUE(std::isfinite(lines(solid(0.5, 0.5, 0.5, 608, 400)).detailScaleAdjust));
    auto out = f->processCIImage(solid(0.5, 0.5, 0.5, 608, 400));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(f->workBufferSize().width, 608);
    for (float v : renderFloats(out)) ASSERT_TRUE(std::isfinite(v));
}

// A light frame with dark 2 × 2 specks at the given columns (rows 200 and 201).
CIImageRef speckled(int w, int h, std::vector<int> columns) {
    std::vector<uint8_t> px(size_t(w * h * 4), 200);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    for (int x0 : columns)
        for (int y = 200; y < 202; ++y)
            for (int x = x0; x < x0 + 2; ++x)
                for (int c = 0; c < 3; ++c) px[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = 20;
    return CIImage::imageWithBitmapData(px, size_t(w) * 4, {double(w), double(h)}, kCIFormatRGBA8);
}

TEST_F(LineoFilterFlow, SpecksAreRemovedUpToTheFramesRightEdge) {
    // 600 is no multiple of 16: the work rows are padded to 608. A speck touching the right edge
    // is removed as one inside the frame is, so the drawing is the plain frame's.
    auto style = inkStyle("INK");
    style->setFilterBaseResolution(400);
    style->setWeightedResultThreshold(-1);  // white tones: the drawing is its lines alone
    style->setNoiseReductionFactorDk(8);    // dark regions of a few dozen pixels are specks
    auto f = exportFilter({600, 400});
    f->setFilterSettings({style});
    const auto plain = renderFloats(f->processCIImage(speckled(600, 400, {})));
    for (int column : {300, 598}) {
        const auto specked = renderFloats(f->processCIImage(speckled(600, 400, {column})));
        ASSERT_EQ(specked.size(), plain.size());
        EXPECT_EQ(specked, plain) << "speck at column " << column;
    }
}

TEST_F(LineoFilterFlow, SpecksOfAnEnlargedPictureAreMeasuredInItsOwnPixels) {
    // 6 × 6 dark specks are lines in a frame at its own size; in a frame whose picture was
    // enlarged 3 times they are 2 × 2 of its pixels, specks the style removes.
    auto style = inkStyle("INK");
    style->setFilterBaseResolution(400);
    style->setWeightedResultThreshold(-1);  // white tones: the drawing is its lines alone
    style->setNoiseReductionFactorDk(2);
    std::vector<uint8_t> px(size_t(600 * 400 * 4), 200);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    for (int x0 : {100, 300, 500})
        for (int y = 197; y < 203; ++y)
            for (int x = x0; x < x0 + 6; ++x)
                for (int c = 0; c < 3; ++c) px[(size_t(y) * 600 + size_t(x)) * 4 + size_t(c)] = 20;
    const CIImageRef specked = CIImage::imageWithBitmapData(px, 600 * 4, {600, 400}, kCIFormatRGBA8);
    auto f = exportFilter({600, 400});
    f->setFilterSettings({style});
    const auto plain = renderFloats(f->processCIImage(solid(200 / 255.0, 200 / 255.0, 200 / 255.0, 600, 400)));
    EXPECT_NE(renderFloats(f->processCIImage(specked)), plain) << "marks of the picture's own size are drawn";
    EXPECT_EQ(renderFloats(f->processCIImage(withSourceEnlargement(specked, 3))), plain);
}

TEST_F(LineoFilterFlow, EarlierFramesKeepTheirLinesWhileHeld) {
    auto f = exportFilter({64, 48});
    f->setFilterSettings({inkStyle("INK")});
    auto first = f->processCIImage(picture(64, 48));
    const auto before = renderFloats(first);
    for (int i = 0; i < 3; ++i) f->processCIImage(solid(1, 1, 1, 64, 48));  // the buffers turn over
    EXPECT_EQ(renderFloats(first), before);
}

// The test picture with a seeded noise of up to ±`amount` grey levels on every channel, and, with
// `moved`, its disc shifted right by `moved` pixels.
CIImageRef noisyPicture(int w, int h, uint32_t seed, int amount, int moved = 0) {
    std::vector<uint8_t> px(size_t(w * h * 4));
    uint32_t state = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = x - w / 2.0 - moved, dy = y - h / 2.0;
            const bool disc = dx * dx + dy * dy < (h / 4.0) * (h / 4.0);
            const int v = disc ? 40 : 180 + 60 * x / w;
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            const double tint[3] = {1, 0.9, 0.8};
            for (int c = 0; c < 3; ++c) {
                state = state * 1664525u + 1013904223u;
                const int noise = int(state >> 24) % (2 * amount + 1) - amount;
                p[c] = uint8_t(std::clamp(int(v * tint[c]) + noise, 0, 255));
            }
            p[3] = 255;
        }
    return CIImage::imageWithBitmapData(px, size_t(w) * 4, {double(w), double(h)}, kCIFormatRGBA8);
}

TEST_F(LineoFilterFlow, LiveStillAreasKeepTheirDrawingThroughTheCamerasNoise) {
    // Two frames of one still scene under the camera's noise (±2 grey levels): the live filter
    // draws the second as it drew the first; an export draws each from itself alone.
    auto style = inkStyle("INK");
    style->setWeightedResultThreshold(0.9);  // tones on the light ground: they read the noise too
    const CIImageRef first = noisyPicture(96, 64, 1, 2), second = noisyPicture(96, 64, 2, 2);
    auto live = MQVideoLineoFilter029::makeForSize({96, 64});
    live->setFilterSettings({style});
    ProcessClock::advance(10);  // the style's opening transition is over
    const auto drawnFirst = renderFloats(live->processCIImage(first));
    EXPECT_EQ(renderFloats(live->processCIImage(second)), drawnFirst);

    auto exported = exportFilter({96, 64});
    exported->setFilterSettings({style});
    const auto exportedFirst = renderFloats(exported->processCIImage(first));
    const auto exportedSecond = renderFloats(exported->processCIImage(second));
    EXPECT_NE(exportedSecond, exportedFirst) << "the noise reaches a drawing made from one frame";
    EXPECT_EQ(exportedFirst, drawnFirst) << "a live filter's first frame is drawn from itself";

    // The disc moved by 8 pixels is drawn where it now is.
    const CIImageRef moved = noisyPicture(96, 64, 3, 2, 8);
    const auto liveMoved = renderFloats(live->processCIImage(moved));
    ASSERT_EQ(liveMoved.size(), drawnFirst.size());
    // Between the old and the new right edge of the disc (x 64 … 71, rows 24 … 39) the live
    // drawing changed.
    size_t changed = 0;
    for (int y = 24; y < 40; ++y)
        for (int x = 64; x < 72; ++x) {
            const size_t i = (size_t(y) * 96 + size_t(x)) * 4;
            changed += std::fabs(liveMoved[i] - drawnFirst[i]) > 0.2f;
        }
    EXPECT_GT(changed, 32u);

    // Another style starts afresh: its first frame is drawn from itself.
    auto other = inkStyle("OTHER");
    other->setWeightedResultThreshold(0.9);
    live->setFilterSettings({other});
    ProcessClock::advance(10);
    EXPECT_EQ(renderFloats(live->processCIImage(second)), exportedSecond);
}

TEST_F(LineoFilterFlow, ASequencesFramesHoldTheirStillAreasInTheSequencesOwnHolds) {
    // A movie's frames drawn in order through an export filter hold a still scene's areas through
    // the camera's noise as the live filter does, in holds the movie owns: a photo drawn between
    // its frames, another movie drawn beside it and a live filter drawing on neither read nor
    // move them.
    auto style = inkStyle("INK");
    style->setWeightedResultThreshold(0.9);
    const CIImageRef first = noisyPicture(96, 64, 1, 2), second = noisyPicture(96, 64, 2, 2);
    const CIImageRef moved = noisyPicture(96, 64, 3, 2, 8), movedAgain = noisyPicture(96, 64, 4, 2, 8);
    auto f = exportFilter({96, 64});
    f->setFilterSettings({style});
    const auto alone1 = renderFloats(f->processCIImage(first)), alone2 = renderFloats(f->processCIImage(second));
    const auto movedAlone = renderFloats(f->processCIImage(moved));
    ASSERT_NE(alone1, alone2);

    const auto movie = std::make_shared<MQLineoStillHolds>(), other = std::make_shared<MQLineoStillHolds>();
    EXPECT_EQ(renderFloats(f->processSequenceFrame(first, movie)), alone1) << "a movie's first frame, alone";
    EXPECT_EQ(renderFloats(f->processCIImage(second)), alone2) << "a photo between its frames, alone";
    EXPECT_EQ(renderFloats(f->processSequenceFrame(moved, other)), movedAlone) << "another movie starts afresh";
    EXPECT_EQ(renderFloats(f->processSequenceFrame(second, movie)), alone1) << "held from the movie's frame";
    EXPECT_EQ(renderFloats(f->processSequenceFrame(movedAgain, other)), movedAlone) << "held from its own";
    EXPECT_EQ(renderFloats(f->processCIImage(second)), alone2) << "and a photo after them, alone";

    // A live filter holds in its own; a movie's frame drawn on it leaves them as they were.
    auto live = MQVideoLineoFilter029::makeForSize({96, 64});
    live->setFilterSettings({style});
    ProcessClock::advance(10);  // the style's opening transition is over
    EXPECT_EQ(renderFloats(live->processCIImage(first)), alone1);
    EXPECT_EQ(renderFloats(live->processSequenceFrame(moved, std::make_shared<MQLineoStillHolds>())), movedAlone);
    EXPECT_EQ(renderFloats(live->processCIImage(second)), alone1);
    live->releaseWorkBuffers();
    EXPECT_EQ(renderFloats(live->processCIImage(second)), alone2) << "its holds go with its work buffers";
}

TEST_F(LineoFilterFlow, AMovingCupLeavesNoTrailOverAStillPlainWall) {
    // A movie of a cup moved across a plain wall under the camera's noise, drawn in order in POOL
    // (its tones a difference of two wide blurs, which spread the cup's darkness far over the
    // wall): where the cup and its surround have passed, the wall is drawn as a photo of the frame
    // draws it, with no contours of held tones left behind; the wall beyond the tones' reach keeps
    // its drawing from frame to frame; and the cup is drawn where it now is.
    lineotest::WallClip clip;
    clip.width = 480, clip.height = 360, clip.cupX = 40, clip.cupY = 140, clip.cupWidth = 60, clip.cupHeight = 80;
    constexpr int kFrames = 40;
    MQLineoSettingsV3Ref pool;
    for (const auto& style : lineoBundledStyleSet())
        if (style->filterName() == "POOL") pool = style;
    ASSERT_NE(pool, nullptr);
    auto f = exportFilter({double(clip.width), double(clip.height)});
    f->setFilterSettings({pool});
    // Beyond the tones' reach: five radii of their upper blur from the cup in both frames.
    const double reach = 5 * pool->lowFreqBlurRadiusUpper() * clip.height / pool->filterBaseResolution();
    auto distance = [&](int i, int x, int y) {
        const double dx = std::max(
            {0.0, double(clip.cupX + clip.step * i - x), double(x - (clip.cupX + clip.step * i + clip.cupWidth))});
        const double dy = std::max({0.0, double(clip.cupY - y), double(y - (clip.cupY + clip.cupHeight))});
        return std::hypot(dx, dy);
    };
    const auto holds = std::make_shared<MQLineoStillHolds>();
    std::vector<float> last, drawn;
    double beyondReach = 0, counted = 0;
    for (int i = 0; i < kFrames; ++i) {
        drawn = renderFloats(f->processSequenceFrame(clip.image(i), holds));
        ASSERT_EQ(drawn.size(), size_t(clip.width * clip.height * 4));
        for (int y = 0; i > 0 && y < clip.height; ++y)
            for (int x = 0; x < clip.width; ++x) {
                if (std::min(distance(i - 1, x, y), distance(i, x, y)) < reach) continue;
                const size_t p = (size_t(y) * size_t(clip.width) + size_t(x)) * 4;
                for (size_t c = 0; c < 3; ++c) beyondReach += std::fabs(drawn[p + c] - last[p + c]), counted += 1;
            }
        last = drawn;
    }
    EXPECT_LT(255 * beyondReach / counted, 0.01) << "grey levels a frame on the wall beyond the tones' reach";

    // The last frame beside a photo of it: 8 × 8 blocks of the wall (the camera's noise drawn
    // apart), and the cup.
    const auto alone = renderFloats(f->processCIImage(clip.image(kFrames - 1)));
    auto difference = [&](int x0, int y0, int w, int h) {
        double sum = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                for (size_t c = 0; c < 3; ++c) {
                    const size_t p = (size_t(y) * size_t(clip.width) + size_t(x)) * 4 + c;
                    sum += std::fabs(drawn[p] - alone[p]);
                }
        return 255 * sum / (3.0 * w * h);
    };
    double worstBlock = 0;
    for (int y = 0; y + 8 <= clip.height; y += 8)
        for (int x = 0; x + 8 <= clip.width; x += 8)
            if (distance(kFrames - 1, x + 4, y + 4) > 12) worstBlock = std::max(worstBlock, difference(x, y, 8, 8));
    EXPECT_LT(worstBlock, 3.0) << "grey levels, the wall's block most unlike the photo's";
    EXPECT_LT(difference(clip.cupX + clip.step * (kFrames - 1), clip.cupY, clip.cupWidth, clip.cupHeight), 1.0)
        << "the cup, where it now is";
}

TEST_F(LineoFilterFlow, ComicTintsHoldStillWhereTheWallIsStill) {
    // A cup moved across a plain wall lit part way to pale (between the comic styles' colour and
    // their tint), each frame drawn alone as an export draws a clip's frames, under a noise of one
    // grey level: the wall's pixels hold still, and so does its tone, though the tone value, a
    // difference of wide blurs, darkens and lightens about the cup as it passes (a tint read on it
    // changed the wall by 0.26 to 0.77 grey levels a frame). Away from the lines around the cup.
    constexpr int kWidth = 240, kHeight = 160, kFrames = 6, kStep = 6, kLineReach = 10;
    constexpr int kCupX = 40, kCupY = 50, kCupWidth = 40, kCupHeight = 60;
    auto onCup = [&](int i, int x, int y, int margin) {
        return x >= kCupX + kStep * i - margin && x < kCupX + kStep * i + kCupWidth + margin && y >= kCupY - margin &&
               y < kCupY + kCupHeight + margin;
    };
    auto frame = [&](int i, int wall) {
        std::vector<uint8_t> px(size_t(kWidth * kHeight * 4));
        std::mt19937 noise(uint32_t(1000 + i));
        std::uniform_int_distribution<int> level(-1, 1);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = &px[(size_t(y) * kWidth + size_t(x)) * 4];
                const int v = onCup(i, x, y, 0) ? 50 : wall;
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(v + 4 * c + level(noise), 0, 255));
                p[3] = 255;
            }
        return CIImage::imageWithBitmapData(px, size_t(kWidth) * 4, {double(kWidth), double(kHeight)}, kCIFormatRGBA8);
    };
    const std::vector<std::string> comics = {"PERRY", "LIDA", "OBIE", "ALMA"};
    int drawn = 0;
    for (const auto& style : lineoBundledStyleSet()) {
        if (std::find(comics.begin(), comics.end(), style->filterName()) == comics.end()) continue;
        ++drawn;
        for (int wall : {110, 125, 140}) {  // three times the darkest channel 1.29 to 1.65: on the tint's ramp
            SCOPED_TRACE(testing::Message() << style->filterName() << ", wall " << wall);
            auto f = exportFilter({double(kWidth), double(kHeight)});
            f->setFilterSettings({style});
            std::vector<float> last;
            double change = 0, counted = 0;
            for (int i = 0; i < kFrames; ++i) {
                const auto out = renderFloats(f->processCIImage(frame(i, wall)));
                ASSERT_EQ(out.size(), size_t(kWidth * kHeight * 4));
                for (int y = kLineReach; i > 0 && y < kHeight - kLineReach; ++y)
                    for (int x = kLineReach; x < kWidth - kLineReach; ++x) {
                        if (onCup(i - 1, x, y, kLineReach) || onCup(i, x, y, kLineReach)) continue;
                        const size_t p = (size_t(y) * kWidth + size_t(x)) * 4;
                        for (size_t c = 0; c < 3; ++c) change += std::fabs(out[p + c] - last[p + c]), counted += 1;
                    }
                last = out;
            }
            EXPECT_LT(255 * change / counted, 0.1) << "grey levels a frame on the still wall";
        }
    }
    EXPECT_EQ(drawn, int(comics.size()));
}

TEST_F(LineoFilterFlow, ASequenceLaysItsTexturesWhereItsOwnPlacementsSay) {
    // A movie's frames lay their textures with the movie's own placements: drawn beside a live
    // filter, the movie neither moves the textures the live filters share nor is moved by them.
    auto style = inkStyle("PAPER");
    style->setPostPaperAddTexture(true);
    style->setPostPaperAddTextureName("Textures/Paper-Canvas-01.png");
    style->setPostPaperAddTextureCycle(2);  // re-placed every second frame
    std::vector<CIImageRef> frames;
    for (uint32_t i = 0; i < 4; ++i) frames.push_back(noisyPicture(96, 64, i + 1, 2));
    auto liveFilter = [&] {
        auto live = MQVideoLineoFilter029::makeForSize({96, 64});
        live->setFilterSettings({style});
        ProcessClock::advance(10);  // the style's opening transition is over
        return live;
    };
    auto f = exportFilter({96, 64});
    f->setFilterSettings({style});
    MQLineoTexturePlacement::paper().reset(0x9A9E4);
    const auto movie = std::make_shared<MQLineoStillHolds>();
    std::vector<std::vector<float>> movieAlone, liveAlone;
    for (const auto& frame : frames) movieAlone.push_back(renderFloats(f->processSequenceFrame(frame, movie)));
    ASSERT_NE(movieAlone[1], movieAlone[0]) << "the movie's texture moved on";
    MQLineoTexturePlacement::paper().reset(0x9A9E4);
    auto live = liveFilter();
    for (const auto& frame : frames) liveAlone.push_back(renderFloats(live->processCIImage(frame)));
    ASSERT_NE(liveAlone[1], liveAlone[0]) << "the live texture moved on";

    // The two side by side, a live frame before each of the movie's: each drawn as it was alone.
    MQLineoTexturePlacement::paper().reset(0x9A9E4);
    live = liveFilter();
    const auto again = std::make_shared<MQLineoStillHolds>();
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(renderFloats(live->processCIImage(frames[i])), liveAlone[i]) << "live frame " << i;
        EXPECT_EQ(renderFloats(f->processSequenceFrame(frames[i], again)), movieAlone[i]) << "movie frame " << i;
    }
    MQLineoTexturePlacement::paper().reset(0x9A9E4);
}

TEST_F(LineoFilterFlow, Composition) {
    auto style = inkStyle("INK");
    style->setFilterBaseResolution(720);
    // Live, full frame: the output keeps the input's extent and the mask covers it.
    auto live = MQVideoLineoFilter029::makeForSize({900, 720});
    live->setFilterSettings({style});
    ProcessClock::advance(1);
    auto out = live->processCIImage(solid(0.5, 0.5, 0.5, 900, 720));
    EXPECT_EQ(out->extent().size.width, 900);
    EXPECT_EQ(out->extent().size.height, 720);
    const MQLineoComposition full =
        live->processPipelineComposition(solid(0.5, 0.5, 0.5, 900, 720), *style, live->frameControls());
    EXPECT_NEAR(full.fadeMask->extent().size.width, 900, 1e-9);
    EXPECT_DOUBLE_EQ(full.filterScale, 1);

    // Export, square, inverse composite scale: the centred 720 square.
    auto ex = exportFilter({900, 720});
    ex->setFilterSettings({style});
    ex->setCropWhenCompositing(true);
    ex->setUseInverseCompositeScale(true);
    ex->setCompositeScale(0.9);
    ex->setAspectRatio(kMQLineoAspectRatioSquare);
    auto sq = ex->processCIImage(solid(0.5, 0.5, 0.5, 900, 720))->extent();
    EXPECT_NEAR(sq.origin.x, 90, 1e-9);
    EXPECT_NEAR(sq.size.width, 720, 1e-9);
    EXPECT_NEAR(sq.size.height, 720, 1e-9);
    EXPECT_NEAR(ex->processPipelineComposition(solid(0.5, 0.5, 0.5, 900, 720), *style, ex->frameControls()).filterScale,
                1 / 0.9, 1e-9);
}

// Each capture size draws the whole picture at its size and the border around it as the style
// draws a plain stretch: never the picture's edge pixels repeated outwards into streaks. So the
// border (away from the picture by more than the drawing's reach) is the same whatever the
// picture, live and in stills, for every bundled style, while the picture itself is drawn.
TEST_F(LineoFilterFlow, EachCompositeScaleDrawsTheWholePictureOnAPlainBorder) {
    const double w = 640, h = 480;
    const int reach = 24;  // how far the drawing's blurs carry the picture at this size
    const CIImageRef pictures[] = {picture(w, h), scattered(int(w), int(h), 7, false)};
    auto styles = lineoBundledStyleSet();
    ASSERT_FALSE(styles.empty());
    styles.resize(std::min<size_t>(styles.size(), 6));
    for (const bool live : {true, false}) {
        auto f = live ? MQVideoLineoFilter029::makeForSize({w, h}) : exportFilter({w, h});
        f->setFilterSettings(styles);
        for (size_t i = 0; i < styles.size(); ++i) {
            f->setCurrentFilterIndex(int64_t(i));
            for (const double scale : {0.85, 0.65}) {
                SCOPED_TRACE(styles[i]->filterName() + (live ? " live " : " still ") + std::to_string(scale));
                f->setCompositeScale(scale);
                std::vector<float> px[2];
                for (int k = 0; k < 2; ++k) {
                    ProcessClock::advance(1);
                    const CIImageRef out = f->processCIImage(pictures[k]);
                    ASSERT_TRUE(out);
                    ASSERT_EQ(out->extent().size.width, w);
                    ASSERT_EQ(out->extent().size.height, h);
                    px[k] = renderFloats(out);
                }
                // Where the picture lies: the frame scaled about its centre.
                const double x0 = std::trunc((w - w * scale) / 2), y0 = std::trunc((h - h * scale) / 2);
                const double x1 = x0 + w * scale, y1 = y0 + h * scale;
                double border = 0, inside = 0;
                size_t borderPixels = 0;
                for (int y = 0; y < int(h); ++y)
                    for (int x = 0; x < int(w); ++x) {
                        const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 4;
                        double d = 0;
                        for (int c = 0; c < 3; ++c) d = std::max(d, double(std::fabs(px[0][at + c] - px[1][at + c])));
                        const bool far = x < x0 - reach || x >= x1 + reach || y < y0 - reach || y >= y1 + reach;
                        const bool within = x >= x0 + reach && x < x1 - reach && y >= y0 + reach && y < y1 - reach;
                        if (far) {
                            border = std::max(border, d);
                            ++borderPixels;
                        } else if (within) {
                            inside = std::max(inside, d);
                        }
                    }
                ASSERT_GT(borderPixels, 0u);
                EXPECT_LT(border, 1e-4) << "the border shows nothing of the picture";
                EXPECT_GT(inside, 0.1) << "the picture is drawn";
            }
        }
    }
}

TEST_F(LineoFilterFlow, StyleStepsAndControls) {
    auto f = MQVideoLineoFilter029::makeForSize({64, 48});
    std::vector<MQLineoSettingsV3Ref> styles;
    for (int i = 0; i < 20; ++i) {
        std::string name = "S";
        name += std::to_string(i);
        styles.push_back(inkStyle(name.c_str()));
    }
    f->setFilterSettings(styles);
    f->setCurrentFilterIndex(19);
    f->incrementFilter();
    EXPECT_EQ(f->currentFilterIndex(), 0);
    f->decrementFilter();
    EXPECT_EQ(f->currentFilterIndex(), 19);
    f->useFilterIndex(25);
    EXPECT_EQ(f->currentFilterIndex(), 5);
    f->setCurrentFilterIndex(100);
    EXPECT_EQ(f->currentFilterIndex(), 19);
    f->setCurrentFilterIndex(-1);
    EXPECT_EQ(f->currentFilterIndex(), 19);
    f->useFilterName("S3");
    EXPECT_EQ(f->currentFilterIndex(), 3);
    f->useFilterName("missing");
    EXPECT_EQ(f->currentFilterIndex(), 3);

    struct Aspect {
        MQLineoAspectRatio from, to;
        double a, b;
    };
    constexpr MQLineoAspectRatio full = kMQLineoAspectRatioFullFrame, square = kMQLineoAspectRatioSquare;
    for (Aspect c : {Aspect{full, square, 1, 0}, Aspect{square, full, 0, 1}, Aspect{full, full, 1, 0}}) {
        f->setAspectRatio(c.from);
        f->setAspectRatio(c.to);
        EXPECT_EQ(f->aspectRatioInterpolation()->from(), c.a);
        EXPECT_EQ(f->aspectRatioInterpolation()->to(), c.b);
    }

    EXPECT_DOUBLE_EQ(f->lowLightScale(), 0);
    f->setLowLight(true);
    const double start = f->lowLightInterpolation()->startTime();
    ProcessClock::advance(0.5);
    f->setLowLight(true);  // no restart
    EXPECT_EQ(f->lowLightInterpolation()->startTime(), start);
    const double half = f->lowLightScale() / MQLineoGlobals::LowLightDeviceScaleFactor();
    EXPECT_GT(half, 0.2);
    EXPECT_LT(half, 0.8);
    f->setLowLight(false);  // ramps down from the value reached
    EXPECT_NEAR(f->lowLightInterpolation()->from(), half, 1e-9);
    EXPECT_EQ(f->lowLightInterpolation()->to(), 0);

    auto still = exportFilter({64, 48});
    still->animateCompositeScale(0.8, 2);
    EXPECT_DOUBLE_EQ(still->scaleInterpolation()->interpolateWithTime(ProcessClock::absoluteTime()), 0.8);
}

class Listener : public MQVideoLineoFilterDelegate {
public:
    void FilterTransitionDidComplete(MQVideoLineoFilterAbstract*, MQLineoTransition type) override {
        calls.push_back(type);
    }
    std::vector<int32_t> calls;
};

TEST_F(LineoFilterFlow, TransitionsUnderTheManualClock) {
    auto f = MQVideoLineoFilter029::makeForSize({64, 48});
    f->setFilterSettings({inkStyle("INK")});
    auto listener = std::make_shared<Listener>();
    f->setFilterDelegate(listener);
    auto in = picture(64, 48);

    f->performTransition(kMQLineoTransitionWhite, 20);
    auto blank = renderFloats(f->processCIImage(in));
    for (size_t i = 0; i < blank.size(); ++i) ASSERT_NEAR(blank[i], 1, 1e-5);

    f->performTransition(kMQLineoTransitionReveal, 0.65);
    f->processCIImage(in);
    ProcessClock::advance(0.3);
    f->performTransition(kMQLineoTransitionReveal, 0.65);  // started again before it ends
    f->processCIImage(in);
    ProcessClock::advance(0.6);
    f->processCIImage(in);
    EXPECT_TRUE(listener->calls.empty());
    ProcessClock::advance(0.1);
    f->processCIImage(in);
    f->processCIImage(in);
    EXPECT_EQ(listener->calls, std::vector<int32_t>{2});

    // After a cover has ended the frame stays white where the tones are above 0.
    f->performTransition(kMQLineoTransitionCover, 0.35);
    f->processCIImage(in);
    ProcessClock::advance(0.4);
    auto covered = renderFloats(f->processCIImage(in));
    EXPECT_EQ(listener->calls, (std::vector<int32_t>{2, 3}));
    EXPECT_NEAR(covered[0], 1, 1e-5);

    // A transition no frame saw running reports its end once, on the first frame rendered after
    // its duration (frames slower than a cover must not leave the screen waiting); one a frame
    // saw running reports on the first frame after its end.
    f->performTransition(kMQLineoTransitionReveal, 0.65);
    ProcessClock::advance(1);
    f->processCIImage(in);
    f->processCIImage(in);
    EXPECT_EQ(listener->calls, (std::vector<int32_t>{2, 3, 2}));
    f->performTransition(kMQLineoTransitionCover, 0.35);
    f->processCIImage(in);
    ProcessClock::advance(0.35);
    f->processCIImage(in);
    EXPECT_EQ(listener->calls, (std::vector<int32_t>{2, 3, 2, 3}));
}

}  // namespace
