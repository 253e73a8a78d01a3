// Generation 030 of the line filter: its style index, controls under the manual
// clock (one sequence through 029 and 030 alike), composition, transitions, held
// export images, golden pixels of its own tone modes against 029's, and a real
// photograph drawn through both hooks.
#include "MQCIKernels.h"
#include "MQLineoFilterManager.h"
#include "MQLineoGlobals.h"
#include "MQLineoStyleSets.h"
#include "MQVideoLineoFilter029.h"
#include "MQVideoLineoFilter030.h"
#include "app/rendering/tests/LineoTestFrames.h"

#include <CoreImage/CIContext.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIImage.h>
#include <gtest/gtest.h>

#include "WembleTestPhotos.h"
#include "WembleTestScreens.h"

#include <opencv2/core/core_c.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace lineotest;
using K = app::MQCIKernels;

CIImageRef solid(double v, double w, double h) { return lineotest::solid(v, v, v, w, h); }
CIImageRef disc(double w, double h) { return picture(w, h); }
std::vector<float> floats(const CIImageRef& image) { return renderFloats(image); }

template <class Filter>
std::shared_ptr<Filter> notLive(CGSize size) {
    auto f = Filter::makeForSize(size);
    f->setIgnoreTransitions(true);
    return f;
}

class Lineo030 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR)); }
    void SetUp() override { ProcessClock::useManualClock(); }
    void TearDown() override { ProcessClock::useSystemClock(); }
};

class Listener : public MQVideoLineoFilterDelegate {
public:
    void FilterTransitionDidComplete(MQVideoLineoFilterAbstract* f, MQLineoTransition type) override {
        calls.push_back({f, type});
    }
    std::vector<std::pair<MQVideoLineoFilterAbstract*, int32_t>> calls;
};

// ---- style index -------------------------------------------------------------------------

TEST_F(Lineo030, StyleIndexStepsWrapsAndLimits) {
    auto f = MQVideoLineoFilter030::makeForSize({64, 48});
    // Empty list: the step of 1000 alone, and no frame is drawn at any index.
    f->incrementFilter();
    EXPECT_EQ(f->currentFilterIndex(), 1);
    f->setCurrentFilterIndex(0);
    EXPECT_EQ(f->processCIImage(disc(64, 48)), nullptr);

    std::vector<MQLineoSettingsV3Ref> five;
    for (const char* n : {"A", "B", "C", "D", "E"}) five.push_back(inkStyle(n));
    f->setFilterSettings(five);
    f->decrementFilter();
    EXPECT_EQ(f->currentFilterIndex(), 4);
    f->incrementFilter();
    EXPECT_EQ(f->currentFilterIndex(), 0);
    f->useFilterName("D");
    EXPECT_EQ(f->currentFilterIndex(), 3);
    f->useFilterName("none such");
    EXPECT_EQ(f->currentFilterIndex(), 3);

    f->setFilterSettings({inkStyle("A"), inkStyle("B"), inkStyle("C")});
    f->setFilterCounter(7);  // a shorter list came in: past its end frames are not drawn
    EXPECT_EQ(f->processCIImage(disc(64, 48)), nullptr);
    for (int64_t index : {int64_t(10), int64_t(-1)}) {
        f->setCurrentFilterIndex(index);
        EXPECT_EQ(f->currentFilterIndex(), 2) << index;
    }
    EXPECT_NE(f->processCIImage(disc(64, 48)), nullptr);
}

// ---- controls: one sequence through both generations -------------------------------------

// The same calls on 029 and 030 give the same state, except where 030 mends 029: setting the
// ratio the filter already has leaves 030's frame as it is instead of running it to the square.
template <class Filter>
void controlSequence(bool sameRatioKeepsTheFrame) {
    SCOPED_TRACE(sameRatioKeepsTheFrame ? "030" : "029");
    const double t0 = ProcessClock::absoluteTime();
    auto f = Filter::makeForSize({64, 48});
    f->setFilterSettings({inkStyle("A"), inkStyle("B")});
    auto aspect = [&] { return f->aspectRatioInterpolation()->interpolateWithTime(ProcessClock::absoluteTime()); };
    // A new filter runs its frame from the square to the full frame in 0.05 s.
    EXPECT_EQ(f->aspectRatio(), kMQLineoAspectRatioFullFrame);
    EXPECT_DOUBLE_EQ(aspect(), 0);
    ProcessClock::advance(0.025);
    EXPECT_GT(aspect(), 0.2);
    EXPECT_LT(aspect(), 0.8);
    ProcessClock::advance(0.025);
    EXPECT_DOUBLE_EQ(aspect(), 1);
    EXPECT_DOUBLE_EQ(f->lowLightScale(), 0);

    f->setAspectRatio(kMQLineoAspectRatioFullFrame);  // the same ratio again
    ProcessClock::advance(0.1);
    EXPECT_DOUBLE_EQ(aspect(), sameRatioKeepsTheFrame ? 1 : 0);
    f->setAspectRatio(kMQLineoAspectRatioSquare);
    ProcessClock::advance(0.1);
    EXPECT_DOUBLE_EQ(aspect(), 0);
    f->setAspectRatio(kMQLineoAspectRatioFullFrame);
    ProcessClock::advance(0.1);
    EXPECT_DOUBLE_EQ(aspect(), 1);

    // Low light on, then off half-way: back down from where it got to.
    f->setLowLight(true);
    ProcessClock::advance(0.5);
    const double mid = f->lowLightScale() / MQLineoGlobals::LowLightDeviceScaleFactor();
    EXPECT_NEAR(mid, 0.5, 1e-9);
    f->setLowLight(false);
    EXPECT_NEAR(f->lowLightInterpolation()->from(), mid, 1e-9);
    EXPECT_EQ(f->lowLightInterpolation()->to(), 0);
    ProcessClock::advance(0.5);
    EXPECT_NEAR(f->lowLightScale(), mid / 2, 1e-9);

    // Zoom: animated live, at once when not live (and then read as 1 under the inverse scale).
    f->animateCompositeScale(0.8, 2);
    ProcessClock::advance(1);
    const double halfway = f->scaleInterpolation()->interpolateWithTime(ProcessClock::absoluteTime());
    EXPECT_GT(halfway, 0.8);
    EXPECT_LT(halfway, 1);
    f->setIgnoreTransitions(true);
    f->animateCompositeScale(0.5, 2);
    EXPECT_DOUBLE_EQ(f->scaleInterpolation()->interpolateWithTime(ProcessClock::absoluteTime()), 0.5);
    f->setUseInverseCompositeScale(true);
    EXPECT_DOUBLE_EQ(f->compositeScale(), 1);
    EXPECT_DOUBLE_EQ(f->inverseCompositeScale(), 2);
    EXPECT_TRUE(f->filterIsNotLive());
    EXPECT_GT(ProcessClock::absoluteTime(), t0);
}

TEST_F(Lineo030, OneControlSequenceThroughBothGenerations) {
    controlSequence<MQVideoLineoFilter029>(false);
    controlSequence<MQVideoLineoFilter030>(true);
}

// ---- composition, transitions, export image ------------------------------------------------

TEST_F(Lineo030, CompositionRects) {
    auto style = inkStyle("A");
    style->setFilterBaseResolution(640);
    // Not live, square: the centred 720 square of a 1280 × 720 frame.
    auto still = notLive<MQVideoLineoFilter030>({1280, 720});
    still->setFilterSettings({style});
    still->setAspectRatio(kMQLineoAspectRatioSquare);
    const auto square = still->processCIImage(solid(0.5, 1280, 720));
    ASSERT_NE(square, nullptr);
    EXPECT_TRUE(CGRectEqualToRect(square->extent(), CGRectMake(280, 0, 720, 720)));
    EXPECT_DOUBLE_EQ(
        still->processPipelineComposition(solid(0.5, 1280, 720), *style, still->frameControls()).filterScale, 1.125);

    // Live, zoom 0.5 on a 1001-pixel-wide frame: the picture moves by trunc(250.25); the drawing
    // keeps the frame's extent.
    auto live = MQVideoLineoFilter030::makeForSize({1001, 600});
    live->setFilterSettings({style});
    live->setCompositeScale(0.5);
    ProcessClock::advance(1);
    const auto zoomed = live->processCIImage(solid(0.5, 1001, 600));
    ASSERT_NE(zoomed, nullptr);
    EXPECT_TRUE(CGRectEqualToRect(zoomed->extent(), CGRectMake(0, 0, 1001, 600)));
    const CGRect mask =
        live->processPipelineComposition(solid(0.5, 1001, 600), *style, live->frameControls()).fadeMask->extent();
    EXPECT_DOUBLE_EQ(mask.origin.x, 250);
    EXPECT_DOUBLE_EQ(mask.origin.y, 150);
}

TEST_F(Lineo030, ARevealIsReportedOncePerInstance) {
    std::vector<std::shared_ptr<MQVideoLineoFilter030>> filters;
    auto listener = std::make_shared<Listener>();
    for (int i = 0; i < 2; ++i) {
        filters.push_back(MQVideoLineoFilter030::makeForSize({64, 48}));
        filters.back()->setFilterSettings({inkStyle("A")});
        filters.back()->setFilterDelegate(listener);
        filters.back()->performTransition(kMQLineoTransitionReveal, 2);
    }
    const auto in = disc(64, 48);
    for (double t = 0; t < 3; t += 0.5) {
        for (const auto& f : filters) f->processCIImage(in);
        ProcessClock::advance(0.5);
    }
    ASSERT_EQ(listener->calls.size(), 2u);
    EXPECT_EQ(listener->calls[0].first, filters[0].get());
    EXPECT_EQ(listener->calls[1].first, filters[1].get());
    EXPECT_EQ(listener->calls[0].second, kMQLineoTransitionReveal);
}

TEST_F(Lineo030, ExportImageUnchangedTwoFramesLater) {
    auto f = notLive<MQVideoLineoFilter030>({64, 48});
    f->setFilterSettings({inkStyle("A")});
    ASSERT_NE(f->processCIImage(disc(64, 48)), nullptr);
    const auto held = f->preferedImageForExport();
    ASSERT_NE(held, nullptr);
    const auto before = floats(held);
    for (double v : {1.0, 0.0, 0.3}) f->processCIImage(solid(v, 64, 48));  // the work buffers turn over
    EXPECT_EQ(floats(held), before);
    EXPECT_NE(floats(f->preferedImageForExport()), before);
}

TEST_F(Lineo030, TheLineGreyInOnePassAsInItsSteps) {
    // A picture of scattered colours (translucent ones too), a mask that fades in and ends inside
    // the frame, and a translucent background: lips grey, source in, over, gamma 0.5.
    std::vector<uint8_t> px(64 * 48 * 4), mask(40 * 30 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 2654435761u) >> 24);
    for (size_t i = 0; i < px.size(); i += 4)
        for (int c = 0; c < 3; ++c) px[i + size_t(c)] = std::min(px[i + size_t(c)], px[i + 3]);
    for (size_t i = 0; i < mask.size(); i += 4) mask[i] = mask[i + 1] = mask[i + 2] = mask[i + 3] = uint8_t(i % 256);
    const auto picture = CIImage::imageWithBitmapData(px, 64 * 4, {64, 48}, kCIFormatRGBA8);
    const auto fade = CIImage::imageWithBitmapData(mask, 40 * 4, {40, 30}, kCIFormatRGBA8)
                          ->imageByApplyingTransform(CGAffineTransformMakeTranslation(10, 6));
    auto style = inkStyle("A");
    for (auto background : {UIColor::colorWithWhite(1, 1), UIColor::colorWithRed(0.2, 0.4, 0.6, 0.5)}) {
        style->setCompositionBackgroundColor(background);
        const auto steps = floats(MQVideoLineoFilter030::applyFadeMask(K::grayscaleEnhanceLips(picture), fade, *style)
                                      ->imageByApplyingFilter("CIGammaAdjust", {{"inputPower", 0.5}}));
        const auto fused = floats(MQVideoLineoFilter030::fadedLineGrey(picture, fade, *style));
        ASSERT_EQ(fused.size(), steps.size());
        for (size_t i = 0; i < fused.size(); ++i) ASSERT_NEAR(fused[i], steps[i], 1e-6) << i;
    }
}

// ---- faults that would spoil a frame -------------------------------------------------------

TEST_F(Lineo030, ZeroRadiiAndThresholdsDrawFiniteFrames) {
    // An upper line radius of 0 (the minimum radius with no scale-up to measure) and a Levels
    // threshold of 0 (nothing to scale the dark side by).
    auto style = inkStyle("A", kMQLineoBlobThresholdModeLevels);
    style->setHighFreqBlurRadiusUpper(0);
    style->setWeightedResultThreshold(0);
    style->setBlobThresholdModeDelta(3);
    auto f = notLive<MQVideoLineoFilter030>({64, 48});
    f->setFilterSettings({style});
    const auto out = f->processCIImage(disc(64, 48));
    ASSERT_NE(out, nullptr);
    const MQLineoFrameControls controls = f->frameControls();
    const MQLineoComposition composition = f->processPipelineComposition(disc(64, 48), *style, controls);
    const MQLineoLines lines = f->processPipelineLineoRender_LinesForImage(composition.picture, composition.fadeMask,
                                                                           *style, controls, composition.filterScale);
    EXPECT_TRUE(std::isfinite(lines.detailScaleAdjust));
    for (float v : floats(out)) ASSERT_TRUE(std::isfinite(v));
}

CIImageRef speckled(int w, int h, const std::vector<int>& columns) {
    std::vector<uint8_t> px(size_t(w * h * 4), 230);
    for (int column : columns)
        for (int y = h / 2; y < h / 2 + 2; ++y)
            for (int x = column; x < column + 2; ++x) std::memset(&px[(size_t(y) * size_t(w) + size_t(x)) * 4], 0, 3);
    return CIImage::imageWithBitmapData(px, size_t(w) * 4, {double(w), double(h)}, kCIFormatRGBA8);
}

TEST_F(Lineo030, SpecksAreRemovedUpToTheFramesRightEdge) {
    // 600 is no multiple of 16 (rows padded to 608): a speck at the right edge goes as one inside.
    auto style = inkStyle("A");
    style->setFilterBaseResolution(400);
    style->setWeightedResultThreshold(-1);
    style->setNoiseReductionFactorDk(8);
    auto f = notLive<MQVideoLineoFilter030>({600, 400});
    f->setFilterSettings({style});
    const auto plain = floats(f->processCIImage(speckled(600, 400, {})));
    EXPECT_EQ(f->workBufferSize().width, 608);
    style->setNoiseReductionEnabled(false);  // the speck is drawn when nothing removes it
    EXPECT_NE(floats(f->processCIImage(speckled(600, 400, {598}))), plain);
    style->setNoiseReductionEnabled(true);
    for (int column : {300, 598}) EXPECT_EQ(floats(f->processCIImage(speckled(600, 400, {column}))), plain) << column;
}

// The line source is sharpened as the style asks: by the generation's own hard recipe for a plain
// unsharp-mask style, not at all for a style that asks for none (its line texture must not turn
// into strokes), and by the style's own radius and amount for a manual one. On a busy scene the
// hard recipe draws far more strokes than the other two.
TEST_F(Lineo030, TheLineSourceIsSharpenedAsTheStyleAsks) {
    const BusyScene scene = busyScene();
    const CGSize size = scene.image->extent().size;
    auto darkShare = [&](int32_t mode) {
        auto style = inkStyle("ink");
        style->setFilterBaseResolution(320);
        style->setHighFreqBlurRadiusLower(1);
        style->setHighFreqBlurRadiusUpper(3);
        style->setHighFreqUnsharpMaskStrength(12);
        style->setWeightedResultThreshold(0.001);  // no black tones: only the strokes are dark
        style->setNoiseReductionPreEnhanceAlpha(2.5);
        style->setNoiseReductionPreEnhanceBeta(0.8);
        style->setHighFreqPreEnhanceMode(mode);
        auto f = notLive<MQVideoLineoFilter030>(size);
        f->setFilterSettings({style});
        const CIImageRef out = f->processCIImage(scene.image);
        EXPECT_NE(out, nullptr);
        if (!out) return 0.0;
        const std::vector<float> px = floats(out);
        double dark = 0;
        for (size_t i = 0; i < px.size(); i += 4) dark += px[i] < 0.2f;
        return dark / double(px.size() / 4);
    };
    const double hard = darkShare(kMQLineoPreEnhanceModeUnsharpMask), none = darkShare(kMQLineoPreEnhanceModeNone),
                 manual = darkShare(kMQLineoPreEnhanceModeUnsharpMaskManual);
    EXPECT_GT(hard, 2 * manual);
    EXPECT_GE(manual, none);
    EXPECT_GT(none, 0.0);  // strokes still drawn
}

// ---- golden pixels ---------------------------------------------------------------------------

// The golden frame of the live filter's golden tests (LineoTestFrames.h); the halftone
// screen is a name the bundle does not hold.
MQLineoSettingsV3Ref style030(int32_t mode, const Knobs& k = {}) {
    auto s = lineotest::goldenStyle(mode, k);
    s->setBlobThresholdModeString1("Textures/No Such Halftone.png");
    return s;
}

template <class Filter>
std::array<RGB, 4> regions(Filter& f, const MQLineoSettingsV3Ref& style) {
    f.setFilterSettings({style});
    f.setCurrentFilterIndex(0);
    const auto out = f.processCIImage(quadrants());
    EXPECT_NE(out, nullptr);
    return out ? centres(floats(out)) : std::array<RGB, 4>{};
}

class Lineo030Golden : public Lineo030 {
protected:
    void SetUp() override {
        Lineo030::SetUp();
        f029 = notLive<MQVideoLineoFilter029>({kSide, kSide});
        f030 = notLive<MQVideoLineoFilter030>({kSide, kSide});
    }
    std::shared_ptr<MQVideoLineoFilter029> f029;
    std::shared_ptr<MQVideoLineoFilter030> f030;
};

TEST_F(Lineo030Golden, ModesItSharesDrawAs029Does) {
    for (int32_t mode = 0; mode <= 68; ++mode) {
        if (mode == kMQLineoBlobThresholdModeHalftone1 || mode == kMQLineoBlobThresholdModeIllustration11) continue;
        SCOPED_TRACE(mode);
        Knobs k;
        if (mode >= kMQLineoBlobThresholdModeIllustration06) k.alpha = 4;  // posterise levels
        if (mode == kMQLineoBlobThresholdModeComics01) k.alpha = 0.7, k.beta = 2.0;
        expectRegions(regions(*f030, style030(mode, k)), regions(*f029, lineotest::goldenStyle(mode, k)));
    }
    // BW, ColorCMY and codes outside the table: thr(largest channel, 0.45).
    for (int32_t mode : {0, 5, 75, -1}) {
        SCOPED_TRACE(mode);
        expectRegions(regions(*f030, style030(mode)), {grey(0), grey(1), grey(1), grey(1)});
    }
}

TEST_F(Lineo030Golden, Halftone1WithoutItsScreenDrawsItsLevels) {
    // Dark (0.2 ≤ T): P = 0.2 × 0.5/0.45 = 0.222; 3 levels with edges 1.5: 0 − (0.222 − 1/6) × 1.5
    // clamps to 0; ranged × (β − α) + α + 0.5 = 0.7; floor to one level → 0; screened with 0.2 →
    // 0.2. The others are above T: transparent, the white ground shows → 1.
    expectRegions(regions(*f030, style030(kMQLineoBlobThresholdModeHalftone1)),
                  {grey(0.2f), grey(1), grey(1), grey(1)});
    // Raised by α: 0.7 + 0.4 = 1.1 stays white under the one-level floor.
    Knobs raised;
    raised.alpha = 0.6, raised.beta = 1.2;
    expectRegions(regions(*f030, style030(kMQLineoBlobThresholdModeHalftone1, raised)),
                  {grey(1), grey(1), grey(1), grey(1)});
}

TEST_F(Lineo030Golden, Illustration11RangesItsLevelsAndSoftensByTheStyle) {
    // X at the luminance of posterise(X^β, 4)^γ (029: dark 0.5, light 0.866 …), then × ε + δ.
    Knobs k;
    k.alpha = 4, k.epsilon = 0.5, k.delta = 0.1;
    const std::array<RGB, 4> ranged{grey(0.35f), grey(0.533f), RGB{0.825f, 0.225f, 0.225f},
                                    RGB{0.2692f, 0.4692f, 0.6692f}};
    expectRegions(regions(*f030, style030(kMQLineoBlobThresholdModeIllustration11, k)), ranged, 1e-3);
    // ζ = 0.6 … η = 0.9: the neutral mask 0.5 is lifted to 0.6, adding 0.2 × the line colour
    // (black screened over neutral grey: 0.5) to every tone.
    k.zeta = 0.6, k.eta = 0.9;
    std::array<RGB, 4> lifted = ranged;
    for (auto& c : lifted) c = {c.r + 0.1f, c.g + 0.1f, c.b + 0.1f};
    expectRegions(regions(*f030, style030(kMQLineoBlobThresholdModeIllustration11, k)), lifted, 1e-3);
}

TEST_F(Lineo030Golden, AColourMapMissingFromTheBundleLeavesTheTonesUnmapped) {
    // ColorRGB draws the picture through its map; a map the bundle lacks leaves it as it is
    // (029 takes the mode's own map instead).
    auto style = style030(kMQLineoBlobThresholdModeColorRGB);
    style->setPostBlobsColorizeMapName("Textures/No Such Map.png");
    expectRegions(regions(*f030, style), {kDark, kLight, kRed, kSea});
    EXPECT_EQ(f030->colorize(), nullptr);
    regions(*f029, style);
    EXPECT_NE(f029->colorize(), nullptr);
}

TEST_F(Lineo030, TheHalftoneStylePrintsDotsInTheMidTones) {
    // A flat tone of 0.4 under the threshold 0.5 is the third of six levels, ranged above 1:
    // the screen's dots are cut where the cone passes the excess, so the frame is white paper
    // with separate dots in rows of the screen's pitch.
    auto style = MQLineoStyleSets::buildStyle({"Halftone", {"Settings/Lineo v030 Halftone.plist"}});
    ASSERT_EQ(style->blobThresholdMode(), kMQLineoBlobThresholdModeHalftone1);
    auto f = notLive<MQVideoLineoFilter030>({320, 240});
    f->setFilterSettings({style});
    const auto px = floats(f->processCIImage(solid(0.4, 320, 240)));
    ASSERT_FALSE(px.empty());
    size_t ink = 0, changes = 0;
    for (int y = 40; y < 200; ++y) {
        bool last = false;
        for (int x = 40; x < 280; ++x) {
            const float* p = &px[(size_t(y) * 320 + size_t(x)) * 4];
            const bool dark = (p[0] + p[1] + p[2]) / 3 < 0.5f;
            ink += dark;
            changes += x > 40 && dark != last;
            last = dark;
        }
    }
    const double share = double(ink) / (160.0 * 240.0);
    EXPECT_GT(share, 0.05);
    EXPECT_LT(share, 0.5);
    // Dots, not a few blotches: ink begins and ends about twice every six pixels along a row.
    EXPECT_GT(double(changes) / 160.0, 240.0 / 6 / 2);
    EXPECT_NE(f->halftoneTexture(), nullptr);
}

// What the program's --generation 030 does: every filter the manager makes is 030's, driven
// through the base the camera and sharing screens hold; its icons and exports are 030's drawings.
TEST_F(Lineo030, TheFilterManagerMakesThe030FiltersItIsGiven) {
    const auto dir = std::filesystem::temp_directory_path() / ("lineo030-manager-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    NSUserDefaults::resetStandardForTesting(dir.string());
    MQLineoFilterManager::setFilterMaker([](const IplImage* format, uint64_t fps, double maxTime) {
        return MQVideoLineoFilter030::initWithImageWithFormat(format, fps, maxTime);
    });
    {
        MQLineoFilterManager manager;
        for (const auto& f : {manager.filterWrapper(), manager.filterWrapperForExport(),
                              manager.filterWrapperForPreview(), manager.filterWrapperForIcons()})
            EXPECT_NE(std::dynamic_pointer_cast<MQVideoLineoFilter030>(f), nullptr);
        EXPECT_FALSE(manager.filterWrapper()->filterIsNotLive());
        EXPECT_TRUE(manager.filterWrapperForExport()->filterIsNotLive());
        EXPECT_NE(manager.cachedIcon("LUX"), nullptr);
        manager.filterWrapper()->useFilterName("POOL");
        manager.copyLiveFilterStateToExportFilter();
        EXPECT_EQ(manager.filterWrapperForExport()->currentFilterIndex(),
                  manager.filterWrapper()->currentFilterIndex());
        const CGSize size = MQLineoGlobals::CaptureBufferSize();
        std::shared_ptr<IplImage> frame(cvCreateImage(cvSize(int(size.width), int(size.height)), IPL_DEPTH_8U, 4),
                                        [](IplImage* i) { cvReleaseImage(&i); });
        std::memset(frame->imageData, 90, size_t(frame->imageSize));
        EXPECT_NE(manager.processFrameForExportAsCIImage(frame.get()), nullptr);
    }
    MQLineoFilterManager::setFilterMaker(nullptr);
    std::filesystem::remove_all(dir);
}

// ---- a photograph through both hooks ---------------------------------------------------------

// As the pipeline drives a wrapper: the camera's BGRA bytes to processCVImage, then a Core
// Image image over the same bytes to processCIImage. Each of the app's first styles and a
// halftone style draws the street: ink where the photo is dark or edged, paper where it is
// light, so the drawing's darkness follows the photo's block by block.
TEST_F(Lineo030, APhotographDrawnThroughBothHooks) {
    WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg");
    const int W = 938, H = 750;
    auto ui = UIImage::imageWithContentsOfFile(wembletest::photoPath("leuvenB.jpg"));
    ASSERT_NE(ui, nullptr);
    CIImageRef photo = CIImage::imageWithUIImage(ui);
    const CGSize ps = photo->extent().size;
    const double s = std::max(W / ps.width, H / ps.height) * (1 + 1e-9);
    photo = photo->imageByApplyingTransform(CGAffineTransformMakeScale(s, s));
    std::shared_ptr<IplImage> bgra(cvCreateImage(cvSize(W, H), IPL_DEPTH_8U, 4),
                                   [](IplImage* i) { cvReleaseImage(&i); });
    CIContext::context()->render(photo, bgra->imageData, bgra->widthStep, CGRectMake(0, 0, W, H), kCIFormatBGRA8);

    // Mean darkness of 50-pixel blocks of RGBA or BGRA floats.
    auto blockDarkness = [&](const std::vector<float>& px) {
        std::vector<double> blocks;
        for (int by = 0; by < H / 50; ++by)
            for (int bx = 0; bx < W / 50; ++bx) {
                double sum = 0;
                for (int y = by * 50; y < by * 50 + 50; ++y)
                    for (int x = bx * 50; x < bx * 50 + 50; ++x) {
                        const float* p = &px[(size_t(y) * size_t(W) + size_t(x)) * 4];
                        sum += 1 - (p[0] + p[1] + p[2]) / 3;
                    }
                blocks.push_back(sum / 2500);
            }
        return blocks;
    };
    std::vector<float> photoPx(size_t(W) * H * 4);
    for (size_t i = 0; i < photoPx.size(); ++i) photoPx[i] = float(uint8_t(bgra->imageData[i])) / 255.0f;
    const auto photoBlocks = blockDarkness(photoPx);
    auto correlation = [](const std::vector<double>& a, const std::vector<double>& b) {
        double ma = 0, mb = 0;
        for (size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
        ma /= double(a.size()), mb /= double(b.size());
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < a.size(); ++i)
            ab += (a[i] - ma) * (b[i] - mb), aa += (a[i] - ma) * (a[i] - ma), bb += (b[i] - mb) * (b[i] - mb);
        return ab / std::sqrt(aa * bb);
    };

    auto styles = MQLineoStyleSets::build(8).styles;
    styles.resize(std::min<size_t>(styles.size(), 4));
    // The styles of 030's own modes.
    const std::pair<const char*, int32_t> own[] = {{"Halftone", kMQLineoBlobThresholdModeHalftone1},
                                                   {"Flat15", kMQLineoBlobThresholdModeFlat15},
                                                   {"Flat16", kMQLineoBlobThresholdModeFlat16},
                                                   {"Comics02", kMQLineoBlobThresholdModeComics02}};
    for (const auto& [name, mode] : own) {
        auto style = MQLineoStyleSets::buildStyle({name, {std::string("Settings/Lineo v030 ") + name + ".plist"}});
        ASSERT_EQ(style->blobThresholdMode(), mode) << name;
        styles.push_back(style);
    }
    auto f = notLive<MQVideoLineoFilter030>({double(W), double(H)});
    f->setFilterSettings(styles);
    for (size_t i = 0; i < styles.size(); ++i) {
        SCOPED_TRACE(styles[i]->filterName());
        f->setCurrentFilterIndex(int64_t(i));
        ASSERT_EQ(f->processCVImage(bgra.get()), bgra.get());
        const auto frame = CIImage::imageWithBitmapDataNoCopy(bgra->imageData, size_t(bgra->widthStep),
                                                              {double(W), double(H)}, kCIFormatBGRA8);
        const auto drawn = f->processCIImage(frame);
        ASSERT_NE(drawn, nullptr);
        ASSERT_TRUE(CGRectEqualToRect(drawn->extent(), CGRectMake(0, 0, W, H)));
        const auto px = floats(drawn);
        size_t ink = 0, paper = 0;
        for (size_t p = 0; p < px.size(); p += 4) {
            const float v = (px[p] + px[p + 1] + px[p + 2]) / 3;
            ink += v<0.3f, paper += v> 0.8f;
        }
        const double pixels = double(W) * H;
        EXPECT_GT(double(ink) / pixels, 0.01);
        EXPECT_GT(double(paper) / pixels, 0.05);
        // Washes may lighten dark walls (Flat15 paints brick as a pale wash under its ink), so
        // the drawing follows the photo loosely, never at random (about 0).
        EXPECT_GT(correlation(photoBlocks, blockDarkness(px)), 0.3);
        // Kept for a look.
        const auto png = UIImagePNGRepresentation(UIImage::imageWithCGImage(
            CIContext::context()->createCGImage(drawn, drawn->extent()), 1, UIImageOrientationUp));
        std::ofstream(wembletest::screenshotPath("lineo030-" + styles[i]->filterName() + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
}

}  // namespace
