// Generations 027 and 028 and their helpers: the texture cache, the speck pass, composition
// rectangles, timed controls under the manual clock, blob-mode pixels, transitions, exports.
#include "MQLineoDetailReduction.h"
#include "MQLineoSettingsV2.h"
#include "MQSpeckPass.h"
#include "MQVideoLineoFilter027.h"
#include "MQVideoLineoFilter028.h"
#include "MQVideoLineoFilterCachedImage.h"

#include "app/rendering/MQLineoStages.h"
#include "app/rendering/MQLineoTexturePlacement.h"

#include <CoreImage/CIContext.h>
#include <Foundation/NSBundle.h>
#include <Foundation/ProcessClock.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using Pixel = std::array<uint8_t, 4>;

Pixel pixel(const CIImageRef& image, double x, double y) {
    std::array<uint8_t, 4> p{};
    CIContext::context()->render(image, p.data(), 4, CGRectMake(x, y, 1, 1), kCIFormatRGBA8);
    return p;
}

std::vector<uint8_t> bytes(const CIImageRef& image, CGRect r) {
    std::vector<uint8_t> out(size_t(r.size.width * r.size.height * 4));
    CIContext::context()->render(image, out.data(), ptrdiff_t(r.size.width * 4), r, kCIFormatRGBA8);
    return out;
}

CIImageRef plain(const CIColor& c, double w, double h) {
    return CIImage::imageWithColor(c)->imageByCroppingToRect(CGRectMake(0, 0, w, h));
}

/// A picture with something to draw: dark discs and bars on a light ground, in colour.
CIImageRef barsPicture(double w, double h, double shift = 0) {
    CIImageRef out = plain(CIColor(0.85, 0.82, 0.78, 1), w, h);
    for (int i = 0; i < 4; ++i) {
        const double x = w * (0.15 + 0.2 * i) + shift, y = h * (0.3 + 0.1 * (i % 2));
        out = CIImage::imageWithColor(CIColor(0.15 + 0.1 * i, 0.2, 0.5 - 0.1 * i, 1))
                  ->imageByCroppingToRect(CGRectMake(x, y, w * 0.1, h * 0.4))
                  ->imageByCompositingOverImage(out);
    }
    return out;
}

class LaterGenerations : public testing::Test {
protected:
    void SetUp() override {
        NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
        ProcessClock::useManualClock();
    }
    void TearDown() override { ProcessClock::useSystemClock(); }

    /// A version-3 style from the base the 028 set uses for black and white, edited.
    static MQLineoSettingsV3Ref style(const std::function<void(MQLineoSettingsV3&)>& edit = {}) {
        auto s = MQLineoSettingsV3::initWithSettingsFile("Settings/Lineo v029 BW");
        if (edit) edit(*s);
        return s;
    }
    static std::shared_ptr<MQVideoLineoFilter028> filter028(CGSize size, MQVideoLineoFilter028::StyleList styles) {
        auto f = MQVideoLineoFilter028::makeForSize(size);
        f->setFilterSettings(std::move(styles));
        f->setCurrentFilterIndex(0);
        return f;
    }
    /// The style at the filter's index.
    static const MQLineoSettingsV3& chosen(const MQVideoLineoFilter028& f) {
        return *(*f.filterSettings())[size_t(f.currentFilterIndex())];
    }
};

class Counter : public MQVideoLineoFilterDelegate {
public:
    void FilterTransitionDidComplete(MQVideoLineoFilterAbstract*, MQLineoTransition type) override {
        types.push_back(type);
    }
    std::vector<MQLineoTransition> types;
};

}  // namespace

// One load per name for the process; a cache holds one texture until the name changes.
TEST_F(LaterGenerations, TextureCacheLoadsOncePerNameAndKeepsMisses) {
    auto a = MQVideoLineoFilterCachedImage::make(), b = MQVideoLineoFilterCachedImage::make();
    EXPECT_EQ(a->image(), nullptr);
    const std::string paper = "Textures/Paper-Canvas-01.png", noise = "Textures/Noise-Tile-8px-01.png";
    const CIImageRef untiled = a->imageNamed(paper, false);
    ASSERT_NE(untiled, nullptr);
    EXPECT_EQ(a->imageNamed(paper, true), untiled) << "same name: the held image, whatever the tiling";
    EXPECT_EQ(b->imageNamed(paper, false), untiled) << "decoded once for the process";
    const CIImageRef tiled = a->imageNamed(noise, true);
    ASSERT_NE(tiled, nullptr);
    EXPECT_TRUE(CGRectIsInfinite(tiled->extent())) << "tiled over the plane";
    EXPECT_EQ(a->textureName(), noise);

    testing::internal::CaptureStderr();
    EXPECT_EQ(a->imageNamed("Textures/No-Such-Texture-For-The-Cache.png", false), nullptr);
    EXPECT_EQ(a->textureName(), "Textures/No-Such-Texture-For-The-Cache.png");
    EXPECT_EQ(b->imageNamed("Textures/No-Such-Texture-For-The-Cache.png", true), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = log.find("No-Such-Texture-For-The-Cache"); at != std::string::npos;
         at = log.find("No-Such-Texture-For-The-Cache", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << "a miss is looked up once: " << log;
}

// The speck pass covers the frame's own columns: a speck touching the right edge of a frame
// whose width is not a multiple of 16 goes like any other.
TEST_F(LaterGenerations, SpecksAreRemovedUpToTheRightEdge) {
    CIImageRef lines = plain(CIColor(0.5, 0.5, 0.5, 1), 600, 40);
    for (double x : {300.0, 598.0})
        lines = plain(CIColor(0, 0, 0, 1), 2, 2)
                    ->imageByApplyingTransform(CGAffineTransformMakeTranslation(x, 20))
                    ->imageByCompositingOverImage(lines);
    lines = plain(CIColor(0, 0, 0, 1), 60, 6)->imageByCompositingOverImage(lines);  // a stroke that stays
    MQLineoDetailReduction specks;
    const CIImageRef out = specks.removeSpecks(lines, 9, 9);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(specks.bufferSize().width, 608);
    EXPECT_EQ(pixel(out, 300, 20)[0], 128);
    EXPECT_EQ(pixel(out, 598, 20)[0], 128);
    EXPECT_EQ(pixel(out, 599, 21)[0], 128);
    EXPECT_EQ(pixel(out, 10, 2)[0], 0);
    EXPECT_EQ(speck::minimumArea(3, 1), 9);
}

// 027's canvas: a square of the longer side with the picture centred (moved up by 280 on a
// 1280 × 720 frame), or the picture's own extent; the filter scale from the shorter side.
TEST_F(LaterGenerations, Composition027SquaresOrKeepsTheFrame) {
    auto f = MQVideoLineoFilter027::make();
    f->setFilterSettings({MQLineoSettingsV2::make()});
    f->processCVImage(nullptr);
    ASSERT_TRUE(f->currentLineoSettings());
    const CIImageRef red = plain(CIColor(1, 0, 0, 1), 1280, 720);
    const MQLineoSettingsV2& style = *f->currentLineoSettings();
    f->setAspectRatio(MQVideoLineoFilter027::kAspectRatioSquare);
    const MQLineoComposition square = f->processPipelineComposition(red, style);
    EXPECT_TRUE(CGRectEqualToRect(square.picture->extent(), CGRectMake(0, 0, 1280, 1280)));
    EXPECT_DOUBLE_EQ(square.filterScale, 1280 / 640.0);
    ASSERT_TRUE(square.fadeMask);
    EXPECT_TRUE(CGRectEqualToRect(square.fadeMask->extent(), CGRectMake(0, 0, 1280, 720)))
        << "stretched over the frame";
    EXPECT_EQ(pixel(square.picture, 640, 100), (Pixel{128, 128, 128, 255})) << "mid grey below the picture";
    EXPECT_EQ(pixel(square.picture, 640, 640)[0], 255) << "the picture, moved up by 280";
    EXPECT_EQ(pixel(square.picture, 640, 1100), (Pixel{128, 128, 128, 255})) << "mid grey above it";
    f->setAspectRatio(MQVideoLineoFilter027::kAspectRatioFrame);
    const MQLineoComposition own = f->processPipelineComposition(red, style);
    EXPECT_TRUE(CGRectEqualToRect(own.picture->extent(), CGRectMake(0, 0, 1280, 720)));
    EXPECT_DOUBLE_EQ(own.filterScale, 720 / 640.0);
}

// 028's framing: the square crop at x = 280 of a 1280 × 720 frame, and a composite scale of 0.5
// on a 1001-pixel frame moving the picture by trunc(250.25) = 250.
TEST_F(LaterGenerations, Composition028CropsAndScales) {
    auto f = filter028({1280, 720}, {style()});
    f->setCropWhenCompositing(true);
    f->setAspectRatio(kMQLineoAspectRatioSquare);
    ProcessClock::advance(1);
    const MQLineoComposition square =
        f->processPipelineComposition(plain(CIColor(1, 0, 0, 1), 1280, 720), chosen(*f), f->frameControls());
    EXPECT_TRUE(CGRectEqualToRect(square.picture->extent(), CGRectMake(280, 0, 720, 720)));
    EXPECT_DOUBLE_EQ(square.filterScale, 720 / chosen(*f).filterBaseResolution());

    auto z = filter028({1001, 800}, {style()});
    z->setIgnoreTransitions(true);
    z->setAspectRatio(kMQLineoAspectRatioFullFrame);
    z->setCompositeScale(0.5);
    const MQLineoComposition composed =
        z->processPipelineComposition(plain(CIColor(1, 0, 0, 1), 1001, 800), chosen(*z), z->frameControls());
    const CIImageRef& zoomed = composed.picture;
    EXPECT_TRUE(CGRectEqualToRect(zoomed->extent(), CGRectMake(0, 0, 1001, 800)));
    ASSERT_NE(composed.fadeMask, nullptr);
    EXPECT_DOUBLE_EQ(composed.fadeMask->extent().origin.x, 250);
    EXPECT_DOUBLE_EQ(composed.fadeMask->extent().size.width, 500.5);
    EXPECT_EQ(pixel(zoomed, 100, 400), (Pixel{255, 255, 255, 255})) << "the border in the background colour";
    EXPECT_GT(pixel(zoomed, 500, 400)[0], 250);
    EXPECT_LT(pixel(zoomed, 500, 400)[1], 5) << "the picture in the middle";

    z->setUseInverseCompositeScale(true);
    EXPECT_DOUBLE_EQ(
        z->processPipelineComposition(plain(CIColor(1, 0, 0, 1), 1001, 800), chosen(*z), z->frameControls())
            .filterScale,
        2 * 800 / chosen(*z).filterBaseResolution());
}

// Under the manual clock: the crop runs from square to full frame in 0.05 s, asking for the full
// frame again changes nothing, and after a style change the paper blends from the old paper to
// the new in 0.05 s.
TEST_F(LaterGenerations, TimedControlsOf028) {
    auto f = filter028(
        {640, 480}, {style(), style([](MQLineoSettingsV3& s) { s.setColorPaper(UIColor::colorWithRed(1, 0, 0, 1)); })});
    f->setAspectRatio(kMQLineoAspectRatioSquare);
    ProcessClock::advance(1);
    f->setAspectRatio(kMQLineoAspectRatioFullFrame);
    ProcessClock::advance(0.025);
    const double mid = f->aspectRatioInterpolation()->interpolateWithTime(ProcessClock::absoluteTime());
    EXPECT_GT(mid, 0.1);
    EXPECT_LT(mid, 0.9);
    ProcessClock::advance(0.025);
    EXPECT_DOUBLE_EQ(f->aspectRatioInterpolation()->interpolateWithTime(ProcessClock::absoluteTime()), 1);
    f->setAspectRatio(kMQLineoAspectRatioFullFrame);
    ProcessClock::advance(0.01);
    EXPECT_DOUBLE_EQ(f->aspectRatioInterpolation()->interpolateWithTime(ProcessClock::absoluteTime()), 1)
        << "the same ratio again leaves the full frame";

    const CIImageRef white = plain(CIColor(1, 1, 1, 1), 8, 8);
    auto paperNow = [&] {
        f->filterChangeInterpolation()->interpolateWithTime(ProcessClock::absoluteTime());
        return pixel(f->processPipelineFinalComposite(white, chosen(*f)), 4, 4);
    };
    const Pixel before = paperNow();
    f->incrementFilter();
    EXPECT_EQ(f->currentFilterIndex(), 1);
    EXPECT_EQ(paperNow(), before) << "right after the change: the previous paper";
    ProcessClock::advance(0.025);
    const Pixel half = paperNow();
    EXPECT_LT(half[1], before[1]);
    EXPECT_GT(half[1], 10);
    ProcessClock::advance(0.03);
    EXPECT_EQ(paperNow(), (Pixel{255, 0, 0, 255}));
    f->incrementFilter();
    EXPECT_EQ(f->currentFilterIndex(), 0);
    f->decrementFilter();
    EXPECT_EQ(f->currentFilterIndex(), 1);
    f->setCurrentFilterIndex(-1);
    EXPECT_EQ(f->currentFilterIndex(), 1);
}

// An empty style list: stepping and choosing do nothing, frames pass through, in both generations.
TEST_F(LaterGenerations, EmptyStyleListsPassFramesThrough) {
    const CIImageRef in = barsPicture(64, 48);
    auto f = MQVideoLineoFilter028::makeForSize({64, 48});
    f->incrementFilter();
    f->decrementFilter();
    f->setCurrentFilterIndex(3);
    f->processCVImage(nullptr);
    EXPECT_EQ(f->processCIImage(in), in);
    auto g = MQVideoLineoFilter027::make();
    g->incrementFilter();
    g->decrementFilter();
    g->selectFilterIndex(2);
    g->processCVImage(nullptr);
    EXPECT_EQ(g->processCIImage(in), in);
    // 027 keeps its current style when the list lets go of it.
    g->setFilterSettings({MQLineoSettingsV2::make()});
    g->processCVImage(nullptr);
    g->setFilterSettings({});
    ASSERT_TRUE(g->currentLineoSettings());
    EXPECT_NE(g->processCIImage(in), nullptr);
}

// Blob modes on a two-tone blob image: Levels gives the blob colour below the threshold and white
// above it, with threshold 0 nothing divides by zero; modes 3, 5, 6 and 29 to 69 draw what mode 0
// draws; mode 8 hands K on untouched; a colour map that cannot be loaded leaves colours unmapped.
TEST_F(LaterGenerations, BlobModesOf028) {
    const CIImageRef K =
        plain(CIColor(0.3, 0.3, 0.3, 1), 4, 4)->imageByCompositingOverImage(plain(CIColor(0.7, 0.7, 0.7, 1), 8, 4));
    const CIImageRef C = plain(CIColor(0.5, 0.5, 0.5, 1), 8, 4);
    auto f = filter028({8, 4}, {style()});
    auto J = [&](const std::function<void(MQLineoSettingsV3&)>& edit) {
        auto s = style(edit);
        return f->processPipelineLineoRender_ColorizeBlobs(K, C, {}, nullptr, *s, 1);
    };
    const CIImageRef levels = J([](MQLineoSettingsV3& s) {
        s.setBlobThresholdMode(kMQLineoBlobThresholdModeLevels);
        s.setWeightedResultThreshold(0.6);
        s.setBlobThresholdModeAlpha(0);
        s.setBlobThresholdModeBeta(0.6);
        s.setBlobThresholdModeDelta(3);
        s.setColorBlobsA(UIColor::colorWithRed(0.8, 0.1, 0.1, 1));
        s.setPostBlobsAddTexture(false);
    });
    EXPECT_EQ(pixel(levels, 1, 1), (Pixel{204, 26, 26, 255}));
    EXPECT_EQ(pixel(levels, 6, 1), (Pixel{255, 255, 255, 255}));
    const CIImageRef zero = J([](MQLineoSettingsV3& s) {
        s.setBlobThresholdMode(kMQLineoBlobThresholdModeLevels);
        s.setWeightedResultThreshold(0);
        s.setBlobThresholdModeDelta(3);
        s.setPostBlobsAddTexture(false);
    });
    EXPECT_EQ(pixel(zero, 1, 1), (Pixel{255, 255, 255, 255})) << "every value above a threshold of 0";

    // Smooth levels with gamma 1: the scaled levels multiplied by white, so unchanged.
    const CIImageRef smooth = J([](MQLineoSettingsV3& s) {
        s.setBlobThresholdMode(kMQLineoBlobThresholdModeSmoothLevels);
        s.setWeightedResultThreshold(0.6);
        s.setBlobThresholdModeBeta(0.5);
        s.setBlobThresholdModeGamma(1);
        s.setBlobThresholdModeDelta(2);
        s.setPostBlobsAddTexture(false);
    });
    // 0.3 → 0.25 below the threshold; levels 2 with edges 0.5: floor(0.5)/2 − (0.25 mod 0.5 − 0.25)·0.5 = 0.
    EXPECT_EQ(pixel(smooth, 1, 1), (Pixel{0, 0, 0, 255}));
    // Flat04: each channel thresholded at 0.75.
    const CIImageRef flat04 = f->processPipelineLineoRender_ColorizeBlobs(
        plain(CIColor(0.8, 0.5, 0.9, 1), 8, 4), C, {}, nullptr, *style([](MQLineoSettingsV3& s) {
            s.setBlobThresholdMode(kMQLineoBlobThresholdModeFlat04);
            s.setPostBlobsAddTexture(false);
        }),
        1);
    EXPECT_EQ(pixel(flat04, 2, 2), (Pixel{255, 0, 255, 255}));

    auto modeImage = [&](int32_t mode) {
        return bytes(J([mode](MQLineoSettingsV3& s) {
                         s.setBlobThresholdMode(mode);
                         s.setWeightedResultThreshold(0.5);
                         s.setPostBlobsAddTexture(false);
                     }),
                     CGRectMake(0, 0, 8, 4));
    };
    const auto bw = modeImage(kMQLineoBlobThresholdModeBW);
    EXPECT_NE(bw[0], bw[6 * 4]) << "dark and light apart";
    std::vector<int32_t> same = {3, 5, 6};
    for (int32_t m = 29; m <= 69; ++m) same.push_back(m);
    for (int32_t m : same) EXPECT_EQ(modeImage(m), bw) << "mode " << m;
    EXPECT_EQ(modeImage(kMQLineoBlobThresholdModeSpot2), bytes(K, CGRectMake(0, 0, 8, 4)));

    // A colour map that cannot be loaded is no map: the colours pass unmapped.
    auto mapped = style([](MQLineoSettingsV3& s) {
        s.setBlobThresholdMode(kMQLineoBlobThresholdModeFlat11);
        s.setPostBlobsColorizeMapName("Textures/No-Such-Map.png");
        s.setPostBlobsAddTexture(false);
    });
    f->setFilterSettings({mapped});
    f->setCurrentFilterIndex(0);
    testing::internal::CaptureStderr();
    ASSERT_NE(f->processPipelineLineoRender(
                  f->processPipelineComposition(barsPicture(8, 4), *mapped, f->frameControls()), *mapped),
              nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(f->colorize(), nullptr);
    EXPECT_EQ(bytes(f->processPipelineLineoRender_ColorizeBlobs(K, C, {}, nullptr, *mapped, 1), CGRectMake(0, 0, 8, 4)),
              bytes(K, CGRectMake(0, 0, 8, 4)));
}

// A finished Reveal is told once by each filter; a White transition never. Cover logs "out".
TEST_F(LaterGenerations, ATransitionIsReportedOncePerFilter) {
    auto counter = std::make_shared<Counter>();
    std::vector<std::shared_ptr<MQVideoLineoFilter028>> filters = {filter028({64, 48}, {style()}),
                                                                   filter028({64, 48}, {style()})};
    for (auto& f : filters) {
        f->setFilterDelegate(counter);
        f->performTransition(kMQLineoTransitionReveal, 0.1);
    }
    const CIImageRef in = barsPicture(64, 48);
    for (int i = 0; i < 6; ++i) {
        for (auto& f : filters) ASSERT_NE(f->processCIImage(in), nullptr);
        ProcessClock::advance(0.05);
    }
    EXPECT_EQ(counter->types, (std::vector<MQLineoTransition>{kMQLineoTransitionReveal, kMQLineoTransitionReveal}));
    filters[0]->performTransition(kMQLineoTransitionWhite, 0.1);
    for (int i = 0; i < 4; ++i, ProcessClock::advance(0.05)) filters[0]->processCIImage(in);
    EXPECT_EQ(counter->types.size(), 2u);
    filters[0]->performTransition(kMQLineoTransitionCover, 0.1);
    testing::internal::CaptureStderr();
    filters[0]->processCIImage(in);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("out"), std::string::npos);
}

// The export image of a frame still shows that frame two frames later: the speck pass never writes
// a buffer an image handed out still reads.
TEST_F(LaterGenerations, AnExportImageIsUnchangedTwoFramesLater) {
    auto f = filter028({160, 120}, {style()});
    f->setIgnoreTransitions(true);
    f->performTransition(kMQLineoTransitionNone, 0);
    ASSERT_TRUE(chosen(*f).noiseReductionEnabled());
    f->processCIImage(barsPicture(160, 120));
    const CIImageRef exported = f->preferedImageForExport();
    ASSERT_NE(exported, nullptr);
    const auto first = bytes(exported, CGRectMake(0, 0, 160, 120));
    for (double shift : {30.0, 55.0}) f->processCIImage(barsPicture(160, 120, shift));
    EXPECT_NE(bytes(f->preferedImageForExport(), CGRectMake(0, 0, 160, 120)), first);
    EXPECT_EQ(bytes(exported, CGRectMake(0, 0, 160, 120)), first);

    auto g = MQVideoLineoFilter027::make();
    g->setFilterSettings({MQLineoSettingsV2::initWithSettingsFile("Settings/V2/Ink")});
    g->processCVImage(nullptr);
    g->processCIImage(barsPicture(160, 120));
    const CIImageRef exported27 = g->preferedImageForExport();
    const auto first27 = bytes(exported27, CGRectMake(0, 0, 160, 120));
    for (double shift : {30.0, 55.0}) g->processCIImage(barsPicture(160, 120, shift));
    EXPECT_EQ(bytes(exported27, CGRectMake(0, 0, 160, 120)), first27);
}
