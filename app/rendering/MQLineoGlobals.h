#pragma once
// MQLineoGlobals: the app's constants. Answers that depend on the device come
// from the device profile through MarlquinDeviceAndSystem's tier tests, so a
// test can set any model (an unknown one counts as the newest tier). The class
// also keeps three process-wide values: the last style used, the stabilisation
// switch and the current ISO, and builds the two kinds of tutorial hint bubble.

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/Plist.h>

#include <memory>
#include <string>

class MQBubbleMessageView;
class UIView;

class MQLineoGlobals {
public:
    MQLineoGlobals() = delete;

    /// Screen heights in points the layouts tell apart: the large phone (5.5"), the
    /// standard phone (4.7"), the small phone (4") and the short phone (3.5") at or below
    /// which the preview gives up its aspect.
    static constexpr double kLargePhoneScreenHeight = 736, kStandardPhoneScreenHeight = 667,
                            kSmallPhoneScreenHeight = 568, kShortPhoneScreenHeight = 480;

    /// Device tiers; each device is in exactly one.
    enum class Tier { Before6, Six, SixS, Seven, EightAndLater };
    static Tier currentTier();

    static bool LowPower() { return false; }
    static unsigned long FramesPerSecond() { return 15; }
    static double MaxVideoDuration();
    static double MaxVideoImportDuration();
    static unsigned long MinNumberOfThumbnails();
    static std::string CapturePreset();
    static CGSize CaptureBufferSize();
    static CGSize ImportStillBufferSize();
    static unsigned long StillExportResolutionDoubleFactorWithBaseSize(CGSize size);
    static unsigned long VideoExportResolutionDoubleFactorWithBaseSize(CGSize size, unsigned long targetP);
    static unsigned long MinGIFSide() { return 480; }
    static unsigned long MaxGIFSide() { return 640; }
    static double LivePreviewScale();
    static double DefaultVideoExportPixelSize() { return 1080; }
    /// An array of {"resolution", "description"} dictionaries (720p; 1080p unless the oldest tier).
    static Plist VideoExportPixelSizeOptions();
    static bool UseVideoStabilization();
    static void SetUseVideoStabilization(bool on);
    static bool UseRealtimeAA() { return !LowPower(); }
    static bool UsePostPreviewAA();
    /// Small components are removed from the line image on the GPU (the Core Image component removal)
    /// instead of the CPU. Off; a program or test may turn it on for the whole process.
    static bool UseGPUDetailReduction();
    static void SetUseGPUDetailReduction(bool on);
    static double LowLightThreshold();
    static double LowLightThresholdABS() { return 1000; }
    static double LowLightDeviceScaleFactor();
    static bool UseSurfaceBlur();
    static double SurfaceBlurQualityFactor();
    static double DetailReductionScaleFactor() { return 1; }
    static double currentISO();
    static void setCurrentISO(double iso);
    static double maxStillImageImportSize();
    static std::string LastStyleUsed();
    static void setLastStyleUsed(const std::string& name);
    static CGSize maxImportedImageSize(CGSize size);
    static CGSize maxImportedVideoFrameSize(CGSize size);
    static CGSize maxImportedVideoFrameSizeForPreview(CGSize size);

    /// The tutorial bubble of the camera and sharing screens, added to the view.
    static std::shared_ptr<MQBubbleMessageView> bubbleMessageForView(const std::shared_ptr<UIView>& view);
    /// The bubble that names the style during a swipe, added to the view.
    static std::shared_ptr<MQBubbleMessageView> bubbleMessageForStylesForView(const std::shared_ptr<UIView>& view);
    /// Where the styles bubble points: just above the preview, or (when
    /// `usingOrientation`) beside or below it as the device is turned; in the
    /// bubble view's coordinates.
    static CGPoint bubbleLocationForPreviewView(const UIView* previewView, const UIView* messageBubbleView,
                                                bool usingOrientation);
};
