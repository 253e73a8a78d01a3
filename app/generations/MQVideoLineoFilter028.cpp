#include "MQVideoLineoFilter028.h"

#include "app/rendering/MQLineoImageSteps.h"

#include "MarlquinCommonLibrary/Cross-Platform/General/MarlquinUtilities.h"
#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQLineoStages.h"
#include "app/rendering/MQLineoTexturePlacement.h"
#include "app/rendering/MQBundleResource.h"
#include "app/rendering/MQLineoKernels.h"
#include "app/rendering/MQSpeckPass.h"

#include <CoreImage/CIFilter.h>
#include <Foundation/NSLog.h>
#include <Foundation/ProcessClock.h>

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cmath>

using K = app::MQCIKernels;
using namespace lineo_steps;

namespace {

const char* const kFadeMask = "Textures/Fade-Lines-Mask-02.png";
const char* const kNoiseTile = "Textures/Noise-Tile-8px-01.png";

double now() { return ProcessClock::absoluteTime(); }

/// The colour map a mode takes when the style names none.
std::string defaultColorMap(int32_t mode) {
    switch (mode) {
    case kMQLineoBlobThresholdModeFlat01:
    case kMQLineoBlobThresholdModeFlat03: return "Textures/Color-+-Gray-v09.png";
    case kMQLineoBlobThresholdModeFlat02: return "Textures/Color-+-Neutrals-v09.png";
    case kMQLineoBlobThresholdModeFlat10: return "Textures/kMQLineoBlobThresholdModeFlat10-v02.png";
    case kMQLineoBlobThresholdModeFlat11: return "Textures/kMQLineoBlobThresholdModeFlat10-v05.png";
    default: return "";
    }
}

/// Modes drawn from the frame's colours (the others from its maximum component), with a colour map.
bool drawsFromColour(int32_t mode) {
    return mode == kMQLineoBlobThresholdModeColorRGB || mode == kMQLineoBlobThresholdModeSpot1 ||
           mode == kMQLineoBlobThresholdModeSpot2 || mode == kMQLineoBlobThresholdModeSpot3 ||
           (mode >= kMQLineoBlobThresholdModeFlat01 && mode <= kMQLineoBlobThresholdModeFlat19);
}

/// The noise tile's offset counter, shared by every 028 filter; k moves by 3 a frame.
float nextNoiseOffset() {
    static std::mutex mutex;
    static float k = 0;
    std::lock_guard<std::mutex> lock(mutex);
    const float at = k;
    k += 3;
    return at;
}

}  // namespace

MQLineoTexturePlacement& MQVideoLineoFilter028::paperPlacement() {
    static MQLineoTexturePlacement placement(0x028a);
    return placement;
}

MQLineoTexturePlacement& MQVideoLineoFilter028::blobsPlacement() {
    static MQLineoTexturePlacement placement(0x028b);
    return placement;
}

MQVideoLineoFilter028::MQVideoLineoFilter028(const IplImage* format, uint64_t frameRate, double maxTime)
    : MQVideoBufferFilter(format, frameRate, maxTime),
      transitionInterpolation_(Interpolation::make(Interpolation::kCubic, Interpolation::kEaseInOut, 0, 1, 2.0)),
      scaleInterpolation_(Interpolation::make(Interpolation::kCubic, Interpolation::kEaseInOut, 0, 1, 2.0)),
      aspectRatioInterpolation_(Interpolation::make(Interpolation::kCubic, Interpolation::kEaseInOut, 0, 1, 0.05)),
      filterChangeInterpolation_(Interpolation::make(Interpolation::kLinear, Interpolation::kEaseInOut, 0, 1, 0.05)),
      spotColor_(std::make_unique<MQLineoSpotColorCV03>()) {
    setCompositeScale(1.0);
    setIgnoreTransitions(false);
}

MQVideoLineoFilter028::~MQVideoLineoFilter028() = default;

std::shared_ptr<MQVideoLineoFilter028> MQVideoLineoFilter028::makeForSize(CGSize size) {
    IplImage* header = cvCreateImageHeader(cvSize(int(size.width), int(size.height)), IPL_DEPTH_8U, 4);
    auto filter = initWithImageWithFormat(header, 15, 0);
    cvReleaseImageHeader(&header);
    return filter;
}

// ---- frames ------------------------------------------------------------------------------

IplImage* MQVideoLineoFilter028::processCVImage(IplImage* image) {
    MQVideoBufferFilter::processCVImage(image);
    if (!isPaused_ && !currentLineoSettings_ && !filterSettings_.empty()) makeCurrent(0, false);
    return image;
}

CIImageRef MQVideoLineoFilter028::processCIImage(const CIImageRef& image) {
    MQVideoBufferFilter::processCIImage(image);
    if (isPaused_ || !image) return image;
    filterChangeInterpolation_->interpolateWithTime(now());
    if (!currentLineoSettings_) return image;
    const CIImageRef composed = processPipelineComposition(image);
    const CIImageRef drawing = processPipelineLineoRender(composed);
    outputImageBeforePostEffects_ = drawing ? processPipelineFinalComposite(drawing) : nullptr;
    return outputImageBeforePostEffects_;
}

void MQVideoLineoFilter028::videoSessionDidBegin(MQVideoSessionManager* session) {
    MQVideoBufferFilter::videoSessionDidBegin(session);
    if (filterSettings_.empty()) return;
    setCurrentFilterIndex(filterCounter_);
    previousLineoSettings_ = currentLineoSettings_;
}

// ---- styles ------------------------------------------------------------------------------

void MQVideoLineoFilter028::makeCurrent(size_t index, bool blend) {
    if (blend) previousLineoSettings_ = currentLineoSettings_;
    filterCounter_ = int64_t(index);
    currentLineoSettings_ = filterSettings_[index];
    if (blend) filterChangeInterpolation_->reset();
}

void MQVideoLineoFilter028::setCurrentFilterIndex(int64_t index) {
    if (filterSettings_.empty()) return;
    const uint64_t last = filterSettings_.size() - 1;
    makeCurrent(size_t(std::min(uint64_t(index), last)), false);
}

void MQVideoLineoFilter028::incrementFilter() {
    if (filterSettings_.empty()) return;
    const uint64_t count = filterSettings_.size();
    makeCurrent(size_t(uint64_t((filterCounter_ + 1) % 1000) % count), true);
}

void MQVideoLineoFilter028::decrementFilter() {
    if (filterSettings_.empty()) return;
    const uint64_t count = filterSettings_.size();
    makeCurrent(size_t(((count + uint64_t(filterCounter_) - 1) % 1000) % count), true);
}

// ---- framing, scale, transitions ---------------------------------------------------------

void MQVideoLineoFilter028::setCompositeScale(double scale) {
    compositeScale_ = scale;
    scaleInterpolation_->setFrom(scale);
    scaleInterpolation_->setTo(scale);
}

void MQVideoLineoFilter028::performScalingFromScale(double from, double to, double duration) {
    scaleInterpolation_->reset();
    scaleInterpolation_->setFrom(from);
    scaleInterpolation_->setTo(to);
    scaleInterpolation_->setDuration(duration);
}

void MQVideoLineoFilter028::animateCompositeScale(double scale, double duration) {
    const double from = compositeScale();
    setCompositeScale(scale);
    if (ignoreTransitions_)
        performScalingFromScale(compositeScale(), compositeScale(), 0);
    else
        performScalingFromScale(from, compositeScale(), duration);
}

void MQVideoLineoFilter028::setAspectRatio(int32_t ratio) {
    // The ratio it already has: the crop stays where it is (setting the full frame again would
    // otherwise animate from the full frame back to the square).
    if (ratio == aspectRatio_) return;
    const double from = aspectRatio_ == kMQLineoFilter028AspectRatioFullFrame ? 1 : 0;
    const double to = ratio == kMQLineoFilter028AspectRatioFullFrame ? 1 - from : 0;
    aspectRatio_ = ratio;
    aspectRatioInterpolation_->reset();
    aspectRatioInterpolation_->setFrom(from);
    aspectRatioInterpolation_->setTo(to);
}

void MQVideoLineoFilter028::setIgnoreTransitions(bool ignore) {
    ignoreTransitions_ = ignore;
    const double active = ignore ? 0.0 : 1.0;
    for (const auto& i :
         {transitionInterpolation_, scaleInterpolation_, filterChangeInterpolation_, aspectRatioInterpolation_})
        i->setIsActive(active);
}

void MQVideoLineoFilter028::performTransition(int32_t type, double duration) {
    transitionInterpolation_->reset();
    currentTransition_ = type;
    transitionInterpolation_->setDuration(duration);
}

void MQVideoLineoFilter028::performTransition(int32_t type, double duration, double delay) {
    auto self = std::static_pointer_cast<MQVideoLineoFilter028>(shared_from_this());
    MarlquinUtilities::runBlock([self, type, duration] { self->performTransition(type, duration); }, delay);
}

// ---- composition and final composite -----------------------------------------------------

CIImageRef MQVideoLineoFilter028::processPipelineComposition(const CIImageRef& I) {
    const MQLineoSettingsV3& st = *currentLineoSettings_;
    const double t = now();
    const CGRect e = I->extent();
    const double W = e.size.width, H = e.size.height;
    const double a = aspectRatioInterpolation_->interpolateWithTime(t);
    const double m = std::min(W, H), dW = W - m, dH = H - m;
    CGRect rect = CGRectMake(dW * (1 - a) / 2, dH * (1 - a) / 2, m + dW * a, m + dH * a);
    CGPoint offset = rect.origin;
    CIImageRef picture = I;
    if (cropWhenCompositing_) {
        if (aspectRatio_ == kMQLineoFilter028AspectRatioFullFrame) {
            rect = e;
            offset = CGPointMake(0, 0);
        } else if (aspectRatio_ == kMQLineoFilter028AspectRatioSquare) {
            picture = I->imageByCroppingToRect(rect);
        }
    }
    // Without its mask texture the picture is kept whole.
    const CIImageRef mask = MQBundleImageNamed(kFadeMask);
    CIImageRef masked = picture;
    fadeMaskScaled_ = nullptr;
    if (mask && mask->extent().size.width > 0 && mask->extent().size.height > 0) {
        const CGSize ms = mask->extent().size;
        fadeMaskScaled_ = mask->imageByApplyingTransform(
            CGAffineTransformMake(rect.size.width / ms.width, 0, 0, rect.size.height / ms.height, offset.x, offset.y));
        masked =
            picture->imageByApplyingFilter("CISourceInCompositing", {{kCIInputBackgroundImageKey, fadeMaskScaled_}});
    }
    const CIImageRef background = CIImage::imageWithColor(ciColorOf(st.compositionBackgroundColor()));
    const double s = useInverseCompositeScale_ ? 1.0 : scaleInterpolation_->interpolateWithTime(t);
    const CGAffineTransform M =
        CGAffineTransformMake(s, 0, 0, s, std::trunc((W - W * s) / 2), std::trunc((H - H * s) / 2));
    CIImageRef out = masked->imageByApplyingTransform(M)->imageByCompositingOverImage(background);
    if (fadeMaskScaled_) fadeMaskScaled_ = fadeMaskScaled_->imageByApplyingTransform(M);
    CGRect crop = e;
    if (cropWhenCompositing_)
        crop = useInverseCompositeScale_ ? rect
                                         : CGRectMake((W - s * rect.size.width) / 2, (H - s * rect.size.height) / 2,
                                                      s * rect.size.width, s * rect.size.height);
    filterScale_ = inverseCompositeScale() * m / st.filterBaseResolution();
    return out->imageByCroppingToRect(crop);
}

CIImageRef MQVideoLineoFilter028::processPipelineFinalComposite(const CIImageRef& R) {
    const MQLineoSettingsV3& st = *currentLineoSettings_;
    CIColor paper = ciColorOf(st.colorPaper());
    if (previousLineoSettings_) {
        const CGColorRef blended = filterChangeInterpolation_->interpolateFromColor(
            previousLineoSettings_->colorPaper()->CGColor(), st.colorPaper()->CGColor());
        paper = ciColorOf(UIColor::colorWithCGColor(blended));
    }
    return multiplyOnto(R, CIImage::imageWithColor(paper)->imageByCroppingToRect(R->extent()));
}

// ---- the line-art render -----------------------------------------------------------------

CIImageRef MQVideoLineoFilter028::processPipelineLineoRender_LinesForImage(const CIImageRef& L) {
    const MQLineoSettingsV3& st = *currentLineoSettings_;
    const double rl = st.highFreqBlurRadiusLower() * filterScale_;
    const double ru = std::max(st.highFreqBlurRadiusUpper() * filterScale_, 0.0);
    highFreqLowerBlur_ = rl <= 0 ? L : K::blurImage(L, rl);
    highFreqUpperBlur_ = K::blurImage(L, ru);
    return MQLineoKernels::lineValue(highFreqLowerBlur_, highFreqUpperBlur_, st.highFreqUnsharpMaskStrength(),
                                     st.highFreqUnsharpMaskGain() - st.highFreqUnsharpMaskStrength(), 0.5);
}

CIImageRef MQVideoLineoFilter028::processPipelineLineoRender_BlobsForImage(const CIImageRef& B) {
    const MQLineoSettingsV3& st = *currentLineoSettings_;
    const CGSize b = B->extent().size;
    const double lower = std::trunc(st.lowFreqBlurRadiusLower() * filterScale_);
    const double upper = std::trunc(
        std::min(st.lowFreqBlurRadiusUpper() * filterScale_, std::min(b.width, b.height) * 0.8403361344537815));
    lowFreqUpperBlur_ = K::blurImage(B, upper);
    lowFreqLowerBlur_ = K::blurImage(B, lower);
    return K::addWeighted(lowFreqLowerBlur_, lowFreqUpperBlur_, st.lowFreqUnsharpMaskStrength(),
                          st.lowFreqUnsharpMaskGain() - st.lowFreqUnsharpMaskStrength(), st.lowFreqMidValue());
}

CIImageRef MQVideoLineoFilter028::processPipelineLineoRender_ApplyAccentMarksWithSource(const CIImageRef& S,
                                                                                        const CIImageRef& X) {
    return MQLineoStages::accents(S, X, *currentLineoSettings_, filterScale_, lowFreqLowerBlur_);
}

CIImageRef MQVideoLineoFilter028::processPipelineLineoRender_TransitionForImage(const CIImageRef& X) {
    if (currentTransition_ == kMQLineoTransitionNone) return X;
    if (currentTransition_ == kMQLineoTransitionWhite)
        return CIImage::imageWithColor(CIColor(1, 1, 1, 1))->imageByCroppingToRect(X->extent());
    double p = transitionInterpolation_->interpolateWithTime(now());
    if (currentTransition_ == kMQLineoTransitionCover) {
        NSLog("out");
        p = 1 - p;
    }
    const CIImageRef mask = K::thresholdValueImage(lowFreqLowerBlur_, p);
    const CIImageRef out = mask->imageByApplyingFilter("CIScreenBlendMode", {{kCIInputBackgroundImageKey, X}});
    // The end of a transition is told once; each filter keeps its own account.
    if (transitionInterpolation_->isDone()) {
        if (!transitionReported_) {
            transitionReported_ = true;
            if (currentTransition_ >= kMQLineoTransitionReveal)
                if (auto d = filterDelegate_.lock()) d->FilterTransitionDidComplete(this, currentTransition_);
        }
    } else {
        transitionReported_ = false;
    }
    return out;
}

void MQVideoLineoFilter028::updateColorMap(const MQLineoSettingsV3& st) {
    std::string name = st.postBlobsColorizeMapName();
    if (name.empty()) name = defaultColorMap(st.blobThresholdMode());
    if (name.empty()) {
        colorize_ = nullptr;
        colorizeColorMapName_.clear();
        return;
    }
    if (colorizeColorMapName_ == name) return;
    // A map that cannot be loaded is no map: the modes pass their colours unmapped.
    colorizeColorMapName_ = name;
    colorize_ = colorCubeNamed(name);
}

CIImageRef MQVideoLineoFilter028::processPipelineLineoRender(const CIImageRef& C) {
    const MQLineoSettingsV3& st = *currentLineoSettings_;
    const CGRect CE = C->extent();
    const int32_t mode = st.blobThresholdMode();
    CIImageRef B = drawsFromColour(mode) ? C : maxComponent(C);
    if (drawsFromColour(mode)) updateColorMap(st);
    const CIImageRef blobs = processPipelineLineoRender_BlobsForImage(B);

    CIImageRef L = K::meanValue(C);
    if (st.linesAddBlobbyTexture()) {
        if (const CIImageRef noise = MQBundleImageNamed(kNoiseTile)) {
            const float k = nextNoiseOffset();
            L = overlay(tiled(noise)->imageByApplyingTransform(CGAffineTransformMakeTranslation(k, k * 0.5f)), L)
                    ->imageByCroppingToRect(CE);
        }
    }
    const double alpha = st.noiseReductionPreEnhanceAlpha() * filterScale_, beta = st.noiseReductionPreEnhanceBeta();
    if (st.highFreqPreEnhanceMode() == kMQLineoPreEnhanceModeUnsharpMask)
        L = L->imageByApplyingFilter("CIUnsharpMask", {{kCIInputRadiusKey, alpha}, {kCIInputIntensityKey, beta}});
    else if (st.highFreqPreEnhanceMode() == kMQLineoPreEnhanceModeUnsharpMaskManual)
        L = K::unsharpMaskWithSource(L, K::blurImage(L, alpha), beta);

    CIImageRef lines = processPipelineLineoRender_LinesForImage(L);
    if (st.noiseReductionEnabled()) {
        lines = specks_.removeSpecks(lines, speck::minimumArea(st.noiseReductionFactorLt(), filterScale_),
                                     speck::minimumArea(st.noiseReductionFactorDk(), filterScale_));
        if (!lines) return nullptr;
        if (st.accentMarksApplyMode() == kMQLineoAccentApplyModeWithLines)
            lines = processPipelineLineoRender_ApplyAccentMarksWithSource(B, lines);
    }
    if (mode == kMQLineoBlobThresholdModeSpot1 || mode == kMQLineoBlobThresholdModeSpot3)
        B = spotColor_->spot2RGB(lineo_steps::eraseLightColors(B, st.weightedResultThreshold()));

    const CIImageRef J = blobResult(blobs, C, st);
    // The lines in their colour merged by their own light/dark mask. Without the speck pass the
    // unreduced lines are their own mask: the same three levels.
    CIImageRef merged = MQLineoKernels::mergeColouredLines(lines, J, lines, ciColorOf(st.colorLinesA()));
    if (st.accentMarksApplyMode() == kMQLineoAccentApplyModeWithBlobs)
        merged = processPipelineLineoRender_ApplyAccentMarksWithSource(B, merged);
    if (st.postPaperAddTexture()) {
        const CGAffineTransform placement = paperPlacement().advance(
            st.postPaperAddTextureCycle(), 1.0, std::trunc(CE.size.width), std::trunc(CE.size.height));
        if (const CIImageRef paper = MQBundleImageNamed(st.postPaperAddTextureName()))
            merged = overlay(tiled(paper)->imageByApplyingTransform(placement), merged)->imageByCroppingToRect(CE);
    }
    return processPipelineLineoRender_TransitionForImage(merged);
}
