/*
 * Pins the values that the line filters' global settings give for a device model, a screen and the
 * process-wide switches. A test sets the device state first and then queries MQLineoGlobals, whose
 * static functions take much of their input from that state and not from arguments. As the state
 * outlives a test, the fixture saves the device profile beforehand and puts the shared settings
 * back afterwards. The later tests build hint bubbles in a host view and check their look and
 * where they sit around a preview for a given orientation.
 */
#include "MQLineoGlobals.h"

#include "MarlquinCommonLibrary/iOS/Controls/MQBubbleMessageView.h"
#include "MarlquinCommonLibrary/iOS/General/MarlquinDeviceAndSystem.h"
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIDevice.h>
#include <gtest/gtest.h>

namespace {

// Shared state is handled here so that the order of the tests does not matter for the device
// model, the screen profile or the stabilisation switch. Other globals, such as the ISO value, are
// left to the test that changes them.
class LineoGlobalsTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = MarlquinDeviceProfile::current(); }
    void TearDown() override {
        MarlquinDeviceProfile::setCurrent(saved_);
        // UIDevice holds a profile of its own, apart from the MarlquinDeviceProfile restored
        // above, so both need putting back.
        UIDevice::resetProfile();
        MQLineoGlobals::SetUseVideoStabilization(false);
    }
    MarlquinDeviceProfile saved_;
};

TEST_F(LineoGlobalsTest, TierTables) {
    // A row holds what one model must yield. The live scale of 2/3 for iPhone8,1 turns its 900 ×
    // 720 capture size into 600 × 480, the capture size of the tier below. iPhone10,3 and the
    // unlisted model share a tier yet differ in capture width, 1132 against 938, so the tier alone
    // does not settle the buffer size.
    struct Row {
        const char* model;
        MQLineoGlobals::Tier tier;
        CGSize capture, importStill;
        double clip, importClip, lowLight, liveScale, blurQuality;
        const char* preset;
        bool surfaceBlur, postPreviewAA;
        size_t exportOptions;
    };
    using T = MQLineoGlobals::Tier;
    const char* const photo = "AVCaptureSessionPresetPhoto";
    const char* const vga = "AVCaptureSessionPreset640x480";
    // clang-format off
    const Row rows[] = {
        {"iPhone6,1",  T::Before6,       {600, 480},  {900, 720},   5,  15,   0.85, 1,    1,   vga,   false,  false, 1},
        {"iPhone7,2",  T::Six,           {600, 480},  {900, 720},   10, 30,   0.6,  1,    1,   vga,   true,   false, 2},
        {"iPhone8,1",  T::SixS,          {900, 720},  {900, 720},   15, 60,   0.6,  2.0 / 3, 1,   photo, true,   false, 2},
        {"iPhone9,1",  T::Seven,         {938, 750},  {938, 750},   15, 60,   0.5,  1,    1,   photo, true,   false, 2},
        {"iPhone10,3", T::EightAndLater, {1132, 750}, {938, 750},   15, 60,   0.5,  1,    2,   photo, true,   true,  2},
        {"iPhone11,2", T::EightAndLater, {1132, 750}, {938, 750},   15, 60,   0.5,  1,    2,   photo, true,   true,  2},
        // A model no list names: the newest tier, without a tall display.
        {"iPhone99,9", T::EightAndLater, {938, 750},  {938, 750},   15, 60,   0.5,  1,    2,   photo, true,   true,  2},
    };
    // clang-format on
    for (const Row& r : rows) {
        // Adds the model to a failure's message, since the same checks run for several rows.
        SCOPED_TRACE(r.model);
        MarlquinDeviceProfile::setModelIdentifier(r.model);
        EXPECT_EQ(MQLineoGlobals::currentTier(), r.tier);
        EXPECT_EQ(MQLineoGlobals::CaptureBufferSize(), r.capture);
        EXPECT_EQ(MQLineoGlobals::ImportStillBufferSize(), r.importStill);
        EXPECT_EQ(MQLineoGlobals::MaxVideoDuration(), r.clip);
        EXPECT_EQ(MQLineoGlobals::MaxVideoImportDuration(), r.importClip);
        EXPECT_EQ(MQLineoGlobals::LowLightThreshold(), r.lowLight);
        // The comparison is exact, so the 2/3 must come out as the same double as 2.0 / 3.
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
        // The switch must be off again before the next row, whose preset is checked without
        // stabilisation.
        MQLineoGlobals::SetUseVideoStabilization(false);
    }
    // The loop leaves the last model set, which has two export options, so index 1 exists. With a
    // single option, as on iPhone6,1, it would not.
    EXPECT_EQ(MQLineoGlobals::VideoExportPixelSizeOptions()[1]["description"].stringValue(),
              "sharing.export.resolution.option.1080p");

    // The default profile: a phone of the newest tier with a tall display.
    MarlquinDeviceProfile::setCurrent(MarlquinDeviceProfile{});
    EXPECT_EQ(MQLineoGlobals::currentTier(), MQLineoGlobals::Tier::EightAndLater);
    EXPECT_EQ(MQLineoGlobals::CaptureBufferSize(), (CGSize{1132, 750}));
}

TEST_F(LineoGlobalsTest, ExportAndImportSizes) {
    // The result is a number of doublings, not a scale. For a target of 1080, 480 rows doubled
    // once give 960, which is near enough, while 450 doubled once give 900 and need a second
    // doubling. 750 rows already do for 880. An empty base must give 0, as doubling zero never
    // gets nearer to the target.
    struct Doubling {
        CGSize base;
        unsigned long target, expected;
    } doublings[] = {{{1132, 750}, 720, 0}, {{938, 750}, 880, 0},  {{1132, 750}, 1080, 1},
                     {{640, 480}, 1080, 1}, {{600, 450}, 1080, 2}, {{0, 0}, 1080, 0}};
    for (const Doubling& d : doublings) {
        EXPECT_EQ(MQLineoGlobals::VideoExportResolutionDoubleFactorWithBaseSize(d.base, d.target), d.expected)
            << d.base.height << " rows for " << d.target;
    }
    // The longer side decides, whether it is the width or the height: 2047 is just below the limit
    // and gets two doublings, 2048 gets one, although the other side is 100 in both cases.
    EXPECT_EQ(MQLineoGlobals::StillExportResolutionDoubleFactorWithBaseSize({2047, 100}), 2u);
    EXPECT_EQ(MQLineoGlobals::StillExportResolutionDoubleFactorWithBaseSize({100, 2048}), 1u);

    MarlquinDeviceProfile::setModelIdentifier("iPhone9,1");  // 938 × 750
    // The short side is brought to 750 and the long side follows: 4000 × 750 / 3000 = 1000. The
    // next case would need a width of 22500, so the width stops at 2048 while the height stays
    // 750, and the picture's proportions are not kept.
    EXPECT_EQ(MQLineoGlobals::maxImportedImageSize({4000, 3000}), (CGSize{1000, 750}));
    EXPECT_EQ(MQLineoGlobals::maxImportedImageSize({3000, 100}), (CGSize{2048, 750}));
    EXPECT_EQ(MQLineoGlobals::maxImportedImageSize({3000, 4000}), (CGSize{750, 1000}));
    // 1920 × 750 / 1080 is 1333.33, and the expected width is the even number 1334.
    EXPECT_EQ(MQLineoGlobals::maxImportedVideoFrameSize({1920, 1080}), (CGSize{1334, 750}));
    // For a preview the height stays at 750 and the width alone is smaller, 854 against 1334 for
    // the same frame. A very wide frame stops at 1024.
    EXPECT_EQ(MQLineoGlobals::maxImportedVideoFrameSizeForPreview({1920, 1080}), (CGSize{854, 750}));
    EXPECT_EQ(MQLineoGlobals::maxImportedVideoFrameSizeForPreview({4000, 100}), (CGSize{1024, 750}));
}

TEST_F(LineoGlobalsTest, ScreenAndProcessValues) {
    UIDeviceProfile pad;
    pad.idiom = UIUserInterfaceIdiomPad;
    // The same screen size is used for the pad and for the phone below, so the differing counts, 4
    // and 5, show that the idiom matters as well as the size.
    pad.screenSize = {414, 736};
    UIDevice::setProfile(pad);
    EXPECT_EQ(MQLineoGlobals::MinNumberOfThumbnails(), 4u);
    UIDeviceProfile plus;
    plus.screenSize = {414, 736};
    UIDevice::setProfile(plus);
    EXPECT_EQ(MQLineoGlobals::MinNumberOfThumbnails(), 5u);
    UIDevice::resetProfile();
    EXPECT_EQ(MQLineoGlobals::MinNumberOfThumbnails(), 4u);

    // Expects the starting value, so nothing run earlier in the process may leave another ISO
    // behind. The value is set back to 10 below because the fixture does not do it.
    EXPECT_EQ(MQLineoGlobals::currentISO(), 10);
    MQLineoGlobals::setCurrentISO(1600);
    EXPECT_EQ(MQLineoGlobals::currentISO(), 1600);
    MQLineoGlobals::setCurrentISO(10);
    MQLineoGlobals::setLastStyleUsed("POOL");
    EXPECT_EQ(MQLineoGlobals::LastStyleUsed(), "POOL");
}

}  // namespace

TEST_F(LineoGlobalsTest, HintBubbleBuilders) {
    auto host = UIView::make(CGRectMake(0, 0, 375, 812));
    auto tutorial = MQLineoGlobals::bubbleMessageForView(host);
    auto styles = MQLineoGlobals::bubbleMessageForStylesForView(host);
    // Nothing here adds the bubbles to the host, so the count shows that the builders attach them
    // themselves.
    ASSERT_EQ(host->subviews().size(), 2u);
    // The width limit comes from the screen and not from the host view, whose width is set
    // separately above.
    const double halfScreen = UIScreen::mainScreen()->bounds().size.width / 2;
    for (auto& b : {tutorial, styles}) {
        EXPECT_DOUBLE_EQ(b->maxWidth(), halfScreen);
        EXPECT_FALSE(b->draggable());
        EXPECT_FALSE(b->autoRotates());
        EXPECT_EQ(b->superview(), host.get());
    }
    EXPECT_DOUBLE_EQ(tutorial->label()->font()->pointSize(), 16);
    EXPECT_DOUBLE_EQ(styles->label()->font()->pointSize(), 13);
    EXPECT_TRUE(tutorial->showsArrow());
    EXPECT_TRUE(tutorial->tapToDismiss()) << "keeps the bubble's default";
    EXPECT_FALSE(styles->showsArrow());
    EXPECT_FALSE(styles->tapToDismiss());
    auto rgba = [](const std::shared_ptr<UIColor>& c) { return CGColorGetRGBA(c->CGColor()); };
    EXPECT_NEAR(rgba(tutorial->messageBackgroundColor()).r, 232 / 255.0, 1e-9);
    EXPECT_NEAR(rgba(tutorial->messageBackgroundColor()).g, 87 / 255.0, 1e-9);
    EXPECT_NEAR(rgba(styles->label()->textColor()).b, 36 / 255.0, 1e-9);
    EXPECT_NEAR(rgba(styles->messageBackgroundColor()).r, 0.97, 1e-9);
}

TEST_F(LineoGlobalsTest, StylesBubbleLocation) {
    auto host = UIView::make(CGRectMake(0, 0, 375, 812));
    auto preview = UIView::make(CGRectMake(0, 100, 375, 300));
    host->addSubview(preview);
    auto bubble = MQLineoGlobals::bubbleMessageForStylesForView(host);
    // The preview's centre is (187.5, 100 + 150 = 250), and the bubble goes beyond the edge that
    // is uppermost for the orientation. Portrait gives 250 - 12 - 150 = 88, upside down gives 412,
    // and the landscape cases move x to 371 or 4. Face up, or a false flag, falls back to the
    // portrait place.
    struct Case {
        UIDeviceOrientation orientation;
        bool usingOrientation;
        CGPoint expected;
    } cases[] = {
        {UIDeviceOrientationPortrait, true, {187.5, 250 - 12 - 150}},
        {UIDeviceOrientationPortraitUpsideDown, true, {187.5, 250 + 12 + 150}},
        {UIDeviceOrientationLandscapeLeft, true, {187.5 - 4 + 187.5, 250}},
        {UIDeviceOrientationLandscapeRight, true, {187.5 + 4 - 187.5, 250}},
        {UIDeviceOrientationLandscapeRight, false, {187.5, 250 - 12 - 150}},
        {UIDeviceOrientationFaceUp, true, {187.5, 250 - 12 - 150}},
    };
    for (const auto& c : cases) {
        UIDevice::currentDevice()->setOrientation(c.orientation);
        CGPoint p = MQLineoGlobals::bubbleLocationForPreviewView(preview.get(), bubble.get(), c.usingOrientation);
        EXPECT_NEAR(p.x, c.expected.x, 1e-9) << c.orientation << c.usingOrientation;
        EXPECT_NEAR(p.y, c.expected.y, 1e-9) << c.orientation << c.usingOrientation;
    }
    // The orientation was set on the shared current device, so it is returned to portrait for
    // whatever runs next.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
}
