#include "MQLineoGlobals.h"

#include <MarlquinDeviceAndSystem.h>
#include <UIKit/UIDevice.h>
#include <gtest/gtest.h>

namespace {

class LineoGlobalsTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = MarlquinDeviceProfile::current(); }
    void TearDown() override {
        MarlquinDeviceProfile::setCurrent(saved_);
        UIDevice::resetProfile();
        MQLineoGlobals::SetUseVideoStabilization(false);
    }
    MarlquinDeviceProfile saved_;
};

TEST_F(LineoGlobalsTest, TierTables) {
    struct Row {
        const char* model;
        MQLineoGlobals::Tier tier;
        CGSize capture, importStill;
        double clip, importClip, lowLight, liveScale, blurQuality;
        const char* preset;
        bool surfaceBlur, postPreviewAA;
        size_t exportOptions;
    } rows[] = {
        {"iPhone6,1", MQLineoGlobals::Tier::Before6, {600, 480}, {900, 720}, 5, 15, 0.85, 1, 1,
         "AVCaptureSessionPreset640x480", false, false, 1},
        {"iPhone7,2", MQLineoGlobals::Tier::Six, {600, 480}, {900, 720}, 10, 30, 0.6, 1, 1,
         "AVCaptureSessionPreset640x480", true, false, 2},
        {"iPhone8,1", MQLineoGlobals::Tier::SixS, {900, 720}, {900, 720}, 15, 60, 0.6, 2.0 / 3.0, 1,
         "AVCaptureSessionPresetPhoto", true, false, 2},
        {"iPhone9,1", MQLineoGlobals::Tier::Seven, {938, 750}, {938, 750}, 15, 60, 0.5, 1, 1,
         "AVCaptureSessionPresetPhoto", true, false, 2},
        {"iPhone10,3", MQLineoGlobals::Tier::EightAndLater, {1132, 750}, {938, 750}, 15, 60, 0.5, 1, 2,
         "AVCaptureSessionPresetPhoto", true, true, 2},
        {"iPhone11,2", MQLineoGlobals::Tier::EightAndLater, {1132, 750}, {938, 750}, 15, 60, 0.5, 1, 2,
         "AVCaptureSessionPresetPhoto", true, true, 2},
        // A model no list names: the newest tier, without a tall display.
        {"iPhone99,9", MQLineoGlobals::Tier::EightAndLater, {938, 750}, {938, 750}, 15, 60, 0.5, 1, 2,
         "AVCaptureSessionPresetPhoto", true, true, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.model);
        MarlquinDeviceProfile::setModelIdentifier(r.model);
        EXPECT_EQ(MQLineoGlobals::currentTier(), r.tier);
        EXPECT_EQ(MQLineoGlobals::CaptureBufferSize(), r.capture);
        EXPECT_EQ(MQLineoGlobals::ImportStillBufferSize(), r.importStill);
        EXPECT_EQ(MQLineoGlobals::MaxVideoDuration(), r.clip);
        EXPECT_EQ(MQLineoGlobals::MaxVideoImportDuration(), r.importClip);
        EXPECT_EQ(MQLineoGlobals::LowLightThreshold(), r.lowLight);
        EXPECT_EQ(MQLineoGlobals::LivePreviewScale(), r.liveScale);
        EXPECT_EQ(MQLineoGlobals::SurfaceBlurQualityFactor(), r.blurQuality);
        EXPECT_EQ(MQLineoGlobals::CapturePreset(), r.preset);
        EXPECT_EQ(MQLineoGlobals::UseSurfaceBlur(), r.surfaceBlur);
        EXPECT_EQ(MQLineoGlobals::UsePostPreviewAA(), r.postPreviewAA);
        EXPECT_EQ(MQLineoGlobals::VideoExportPixelSizeOptions().count(), r.exportOptions);
        EXPECT_EQ(MQLineoGlobals::LowLightDeviceScaleFactor(), r.tier == MQLineoGlobals::Tier::Before6 ? 1.25 : 1);
        EXPECT_EQ(MQLineoGlobals::maxStillImageImportSize(), r.capture.width);
        // Stabilisation asks for 1280 × 720 on every tier.
        MQLineoGlobals::SetUseVideoStabilization(true);
        EXPECT_EQ(MQLineoGlobals::CapturePreset(), "AVCaptureSessionPreset1280x720");
        MQLineoGlobals::SetUseVideoStabilization(false);
    }
    EXPECT_EQ(MQLineoGlobals::VideoExportPixelSizeOptions()[1]["description"].stringValue(),
              "sharing.export.resolution.option.1080p");

    // The default profile: a phone of the newest tier with a tall display.
    MarlquinDeviceProfile::setCurrent(MarlquinDeviceProfile{});
    EXPECT_EQ(MQLineoGlobals::currentTier(), MQLineoGlobals::Tier::EightAndLater);
    EXPECT_EQ(MQLineoGlobals::CaptureBufferSize(), (CGSize{1132, 750}));
}

TEST_F(LineoGlobalsTest, ExportAndImportSizes) {
    struct Doubling {
        CGSize base;
        unsigned long target, expected;
    } doublings[] = {{{1132, 750}, 720, 0}, {{938, 750}, 880, 0}, {{1132, 750}, 1080, 1},
                     {{640, 480}, 1080, 1}, {{600, 450}, 1080, 2}, {{0, 0}, 1080, 0}};
    for (const Doubling& d : doublings) {
        EXPECT_EQ(MQLineoGlobals::VideoExportResolutionDoubleFactorWithBaseSize(d.base, d.target), d.expected)
            << d.base.height << " rows for " << d.target;
    }
    EXPECT_EQ(MQLineoGlobals::StillExportResolutionDoubleFactorWithBaseSize({2047, 100}), 2u);
    EXPECT_EQ(MQLineoGlobals::StillExportResolutionDoubleFactorWithBaseSize({100, 2048}), 1u);

    MarlquinDeviceProfile::setModelIdentifier("iPhone9,1");  // 938 × 750
    EXPECT_EQ(MQLineoGlobals::maxImportedImageSize({4000, 3000}), (CGSize{1000, 750}));
    EXPECT_EQ(MQLineoGlobals::maxImportedImageSize({3000, 100}), (CGSize{2048, 750}));
    EXPECT_EQ(MQLineoGlobals::maxImportedImageSize({3000, 4000}), (CGSize{750, 1000}));
    EXPECT_EQ(MQLineoGlobals::maxImportedVideoFrameSize({1920, 1080}), (CGSize{1334, 750}));
    EXPECT_EQ(MQLineoGlobals::maxImportedVideoFrameSizeForPreview({1920, 1080}), (CGSize{854, 750}));
    EXPECT_EQ(MQLineoGlobals::maxImportedVideoFrameSizeForPreview({4000, 100}), (CGSize{1024, 750}));
}

TEST_F(LineoGlobalsTest, ScreenAndProcessValues) {
    UIDeviceProfile pad;
    pad.idiom = UIUserInterfaceIdiomPad;
    pad.screenSize = {414, 736};
    UIDevice::setProfile(pad);
    EXPECT_EQ(MQLineoGlobals::MinNumberOfThumbnails(), 4u);
    UIDeviceProfile plus;
    plus.screenSize = {414, 736};
    UIDevice::setProfile(plus);
    EXPECT_EQ(MQLineoGlobals::MinNumberOfThumbnails(), 5u);
    UIDevice::resetProfile();
    EXPECT_EQ(MQLineoGlobals::MinNumberOfThumbnails(), 4u);

    EXPECT_EQ(MQLineoGlobals::currentISO(), 10);
    MQLineoGlobals::setCurrentISO(1600);
    EXPECT_EQ(MQLineoGlobals::currentISO(), 1600);
    MQLineoGlobals::setCurrentISO(10);
    MQLineoGlobals::setLastStyleUsed("POOL");
    EXPECT_EQ(MQLineoGlobals::LastStyleUsed(), "POOL");
}

}  // namespace
