// The version-1 comic frame (018) and its members.
#include "ComicTestSupport.h"
#include "MQVideoComicFilter008.h"
#include "MQVideoComicFilter009_MultiscaleNormals.h"
#include "MQVideoComicFilter010.h"
#include "MQVideoComicFilter011_LowRes.h"
#include "MQVideoComicFilter012_ReduceNoise.h"
#include "MQVideoComicFilter013.h"
#include "MQVideoComicFilter014.h"
#include "MQVideoComicFilter015_ReduceNoise.h"
#include "MQVideoComicFilter015_Scratchy.h"
#include "MQVideoComicFilter016.h"
#include "MQVideoComicFilter017_OptimizeCCR.h"
#include "MQVideoComicFilter018.h"

#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

#include "WembleTestPhotos.h"

#include <Foundation/ProcessClock.h>
#include <UIKit/UIImage.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

using comictest::greyImage;
using comictest::render;

namespace {

const char* const kBW = "Settings/Comic/Comic V1 BW";

/// A picture with shapes, a dark stripe and a soft gradient: lines, blobs and specks.
CIImageRef scene(int w, int h, CGPoint origin = {0, 0}) {
    return greyImage(
        w, h,
        [=](int x, int y) {
            if ((x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2) < (h / 5) * (h / 5)) return 0.15f;
            if (y > h / 8 && y < h / 8 + 6) return 0.05f;
            if ((x * 7 + y * 3) % 97 == 0) return 0.0f;
            return 0.45f + 0.5f * float(x) / float(w);
        },
        origin);
}

class ComicFrame : public testing::Test {
protected:
    void SetUp() override { comictest::useAppBundle(); }
};

template <class F>
std::shared_ptr<F> with(const std::function<void(MQLineoSettingsV1&)>& edit) {
    auto f = F::initWithSettingsFile(kBW);
    edit(*f->lineoSettings());
    return f;
}

std::vector<float> draw(const std::shared_ptr<CIFilter>& f, const CIImageRef& in) {
    f->setInputImage(in);
    const CIImageRef out = f->outputImage();
    return out ? render(out).v : std::vector<float>();
}

}  // namespace

// With noise reduction the cleaned lines are moved back to the input's origin (50, 20):
// the drawing is the one of the same picture at the origin, moved.
TEST_F(ComicFrame, OriginKeptThroughSpeckRemoval) {
    auto moved = MQVideoComicFilter018::initWithSettingsFile(kBW);
    auto plain = MQVideoComicFilter018::initWithSettingsFile(kBW);
    ASSERT_TRUE(moved->lineoSettings()->noiseReductionEnabled());
    moved->setInputImage(scene(120, 750, {50, 20}));
    plain->setInputImage(scene(120, 750));
    const CIImageRef a = moved->outputImage(), b = plain->outputImage();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(CGRectEqualToRect(a->extent(), CGRectMake(50, 20, 120, 750)));
    EXPECT_EQ(render(a).v, render(b).v);
}

// The members against the frame, case by case.
TEST_F(ComicFrame, MembersAgainstTheFrame) {
    const CIImageRef in = scene(96, 375);
    auto mode = [](int32_t m) { return [m](MQLineoSettingsV1& s) { s.setBlobThresholdMode(m); }; };
    // 013 and 015 take blob mode 2 as mode 0 (grey blobs, plain threshold).
    EXPECT_EQ(draw(with<MQVideoComicFilter013>(mode(2)), in), draw(with<MQVideoComicFilter013>(mode(0)), in));
    EXPECT_EQ(draw(with<MQVideoComicFilter015_ReduceNoise>(mode(2)), in),
              draw(with<MQVideoComicFilter015_ReduceNoise>(mode(0)), in));
    EXPECT_NE(draw(with<MQVideoComicFilter018>(mode(2)), in), draw(with<MQVideoComicFilter018>(mode(0)), in));
    // 016's pre-enhancement mode 2 leaves the grey image alone; 018's blurs it.
    auto pre = [](int32_t m) { return [m](MQLineoSettingsV1& s) { s.setHighFreqPreEnhanceMode(m); }; };
    EXPECT_EQ(draw(with<MQVideoComicFilter016>(pre(2)), in), draw(with<MQVideoComicFilter016>(pre(0)), in));
    EXPECT_NE(draw(with<MQVideoComicFilter018>(pre(2)), in), draw(with<MQVideoComicFilter018>(pre(0)), in));
    EXPECT_EQ(draw(with<MQVideoComicFilter016>(pre(3)), in), draw(with<MQVideoComicFilter018>(pre(3)), in));
    // 017 draws mode 4 as mode 0 (no outline); 018 outlines.
    EXPECT_EQ(draw(with<MQVideoComicFilter017_OptimizeCCR>(mode(4)), in),
              draw(with<MQVideoComicFilter017_OptimizeCCR>(mode(0)), in));
    EXPECT_NE(draw(with<MQVideoComicFilter018>(mode(4)), in), draw(with<MQVideoComicFilter018>(mode(0)), in));

    // Doubling: 008 ignores it; 018 doubles; 012 and 015 export at twice the size always,
    // 018 its merged image at the input's size; nothing before the first frame.
    auto doubled = [](MQLineoSettingsV1& s) { s.setWeightedResultUpscale(true); };
    auto f008 = with<MQVideoComicFilter008>(doubled);
    f008->setInputImage(in);
    EXPECT_EQ(f008->outputImage()->extent().size.width, 96);
    auto f018 = with<MQVideoComicFilter018>(doubled);
    EXPECT_FALSE(f018->preferedImageForExport());
    f018->setInputImage(in);
    EXPECT_EQ(f018->outputImage()->extent().size.width, 192);
    EXPECT_EQ(f018->preferedImageForExport()->extent().size.width, 96);
    auto f012 = MQVideoComicFilter012_ReduceNoise::initWithSettingsFile(kBW);
    auto f015 = MQVideoComicFilter015_Scratchy::initWithSettingsFile(kBW);
    EXPECT_FALSE(f012->preferedImageForExport());
    EXPECT_FALSE(f015->preferedImageForExport());
    for (MQVideoAbstractFilterWrapperDelegate* d : {static_cast<MQVideoAbstractFilterWrapperDelegate*>(f012.get()),
                                                    static_cast<MQVideoAbstractFilterWrapperDelegate*>(f015.get())}) {
        auto* filter = dynamic_cast<CIFilter*>(d);
        filter->setInputImage(in);
        EXPECT_EQ(filter->outputImage()->extent().size.width, 96);
        const CIImageRef exported = d->preferedImageForExport();
        ASSERT_TRUE(exported);
        EXPECT_TRUE(CGRectEqualToRect(exported->extent(), CGRectMake(0, 0, 192, 750)));
    }
    EXPECT_TRUE(f015->respondsToPreprocessRawCapture());
    EXPECT_EQ(f015->preprocessRawCaptureCIImage(in, CGSizeMake(1, 1)), in);
}

// 017 times its speck pass: four lines a run with noise reduction, none without; every
// completed run counts.
TEST_F(ComicFrame, TimingLogOnlyWithNoiseReduction) {
    ProcessClock::useManualClock(true);
    auto f = MQVideoComicFilter017_OptimizeCCR::initWithSettingsFile(kBW);
    f->setInputImage(scene(64, 300));
    auto countLines = [](const std::string& log) { return std::count(log.begin(), log.end(), '\n'); };
    testing::internal::CaptureStderr();
    ASSERT_TRUE(f->outputImage());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(log), 4) << log;
    EXPECT_NE(log.find("To Bitmap, Count: 0, time: 0.00000, average: 0.00000"), std::string::npos) << log;
    EXPECT_NE(log.find("Connected Components, Count: 0"), std::string::npos) << log;
    EXPECT_NE(log.find("Percent, To Bitmap:"), std::string::npos) << log;
    EXPECT_EQ(f->count(), 1u);
    f->lineoSettings()->setNoiseReductionEnabled(false);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(f->outputImage());
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(log), 0) << log;
    EXPECT_EQ(f->count(), 2u);
    ProcessClock::useManualClock(false);
}

// Settings that leave no scale, or no shrink for 010, give no image; so does no input.
TEST_F(ComicFrame, UnusableSettingsAndNoInputGiveNothing) {
    const CIImageRef in = scene(32, 100);
    std::vector<std::shared_ptr<CIFilter>> all = {MQVideoComicFilter008::initWithSettingsFile(kBW),
                                                  MQVideoComicFilter009_MultiscaleNormals::initWithSettingsFile(kBW),
                                                  MQVideoComicFilter010::initWithSettingsFile(kBW),
                                                  MQVideoComicFilter011_LowRes::initWithSettingsFile(kBW),
                                                  MQVideoComicFilter012_ReduceNoise::initWithSettingsFile(kBW),
                                                  MQVideoComicFilter013::initWithSettingsFile(kBW),
                                                  MQVideoComicFilter014::initWithSettingsFile(kBW),
                                                  MQVideoComicFilter015_ReduceNoise::initWithSettingsFile(kBW),
                                                  MQVideoComicFilter015_Scratchy::initWithSettingsFile(kBW),
                                                  MQVideoComicFilter016::initWithSettingsFile(kBW),
                                                  MQVideoComicFilter017_OptimizeCCR::initWithSettingsFile(kBW),
                                                  MQVideoComicFilter018::initWithSettingsFile(kBW)};
    for (size_t i = 0; i < all.size(); ++i) {
        auto* f = dynamic_cast<MQComicSettingsFilter*>(all[i].get());
        EXPECT_FALSE(f->outputImage()) << f->name();
        f->setInputImage(in);
        EXPECT_TRUE(f->outputImage()) << f->name();
        f->lineoSettings()->setFilterBaseResolution(0);
        // 008 alone draws at a fixed scale of the height ÷ 750.
        EXPECT_EQ(bool(f->outputImage()), i == 0) << f->name();
    }
    auto f010 = MQVideoComicFilter010::initWithSettingsFile(kBW);
    f010->lineoSettings()->setLowFreqBlurRadiusLower(0);
    f010->setInputImage(in);
    EXPECT_FALSE(f010->outputImage());
    // A shrink to less than a pixel still draws (the flat ground of an empty normal map).
    f010->lineoSettings()->setLowFreqBlurRadiusLower(1e6);
    const CIImageRef tiny = f010->outputImage();
    ASSERT_TRUE(tiny);
    EXPECT_TRUE(CGRectEqualToRect(tiny->extent(), CGRectMake(0, 0, 32, 100)));
    render(tiny);
}

// 010 reads the normal map of the shrunk blobs: flat ground shows 0.5, a slope falling
// to the right shows values towards 1.5; the output lies at the origin.
TEST_F(ComicFrame, EdgesFromTheShrunkNormalMap) {
    auto f = MQVideoComicFilter010::initWithSettingsFile(kBW);
    f->setInputImage(greyImage(200, 150, [](int x, int) { return x < 100 ? 0.8f : 0.2f; }, {40, 30}));
    const CIImageRef out = f->outputImage();
    ASSERT_TRUE(out);
    EXPECT_TRUE(CGRectEqualToRect(out->extent(), CGRectMake(0, 0, 200, 150)));
    const auto p = render(out);
    EXPECT_GT(p.at(100, 75), 1.2f);
    EXPECT_NEAR(p.at(100, 75, 3), 1.0f, 1e-6);
    for (float v : p.v) EXPECT_TRUE(v >= 0 && v <= 1.5f + 1e-5) << v;
}

// 009: the lines softened across scales, the input's size at the origin.
TEST_F(ComicFrame, MultiscaleLinesAtTheOrigin) {
    auto f = MQVideoComicFilter009_MultiscaleNormals::initWithSettingsFile(kBW);
    f->setInputImage(scene(80, 200, {100, 50}));
    const CIImageRef out = f->outputImage();
    ASSERT_TRUE(out);
    EXPECT_TRUE(CGRectEqualToRect(out->extent(), CGRectMake(0, 0, 80, 200)));
    ASSERT_TRUE(f->multiscale());
    auto kept = f->multiscale();
    f->outputImage();
    EXPECT_EQ(f->multiscale(), kept);
}

// Driven through the pipeline's wrapper: the wrapper's frame is the filter's drawing,
// and its export image the merged image before post-effects.
TEST_F(ComicFrame, DrivenThroughTheFilterWrapper) {
    auto filter = MQVideoComicFilter018::initWithSettingsFile("Settings/Comic/Comic V1 Smooth");
    MQVideoFilterWrapper wrapper;
    wrapper.setFilter(filter);
    EXPECT_FALSE(wrapper.preferedImageForExport());
    const CIImageRef in = scene(64, 200);
    const CIImageRef out = wrapper.processCIImage(in);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->extent().size.width, 128);
    auto direct = MQVideoComicFilter018::initWithSettingsFile("Settings/Comic/Comic V1 Smooth");
    direct->setInputImage(in);
    EXPECT_EQ(render(out).v, render(direct->outputImage()).v);
    const CIImageRef exported = wrapper.preferedImageForExport();
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported, filter->outputImageBeforePostEffects());
    // A member without the protocol gives the wrapper no export image.
    wrapper.setFilter(MQVideoComicFilter008::initWithSettingsFile(kBW));
    ASSERT_TRUE(wrapper.processCIImage(in));
    EXPECT_FALSE(wrapper.preferedImageForExport());
}

// Every authored style draws a photograph through 018 as clean art: white paper, a
// fair share of ink, few stray greys outside the levels style, and unlike the others.
TEST_F(ComicFrame, AuthoredStylesDrawPhotosCleanly) {
    WEMBLE_REQUIRE_PHOTOS("leuvenB.jpg", "orange.jpg");
    const std::vector<std::string> styles = {"BW", "Levels", "Color", "Outline", "Smooth"};
    for (const char* photo : {"leuvenB.jpg", "orange.jpg"}) {
        const auto ui = UIImage::imageWithContentsOfFile(wembletest::photoPath(photo));
        ASSERT_TRUE(ui);
        CIImageRef in = CIImage::imageWithUIImage(ui);
        const double s = 750.0 / in->extent().size.height;
        in = in->imageByApplyingTransform(CGAffineTransformMakeScale(s, s));
        in = in->imageByCroppingToRect(CGRectIntegral(in->extent()));
        std::vector<std::vector<float>> drawings;
        for (const std::string& style : styles) {
            auto f = MQVideoComicFilter018::initWithSettingsFile("Settings/Comic/Comic V1 " + style);
            f->setInputImage(in);
            const CIImageRef out = f->outputImage();
            ASSERT_TRUE(out) << style;
            const auto p = render(out);
            // Shares of ink (every channel dark), paper (every channel light) and of
            // channels that are neither 0 nor 1 (greys of the levels, anti-aliased edges).
            // (The levels style counts its two darker tones as ink.)
            const float inkLevel = style == "Levels" ? 0.4f : 0.1f;
            size_t ink = 0, paper = 0, between = 0, n = 0;
            for (size_t i = 0; i < p.v.size(); i += 4, ++n) {
                float lo = 1, hi = 0;
                for (size_t c = 0; c < 3; ++c) {
                    const float v = std::clamp(p.v[i + c], 0.0f, 1.0f);
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                    between += v > 0.1f && v < 0.9f;
                }
                ink += hi < inkLevel;
                paper += lo > 0.9f;
            }
            const double inkShare = double(ink) / double(n), paperShare = double(paper) / double(n);
            const double betweenShare = double(between) / double(3 * n);
            EXPECT_GT(inkShare, 0.01) << photo << " " << style;
            EXPECT_LT(inkShare, 0.75) << photo << " " << style;
            if (style != "Color") {
                EXPECT_GT(paperShare, 0.2) << photo << " " << style;
            }
            // Two-tone in every channel, but for the levels' greys and the smoothed edges.
            EXPECT_LT(betweenShare, style == "Levels"   ? 0.8
                                    : style == "Smooth" ? 0.08
                                                        : 0.005)
                << photo << " " << style;
            // Compared at the input's size.
            drawings.push_back(render(f->preferedImageForExport()).v);
        }
        for (size_t a = 0; a < drawings.size(); ++a) {
            for (size_t b = a + 1; b < drawings.size(); ++b) {
                size_t differ = 0;
                for (size_t i = 0; i < drawings[a].size(); i += 4)
                    differ += std::fabs(drawings[a][i] - drawings[b][i]) > 0.2f ||
                              std::fabs(drawings[a][i + 2] - drawings[b][i + 2]) > 0.2f;
                EXPECT_GT(double(differ) / double(drawings[a].size() / 4), 0.01)
                    << photo << " " << styles[a] << " vs " << styles[b];
            }
        }
    }
}

// 015 mixes the grey with a wide blur of itself before the lines. On a muted photo (a town seen
// from the air, a cobbled street under cloud) it still draws the lines 018 draws from the same
// grey: their thin ink (ink outside the solid masses) is at least 0.55 of 018's. Before, the mix
// took half of every edge's step and 015 drew 0.2-0.5 of 018's lines.
TEST_F(ComicFrame, TheWideBlurMixKeepsAMutedPhotosLines) {
    WEMBLE_REQUIRE_PHOTOS("aero3.jpg", "leuvenB.jpg");
    // The share of the frame (or of its lower quarter: the cobbles) in thin ink.
    auto thinInk = [](const CIImageRef& drawing, bool lowerQuarter) {
        const auto p = render(drawing);
        cv::Mat ink(p.h, p.w, CV_8U);
        for (int i = 0; i < p.w * p.h; ++i)
            ink.data[i] =
                std::max({p.v[size_t(4 * i)], p.v[size_t(4 * i + 1)], p.v[size_t(4 * i + 2)]}) < 0.5f ? 255 : 0;
        cv::Mat masses;
        cv::morphologyEx(ink, masses, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, {7, 7}));
        const cv::Mat thin = ink & ~masses, part = lowerQuarter ? thin.rowRange(p.h * 3 / 4, p.h) : thin;
        return double(cv::countNonZero(part)) / double(part.total());
    };
    for (const char* photo : {"aero3.jpg", "leuvenB.jpg"}) {
        const auto ui = UIImage::imageWithContentsOfFile(wembletest::photoPath(photo));
        ASSERT_TRUE(ui);
        CIImageRef in = CIImage::imageWithUIImage(ui);
        const double s = 750.0 / in->extent().size.height;
        in = in->imageByApplyingTransform(CGAffineTransformMakeScale(s, s));
        in = in->imageByCroppingToRect(CGRectIntegral(in->extent()));
        const bool cobbles = std::string(photo) == "leuvenB.jpg";
        auto frame = MQVideoComicFilter018::initWithSettingsFile(kBW);
        frame->setInputImage(in);
        const double full = thinInk(frame->outputImage(), cobbles);
        ASSERT_GT(full, 0.03) << photo;
        std::vector<std::shared_ptr<MQComicSettingsFilter>> mixed = {
            MQVideoComicFilter015_ReduceNoise::initWithSettingsFile(kBW),
            MQVideoComicFilter015_Scratchy::initWithSettingsFile(kBW)};
        for (const auto& f : mixed) {
            f->setInputImage(in);
            EXPECT_GT(thinInk(f->outputImage(), cobbles), 0.55 * full) << photo << " " << f->name();
        }
    }
}

// Frames of 480, 1080 and again 480 rows through one 018 give what fresh filters give.
TEST_F(ComicFrame, SizeChangesMatchFreshFilters) {
    auto stream = MQVideoComicFilter018::initWithSettingsFile(kBW);
    for (int h : {480, 1080, 480}) {
        const CIImageRef in = scene(40 + h / 40, h);
        auto fresh = MQVideoComicFilter018::initWithSettingsFile(kBW);
        EXPECT_EQ(draw(stream, in), draw(fresh, in)) << h;
        EXPECT_EQ(stream->pixelMapInput()->height(), h);
        EXPECT_EQ(stream->connectedComponents()->width(), 40 + h / 40);
    }
}
