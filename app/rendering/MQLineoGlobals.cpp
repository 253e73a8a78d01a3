/*
 * Turns the device's tier into limits, buffer sizes and feature choices, and builds the tutorial
 * hint bubbles. The tier is worked out anew on each call, so answers follow the current device
 * profile. CaptureBufferSize underlies the import limits: its shorter side becomes the short side
 * of the imported sizes, and its longer side is the still import size. The stabilisation switch
 * feeds into CapturePreset, so set it before asking for a preset. The settable values are shared
 * by the whole process, the flags and ISO as atomics and the style name behind a mutex.
 */
#include "MQLineoGlobals.h"

#include "MarlquinCommonLibrary/iOS/Controls/MQBubbleMessageView.h"
#include "MarlquinCommonLibrary/iOS/General/MarlquinDeviceAndSystem.h"
#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UILabel.h>
#include <UIKit/UIDevice.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

using Tier = MQLineoGlobals::Tier;

// Process-wide values, read and written from several threads.
std::atomic<bool> gUseVideoStabilization{false};
std::atomic<bool> gUseGPUDetailReduction{false};
std::atomic<double> gCurrentISO{10};
std::mutex gLastStyleMutex;
std::string gLastStyleUsed;

// Compares positions in the enum, so Tier has to stay declared oldest first; a tier added out of
// order would change the sizes and presets chosen through this.
bool atLeast(Tier t, Tier floor) { return int(t) >= int(floor); }

// A square takes the portrait branch, with the long side as its height.
CGSize longAndShort(CGSize size, double longSide, double shortSide) {
    return size.width > size.height ? CGSize{longSide, shortSide} : CGSize{shortSide, longSide};
}

// Finds the long side a picture has once its short side is scaled to m, and pairs it with the
// capture buffer's short side; m itself affects just the long side. Multiplying before dividing
// keeps whole ratios exact, so the ceiling adds nothing: 4000x3000 with m 750 gives 3000000 / 3000
// = 1000.
CGSize importedSize(CGSize size, double m, unsigned long cap) {
    const double shorter = std::min(size.width, size.height);
    const double longer = std::max(size.width, size.height);
    // A short side of zero or less takes the cap, which avoids dividing by it. The cap also limits
    // long strips: 10000x1000 with m 750 comes to 7500 and is cut to 2048.
    const unsigned long L =
        std::min<unsigned long>(shorter > 0 ? (unsigned long)std::ceil(longer * std::trunc(m) / shorter) : cap, cap);
    const CGSize capture = MQLineoGlobals::CaptureBufferSize();
    return longAndShort(size, double(L), std::min(capture.width, capture.height));
}

}  // namespace

// The tests run from oldest to newest and the first match wins, so each one needs the older ones
// ahead of it. A device that matches none is EightAndLater.
Tier MQLineoGlobals::currentTier() {
    if (MarlquinDeviceAndSystem::iDeviceIsLessThan6()) return Tier::Before6;
    if (MarlquinDeviceAndSystem::iDeviceIsLessThan6S()) return Tier::Six;
    if (MarlquinDeviceAndSystem::iDeviceIsLessThan7()) return Tier::SixS;
    if (MarlquinDeviceAndSystem::iDeviceIsLessThan8()) return Tier::Seven;
    return Tier::EightAndLater;
}

double MQLineoGlobals::MaxVideoDuration() {
    if (currentTier() == Tier::Before6) return 5;
    return MarlquinDeviceAndSystem::iDeviceHasAtLeast2GB_RAM() ? 15 : 10;
}

double MQLineoGlobals::MaxVideoImportDuration() {
    switch (currentTier()) {
    case Tier::Before6: return 15;
    case Tier::Six: return 30;
    default: return 60;
    }
}

unsigned long MQLineoGlobals::MinNumberOfThumbnails() {
    if (UIDevice::profile().idiom == UIUserInterfaceIdiomPad) return 4;
    // An exact match, not a minimum: a height of 736 gives 5, while a taller 812 gives 4.
    return UIScreen::mainScreen()->bounds().size.height == kLargePhoneScreenHeight ? 5 : 4;
}

std::string MQLineoGlobals::CapturePreset() {
    // The switch overrides the tier: with stabilisation on, even the oldest device gets 1280x720.
    if (UseVideoStabilization()) return "AVCaptureSessionPreset1280x720";
    return atLeast(currentTier(), Tier::SixS) ? "AVCaptureSessionPresetPhoto" : "AVCaptureSessionPreset640x480";
}

// The long side comes first. The sizes keep to 5:4 (750 * 1.25 = 937.5, rounded up to 938), except
// that tall displays from tier Seven on get 1132x750, about 3:2.
CGSize MQLineoGlobals::CaptureBufferSize() {
    const Tier t = currentTier();
    if (!atLeast(t, Tier::SixS)) return {600, 480};
    if (t == Tier::SixS) return {900, 720};
    return MarlquinDeviceAndSystem::iDeviceHasTallDisplay() ? CGSize{1132, 750} : CGSize{938, 750};
}

CGSize MQLineoGlobals::ImportStillBufferSize() {
    return atLeast(currentTier(), Tier::Seven) ? CGSize{938, 750} : CGSize{900, 720};
}

unsigned long MQLineoGlobals::StillExportResolutionDoubleFactorWithBaseSize(CGSize size) {
    return std::max(size.width, size.height) >= 2048 ? 1 : 2;
}

// Counts how often the short side must double to reach 85% of targetP. For 1080 the goal is 918: a
// side of 920 needs 0, 480 needs 1 (960), and 450 needs 2, since 900 falls just short.
unsigned long MQLineoGlobals::VideoExportResolutionDoubleFactorWithBaseSize(CGSize size, unsigned long targetP) {
    const double t = 0.85 * double(targetP);
    const double s = std::min(size.width, size.height);
    if (t <= std::trunc(s)) return 0;
    const unsigned long si = (unsigned long)std::max(0.0, std::trunc(s));
    // Zero stays zero however often it is doubled, so the loop below could not reach the goal.
    if (si == 0) return 0;  // nothing to enlarge
    // Zero doublings was ruled out above, so the count starts at one.
    unsigned long n = 1;
    while (double(si) * std::ldexp(1.0, int(n)) < t) ++n;
    return n;
}

// On SixS, two thirds of the 900x720 capture size is 600x480, the size the older tiers capture at.
double MQLineoGlobals::LivePreviewScale() { return currentTier() == Tier::SixS ? 2.0 / 3.0 : 1.0; }

Plist MQLineoGlobals::VideoExportPixelSizeOptions() {
    Plist options = Plist::array();
    options.push_back(Plist::dictionary(
        {{"resolution", Plist(720)}, {"description", Plist("sharing.export.resolution.option.720p")}}));
    if (currentTier() != Tier::Before6) {
        options.push_back(Plist::dictionary(
            {{"resolution", Plist(1080)}, {"description", Plist("sharing.export.resolution.option.1080p")}}));
    }
    return options;
}

bool MQLineoGlobals::UseVideoStabilization() { return gUseVideoStabilization.load(); }
void MQLineoGlobals::SetUseVideoStabilization(bool on) { gUseVideoStabilization.store(on); }
bool MQLineoGlobals::UseGPUDetailReduction() { return gUseGPUDetailReduction.load(); }
void MQLineoGlobals::SetUseGPUDetailReduction(bool on) { gUseGPUDetailReduction.store(on); }

bool MQLineoGlobals::UsePostPreviewAA() { return !MarlquinDeviceAndSystem::iDeviceIsLessThan8(); }

double MQLineoGlobals::LowLightThreshold() {
    switch (currentTier()) {
    case Tier::Before6: return 0.85;
    case Tier::Six:
    case Tier::SixS: return 0.6;
    default: return 0.5;
    }
}

double MQLineoGlobals::LowLightDeviceScaleFactor() { return currentTier() == Tier::Before6 ? 1.25 : 1.0; }
bool MQLineoGlobals::UseSurfaceBlur() { return !MarlquinDeviceAndSystem::iDeviceIsLessThan6(); }
double MQLineoGlobals::SurfaceBlurQualityFactor() { return currentTier() == Tier::EightAndLater ? 2 : 1; }

double MQLineoGlobals::currentISO() { return gCurrentISO.load(); }
void MQLineoGlobals::setCurrentISO(double iso) { gCurrentISO.store(iso); }

// Follows the capture buffer rather than ImportStillBufferSize, so the answer is 600, 900, 938 or
// 1132.
double MQLineoGlobals::maxStillImageImportSize() {
    const CGSize s = CaptureBufferSize();
    return std::max(s.width, s.height);
}

std::string MQLineoGlobals::LastStyleUsed() {
    // The returned copy is made before the lock is released, so a caller cannot read the string
    // while setLastStyleUsed assigns it.
    std::lock_guard<std::mutex> lock(gLastStyleMutex);
    return gLastStyleUsed;
}

void MQLineoGlobals::setLastStyleUsed(const std::string& name) {
    std::lock_guard<std::mutex> lock(gLastStyleMutex);
    gLastStyleUsed = name;
}

// On tier Seven a 4000x3000 photo gives 1000x750, and a 3000x4000 one gives 750x1000.
CGSize MQLineoGlobals::maxImportedImageSize(CGSize size) {
    const CGSize still = ImportStillBufferSize();
    return importedSize(size, std::min(still.width, still.height), 2048);
}

CGSize MQLineoGlobals::maxImportedVideoFrameSize(CGSize size) {
    const CGSize capture = CaptureBufferSize();
    return importedSize(size, std::min(capture.width, capture.height), 2048);
}

// The smaller m brings 1920x1080 to a long side of 854 (853.3 rounded up), and the cap is halved
// to 1024.
CGSize MQLineoGlobals::maxImportedVideoFrameSizeForPreview(CGSize size) { return importedSize(size, 480, 1024); }

// ---------------------------------------------------------------- hint bubbles

namespace {

std::shared_ptr<MQBubbleMessageView> makeBubble(const std::shared_ptr<UIView>& view, CGFloat fontSize) {
    auto bubble = MQBubbleMessageView::make();
    bubble->setMaxWidth(UIScreen::mainScreen()->bounds().size.width / 2);
    bubble->label()->setFont(UIFont::fontWithName("Futura-Medium", fontSize));
    bubble->setDraggable(false);
    bubble->setAutoRotates(false);
    // Without a view the bubble comes back unattached, and the caller has to add it to one.
    if (view) view->addSubview(bubble);
    return bubble;
}

}  // namespace

std::shared_ptr<MQBubbleMessageView> MQLineoGlobals::bubbleMessageForView(const std::shared_ptr<UIView>& view) {
    auto bubble = makeBubble(view, 16);
    bubble->setMessageBackgroundColor(UIColor::colorWithRed(232 / 255.0, 87 / 255.0, 36 / 255.0, 1));
    bubble->setShowsArrow(true);
    return bubble;
}

std::shared_ptr<MQBubbleMessageView> MQLineoGlobals::bubbleMessageForStylesForView(
    const std::shared_ptr<UIView>& view) {
    auto bubble = makeBubble(view, 13);
    // Reverses the other bubble's scheme: the same orange colours the text, over a near-white
    // background.
    bubble->label()->setTextColor(UIColor::colorWithRed(232 / 255.0, 87 / 255.0, 36 / 255.0, 1));
    bubble->setMessageBackgroundColor(UIColor::colorWithWhite(0.97, 1));
    bubble->setTapToDismiss(false);
    bubble->setShowsArrow(false);
    return bubble;
}

CGPoint MQLineoGlobals::bubbleLocationForPreviewView(const UIView* previewView, const UIView* messageBubbleView,
                                                     bool usingOrientation) {
    if (!previewView) return CGPointMake(0, 0);
    const CGRect f = previewView->frame();
    // A view's center is in its superview's coordinates, so the conversion has to start from the
    // superview. With no superview the center is used unconverted.
    CGPoint p = previewView->superview()
                    ? previewView->superview()->convertPointToView(previewView->center(), messageBubbleView)
                    : previewView->center();
    // Upside down, the point lies 12 below the bottom edge; in landscape it lies 4 inside the
    // right or left edge. Other orientations, such as upright or flat, fall through to the
    // position above the preview.
    if (usingOrientation) {
        switch (UIDevice::currentDevice()->orientation()) {
        case UIDeviceOrientationPortraitUpsideDown: p.y = p.y + 12 + f.size.height / 2; return p;
        case UIDeviceOrientationLandscapeLeft: p.x = p.x - 4 + f.size.width / 2; return p;
        case UIDeviceOrientationLandscapeRight: p.x = p.x + 4 - f.size.width / 2; return p;
        default: break;
        }
    }
    // y grows downwards, so subtracting moves up: with a center at 200 and a height of 300, 200 -
    // 12 - 150 = 38, which is 12 above the top edge at 50.
    p.y = p.y - 12 - f.size.height / 2;
    return p;
}
