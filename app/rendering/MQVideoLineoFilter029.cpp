// Set-up, the per-frame flow, composition, source preparation, the final
// composite, controls and transitions of the line-drawing filter.
#include "MQVideoLineoFilter029.h"

#include "MQBundleResource.h"
#include "MQCIKernels.h"
#include "MQConnectedComponentBuffer.h"
#include "MQLineoGlobals.h"
#include "MarlquinCommonLibrary/Cross-Platform/General/MarlquinUtilities.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>
#include <Foundation/NSBundle.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIImage.h>

#include <Foundation/NSLog.h>

#include <opencv2/core/core_c.h>

#include <cmath>
#include <map>

namespace {
using K = app::MQCIKernels;

std::shared_ptr<Interpolation> cubicInOut(double from, double to, double duration) {
    return Interpolation::make(3, 2, from, to, duration);
}
std::shared_ptr<Interpolation> linear(double from, double to, double duration) {
    return Interpolation::make(0, 0, from, to, duration);
}

double now() { return ProcessClock::absoluteTime(); }

// The low-power skip alternates frames over all instances.
std::atomic<bool> lowPowerProcessNext{true};

CIColor ciColor(const UIColorRef& color) {
    CGFloat r = 0, g = 0, b = 0, a = 1;
    if (color) color->getRed(&r, &g, &b, &a);
    return CIColor(r, g, b, a);
}
}  // namespace

CIImageRef MQVideoLineoFilter029::imageNamed(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, CIImageRef> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    CIImageRef image;
    const std::string path = MQBundleResourcePathReportingMissing(name);
    auto ui = path.empty() ? nullptr : UIImage::imageWithContentsOfFile(path);
    if (ui) image = CIImage::imageWithUIImage(ui);
    cache[name] = image;
    return image;
}

MQVideoLineoFilter029::MQVideoLineoFilter029(const IplImage* format, uint64_t frameRate, double maxTime)
    : MQVideoLineoFilterAbstract(format, frameRate, maxTime),
      filterSettings_(std::make_shared<const StyleList>()),
      transitionInterpolation_(cubicInOut(0, 1, 2)),
      scaleInterpolation_(cubicInOut(0, 1, 2)),
      aspectRatioInterpolation_(cubicInOut(0, 1, 0.05)),
      filterChangeInterpolation_(linear(0, 1, 0.05)),
      lowLightInterpolation_(linear(1, 0, 1)),
      ciContext_(CIContext::contextWithOptions({})) {
    setCompositeScale(1.0);
    setAspectRatio(4);
}

MQVideoLineoFilter029::~MQVideoLineoFilter029() = default;

std::shared_ptr<MQVideoLineoFilter029> MQVideoLineoFilter029::makeForSize(CGSize size) {
    IplImage* header = cvCreateImageHeader(cvSize(int(size.width), int(size.height)), IPL_DEPTH_8U, 4);
    auto filter = initWithImageWithFormat(header, 15, 0);
    cvReleaseImageHeader(&header);
    return filter;
}

// ---- frames ------------------------------------------------------------------------------

CIImageRef MQVideoLineoFilter029::preferedImageForExport() {
    std::lock_guard<std::mutex> lock(outputMutex_);
    return outputImageBeforePostEffects_;
}

void MQVideoLineoFilter029::releaseWorkBuffers() {
    fadeMaskScaled_ = nullptr;
    fadeMaskPlaced_ = nullptr;
    fadeMaskBytes_.reset();
    for (auto& b : smoothed_) b.reset();
    for (auto& b : pixelMap_) b.reset();
    workBufferSize_ = {0, 0};
    connectedComponents_.reset();
    highFreqLowerBlur_ = highFreqUpperBlur_ = accentMarksLowerBlur_ = accentMarksUpperBlur_ = lowFreqLowerBlur_ =
        lowFreqUpperBlur_ = nullptr;
    std::lock_guard<std::mutex> lock(outputMutex_);
    outputImageBeforePostEffects_ = nullptr;
}

MQLineoSettingsV3Ref MQVideoLineoFilter029::currentLineoSettings() const {
    std::lock_guard<std::mutex> lock(stylesMutex_);
    return currentLineoSettings_;
}

CIImageRef MQVideoLineoFilter029::processCIImage(const CIImageRef& input) {
    if (!filterIsNotLive() && MQLineoGlobals::LowPower()) {
        if (!lowPowerProcessNext.exchange(!lowPowerProcessNext.load())) return nullptr;
    }
    if (!input) return nullptr;
    const auto styles = filterSettings();  // kept for the whole frame
    const int64_t index = filterCounter_;
    if (index < 0 || uint64_t(index) >= styles->size()) return input;
    MQLineoSettingsV3Ref style = (*styles)[size_t(index)];
    {
        std::lock_guard<std::mutex> lock(stylesMutex_);
        currentLineoSettings_ = style;
    }
    MQVideoBufferFilter::processCIImage(input);
    if (isPaused_) return input;
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        filterChangeInterpolation_->interpolateWithTime(now());
    }
    if (!style) return input;

    CIImageRef image = input;
    const double s = MQLineoGlobals::LivePreviewScale();
    if (!filterIsNotLive() && s != 1) {
        const CGSize e = image->extent().size;
        image = image->imageByApplyingTransform(
            CGAffineTransformMakeScale(std::trunc(e.width * s) / e.width, std::trunc(e.height * s) / e.height));
    }
    if (style->blobThresholdMode() == kMQLineoBlobThresholdModeRAW) return image;
    // A frame that cannot be drawn is dropped, never the program: the next
    // frame starts afresh.
    try {
        return renderFrame(image, style);
    } catch (const std::exception& e) {
        NSLog("Line drawing: frame dropped (%s)", e.what());
    } catch (...) {
        NSLog("Line drawing: frame dropped");
    }
    return nullptr;
}

// Renders an image once into premultiplied pixels of `format` (8-bit or float
// RGBA) held by `slot` and returns an image reading them. The storage is
// reused when nothing else still holds it (an image handed out earlier keeps
// its own).
CIImageRef MQVideoLineoFilter029::bake(const CIImageRef& image, std::shared_ptr<std::vector<uint8_t>>& slot,
                                       CIFormat format) {
    const CGRect e = CGRectIntegral(image->extent());
    if (CGRectIsEmpty(e) || CGRectIsInfinite(e)) return image;
    const size_t w = size_t(e.size.width), h = size_t(e.size.height);
    const size_t rowBytes = w * (format == kCIFormatRGBAf ? 16 : 4);
    if (!slot || slot.use_count() > 1 || slot->size() != rowBytes * h)
        slot = std::make_shared<std::vector<uint8_t>>(rowBytes * h);
    const auto& bytes = slot;
    ciContext_->render(image, bytes->data(), ptrdiff_t(rowBytes), e, format);
    return CIImage::imageWithBitmapDataNoCopy(bytes->data(), rowBytes, e.size, format,
                                              std::shared_ptr<const void>(bytes, bytes->data()))
        ->imageByApplyingTransform(CGAffineTransformMakeTranslation(e.origin.x, e.origin.y));
}

// The smoothed frame feeds both halves of the render, and the line half is read
// back to the CPU before the final render: rendering it once into bytes keeps
// the costly edge-preserving blur from running twice per frame.
CIImageRef MQVideoLineoFilter029::materialize(const CIImageRef& image) {
    currentSmoothedIndex_ = 1 - currentSmoothedIndex_;
    return bake(image, smoothed_[size_t(currentSmoothedIndex_)], kCIFormatRGBA8);
}

CIImageRef MQVideoLineoFilter029::renderFrame(const CIImageRef& image, const MQLineoSettingsV3Ref& style) {
    frameStyle_ = style;
    CIImageRef C = processPipelineComposition(image);
    if (MQLineoGlobals::UseSurfaceBlur()) {
        const double radius = std::round(3 * filterScale_) * MQLineoGlobals::SurfaceBlurQualityFactor();
        if (!bilateral_ || std::trunc(bilateralRadius_) != std::trunc(radius)) {
            bilateral_ = CIFilter::filterWithName(kWMSurfaceBlurFilterName);
            if (bilateral_) {
                bilateral_->setValue(radius, "inputRadius");
                bilateral_->setValue(10, "inputThreshold");
            }
            bilateralRadius_ = radius;
        }
        if (bilateral_) {
            bilateral_->setValue(C, kCIInputImageKey);
            if (auto out = bilateral_->outputImage()) C = materialize(out);
        }
    }
    CIImageRef R = processPipelineLineoRender(C);
    if (!R) return nullptr;
    CIImageRef F = processPipelineFinalComposite(R);
    std::lock_guard<std::mutex> lock(outputMutex_);
    outputImageBeforePostEffects_ = F;
    return F;
}

// ---- composition -------------------------------------------------------------------------

CIImageRef MQVideoLineoFilter029::processPipelineComposition(const CIImageRef& input) {
    CIImageRef I = input;
    const MQLineoSettingsV3& st = style();
    const CGRect extent = I->extent();
    const double w = extent.size.width, h = extent.size.height;
    const double t = now();
    double a, sc;
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        a = aspectRatioInterpolation_->interpolateWithTime(t);
        sc = useInverseCompositeScale_ ? 1.0 : scaleInterpolation_->interpolateWithTime(t);
    }
    const double m = std::min(w, h);
    const double fw = m + (w - m) * a, fh = m + (h - m) * a;
    const double ox = (w - m) * (1 - a) / 2, oy = (h - m) * (1 - a) / 2;
    double tx = ox, ty = oy;
    CGRect frameRect = CGRectMake(ox, oy, fw, fh);
    const bool live = !filterIsNotLive();
    if (!live) {
        // A still or movie holds the frame it shows: the whole picture when the frame is full,
        // else the centred part the frame covers (also when the full-frame ratio was set again,
        // which turns its frame to the square).
        if (aspectRatio_ == 4 && a >= 1) {
            frameRect = extent;
            tx = ty = 0;
        } else if (aspectRatio_ == 1 || aspectRatio_ == 4) {
            I = I->imageByCroppingToRect(CGRectMake(ox, oy, fw, fh));
        }
    }
    const std::string maskName = (st.compositionUseFrame() && !ignoreBorders_) ? "Textures/Fade-Lines-Mask-02.png"
                                                                               : "Textures/Fade-Lines-Mask-00.png";
    if (!fadeMask_ || lastFadeMaskName_ != maskName) {
        lastFadeMaskName_ = maskName;
        fadeMask_ = imageNamed(maskName);
        fadeMaskPlaced_ = nullptr;
    }
    CIImageRef E;
    if (fadeMask_) {
        const CGSize ms = fadeMask_->extent().size;
        const CGAffineTransform placement = CGAffineTransformConcat(
            CGAffineTransformMakeScale(fw / ms.width, fh / ms.height), CGAffineTransformMakeTranslation(tx, ty));
        // Resampled once per placement rather than on every frame.
        if (!fadeMaskPlaced_ || !CGAffineTransformEqualToTransform(placement, fadeMaskPlacement_)) {
            fadeMaskPlacement_ = placement;
            fadeMaskPlaced_ = fadeMask_->imageByApplyingTransform(placement);
            const CGRect pe = fadeMaskPlaced_->extent();
            // Kept in floats, so the mask reads exactly as if resampled every frame.
            if (pe.origin.x == std::floor(pe.origin.x) && pe.origin.y == std::floor(pe.origin.y) &&
                pe.size.width == std::floor(pe.size.width) && pe.size.height == std::floor(pe.size.height))
                fadeMaskPlaced_ = bake(fadeMaskPlaced_, fadeMaskBytes_, kCIFormatRGBAf);
        }
        fadeMaskScaled_ = fadeMaskPlaced_;
        E = I->imageByApplyingFilter("CISourceInCompositing", {{"inputBackgroundImage", fadeMaskScaled_}});
    } else {
        // Without the mask resource the whole frame counts as inside the mask.
        fadeMaskScaled_ =
            CIImage::imageWithColor(CIColor(1, 1, 1, 1))->imageByCroppingToRect(CGRectMake(tx, ty, fw, fh));
        E = I;
    }
    const CIImageRef background = CIImage::imageWithColor(ciColor(st.compositionBackgroundColor()));
    const CGAffineTransform M = CGAffineTransformConcat(
        CGAffineTransformMakeScale(sc, sc),
        CGAffineTransformMakeTranslation(std::trunc((w - w * sc) / 2), std::trunc((h - h * sc) / 2)));
    E = st.linesTrimBorder() ? E->imageByApplyingFilter("CIAffineClamp", {{"inputTransform", M}})
                             : E->imageByApplyingTransform(M);
    CIImageRef V = E->imageByCompositingOverImage(background);
    fadeMaskScaled_ = fadeMaskScaled_->imageByApplyingTransform(M);

    CGRect out;
    if (cropWhenCompositing_ && !useInverseCompositeScale_)
        out = CGRectMake((w - sc * fw) / 2, (h - sc * fh) / 2, sc * fw, sc * fh);
    else if (cropWhenCompositing_ || !live)
        out = frameRect;
    else
        out = extent;
    filterScale_ = inverseCompositeScale() * m / st.filterBaseResolution();
    return V->imageByCroppingToRect(out);
}

// ---- source preparation ------------------------------------------------------------------

CIImageRef MQVideoLineoFilter029::prepareSource(const CIImageRef& C) {
    CIImageRef S = C;
    if (useEnhancement_) {
        if (auto clahe = CIFilter::filterWithName(kWMCLAHEFilterName)) {
            clahe->setValue(S, kCIInputImageKey);
            clahe->setValue(CIVector({5.0, 5.0}), "inputTileGridSize");
            clahe->setValue(0.75, "inputClipLimit");
            if (auto out = clahe->outputImage()) S = out;
        }
    }
    if (usePostEnhancement_) {
        const CIImageRef O = S;
        const double b = postEnhancementBrightnessFactor_, c = postEnhancementContrastFactor_;
        if (b != 0) S = S->imageByApplyingFilter("CIGammaAdjust", {{"inputPower", 1 - 0.75 * b}});
        if (c != 0) {
            // A negative factor darkens with the inverted blur; the blur itself takes the size of the radius.
            CIImageRef B = K::blurImage(S, std::fabs(128 * c * filterScale_));
            double f = 0.5;
            if (c < 0) {
                B = K::scaleRange(B, -1, 1);
                f = 0.25;
            }
            S = K::unsharpMaskWithSource(S, B, c * f);
        }
        if (b != 0 || c != 0) S = O->imageByApplyingFilter("CISaturationBlendMode", {{"inputBackgroundImage", S}});
    }
    return S;
}

// ---- the render --------------------------------------------------------------------------

CIImageRef MQVideoLineoFilter029::processPipelineLineoRender(const CIImageRef& C) {
    const MQLineoSettingsV3& st = style();
    const CIImageRef S = prepareSource(C);
    const CGRect SE = S->extent();
    const CIImageRef B = chooseBlobSource(S);
    const CIImageRef blobImage = processPipelineLineoRender_BlobsForImage(B);

    CIImageRef N = processPipelineLineoRender_LinesForImage(prepareLineSource(S));
    const CIColor noLine(0.5, 0.5, 0.5, 1);
    if (CGRectEqualToRect(N->extent(), SE) && CGRectContainsRect(fadeMaskScaled_->extent(), SE)) {
        // The fade mask's rect leaves the lines whole: the value and its ground in one pass.
        N = lineValueOnGround(highFreqLowerBlur_, highFreqUpperBlur_, lineWeightLower_, lineWeightUpper_, 0.5, noLine);
    } else {
        N = N->imageByCroppingToRect(fadeMaskScaled_->extent());
        N = N->imageByApplyingFilter(
            "CISourceAtopCompositing",
            {{"inputBackgroundImage", CIImage::imageWithColor(noLine)->imageByCroppingToRect(SE)}});
    }
    if (st.noiseReductionEnabled()) {
        N = reduceDetail(N, S);
        if (!N) return nullptr;
    }
    if (st.accentMarksApplyMode() == kMQLineoAccentApplyModeWithLines)
        N = processPipelineLineoRender_ApplyAccentMarksWithSource(B, N);

    CIImageRef mask = N;
    CIImageRef Y = applyBlobMode(lowLightBlobs(blobImage), S, B, mask);
    Y = finishBlobs(Y, S);
    CIImageRef M = colourAndMerge(N, blobImage, Y, mask, B, S);
    return processPipelineLineoRender_TransitionForImage(M);
}

CIImageRef MQVideoLineoFilter029::processPipelineFinalComposite(const CIImageRef& R) {
    const MQLineoSettingsV3& st = style();
    const CIImageRef P = CIImage::imageWithColor(ciColor(st.colorPaper()))->imageByCroppingToRect(R->extent());
    const char* blend = st.paperCompositeMode() == kMQLineoPaperCompositeModeOverlay  ? "CIOverlayBlendMode"
                        : st.paperCompositeMode() == kMQLineoPaperCompositeModeScreen ? "CIScreenBlendMode"
                                                                                      : "CIMultiplyBlendMode";
    CIImageRef F = R->imageByApplyingFilter(blend, {{"inputBackgroundImage", P}});
    if (useAA_ && MQLineoGlobals::UseRealtimeAA()) {
        if (!aa_) aa_ = CIFilter::filterWithName(kWMFXAAFilterName);
        if (aa_) {
            aa_->setValue(F, kCIInputImageKey);
            // The sharpening reads the smoothed picture twice (its blur and its own
            // pixels): kept in one buffer, FXAA runs once per frame.
            if (auto out = aa_->outputImage()) F = out->imageByInsertingIntermediate();
        }
        if (auto sharp = sharpenLuminance(F, 0.2)) F = sharp;
    }
    return F;
}

// ---- transitions -------------------------------------------------------------------------

CIImageRef MQVideoLineoFilter029::processPipelineLineoRender_TransitionForImage(const CIImageRef& M) {
    const int32_t type = currentTransition_;
    if (type == 0) return M;
    const CGRect E = M->extent();
    if (type == 1) return CIImage::imageWithColor(CIColor(1, 1, 1, 1))->imageByCroppingToRect(E);
    double v;
    bool done;
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        v = transitionInterpolation_->interpolateWithTime(now());
        done = transitionInterpolation_->isDone() || transitionInterpolation_->isActive() == 0;
    }
    if (type == 3) v = 1 - v;
    const CIImageRef W = K::thresholdValueImage(lowFreqLowerBlur_, v);
    const CIImageRef result =
        W->imageByApplyingFilter("CIScreenBlendMode", {{"inputBackgroundImage", M}})->imageByCroppingToRect(E);
    if (done) {
        if (!didTransitionOnce_.exchange(true) && type >= 2) {
            std::shared_ptr<MQVideoLineoFilterDelegate> delegate;
            {
                std::lock_guard<std::mutex> lock(controlMutex_);
                delegate = filterDelegate_.lock();
            }
            if (delegate) delegate->FilterTransitionDidComplete(this, type);
        }
    } else {
        didTransitionOnce_ = false;
    }
    return result;
}

void MQVideoLineoFilter029::performTransition(int32_t type, double duration) {
    std::lock_guard<std::mutex> lock(controlMutex_);
    transitionInterpolation_->reset();
    currentTransition_ = type;
    transitionInterpolation_->setDuration(duration);
    // Every transition reports its end on the first frame rendered after its duration, even when
    // no frame rendered while it ran: the camera screen waits for the end of a cover.
    didTransitionOnce_ = false;
}

void MQVideoLineoFilter029::performTransition(int32_t type, double duration, double delay) {
    auto self = std::static_pointer_cast<MQVideoLineoFilter029>(shared_from_this());
    MarlquinUtilities::runBlock([self, type, duration] { self->performTransition(type, duration); }, delay);
}

void MQVideoLineoFilter029::setFilterDelegate(std::weak_ptr<MQVideoLineoFilterDelegate> d) {
    std::lock_guard<std::mutex> lock(controlMutex_);
    filterDelegate_ = std::move(d);
}

// ---- styles and controls -----------------------------------------------------------------

std::shared_ptr<const MQVideoLineoFilter029::StyleList> MQVideoLineoFilter029::filterSettings() const {
    std::lock_guard<std::mutex> lock(stylesMutex_);
    return filterSettings_;
}

void MQVideoLineoFilter029::setFilterSettings(StyleList styles) {
    auto list = std::make_shared<const StyleList>(std::move(styles));
    std::lock_guard<std::mutex> lock(stylesMutex_);
    filterSettings_ = std::move(list);
}

void MQVideoLineoFilter029::setCurrentFilterIndex(int64_t index) {
    const uint64_t n = filterSettings()->size();
    if (n == 0) {
        filterCounter_ = index;
        return;
    }
    filterCounter_ = int64_t(std::min<uint64_t>(uint64_t(index), n - 1));
}

void MQVideoLineoFilter029::incrementFilter() {
    const int64_t n = int64_t(filterSettings()->size());
    int64_t c = (filterCounter_ + 1) % 1000;
    if (n > 0) c %= n;
    filterCounter_ = c;
    std::lock_guard<std::mutex> lock(controlMutex_);
    filterChangeInterpolation_->reset();
}

void MQVideoLineoFilter029::decrementFilter() {
    const int64_t n = int64_t(filterSettings()->size());
    int64_t c = ((n + filterCounter_ - 1) % 1000 + 1000) % 1000;
    if (n > 0) c %= n;
    filterCounter_ = c;
    std::lock_guard<std::mutex> lock(controlMutex_);
    filterChangeInterpolation_->reset();
}

void MQVideoLineoFilter029::useFilterIndex(uint64_t index) {
    const uint64_t n = filterSettings()->size();
    const int64_t j = int64_t(n ? index % n : index);
    if (j != filterCounter_) filterCounter_ = j;
}

void MQVideoLineoFilter029::useFilterName(const std::string& name) {
    const auto styles = filterSettings();
    for (size_t i = 0; i < styles->size(); ++i) {
        if ((*styles)[i] && (*styles)[i]->filterName() == name) {
            useFilterIndex(i);
            return;
        }
    }
}

void MQVideoLineoFilter029::setCompositeScale(double scale) {
    compositeScale_ = scale;
    std::lock_guard<std::mutex> lock(controlMutex_);
    scaleInterpolation_->setFrom(scale);
    scaleInterpolation_->setTo(scale);
}

double MQVideoLineoFilter029::compositeScale() const {
    return useInverseCompositeScale_ ? 1.0 : compositeScale_.load();
}
double MQVideoLineoFilter029::inverseCompositeScale() const {
    return useInverseCompositeScale_ ? 1.0 / compositeScale_ : 1.0;
}

void MQVideoLineoFilter029::animateCompositeScale(double scale, double duration) {
    const double old = compositeScale();
    setCompositeScale(scale);
    if (!filterIsNotLive())
        performScalingFromScale(old, compositeScale(), duration);
    else
        performScalingFromScale(compositeScale(), compositeScale(), 0);
}

void MQVideoLineoFilter029::performScalingFromScale(double from, double to, double duration) {
    std::lock_guard<std::mutex> lock(controlMutex_);
    scaleInterpolation_->reset();
    scaleInterpolation_->setFrom(from);
    scaleInterpolation_->setTo(to);
    scaleInterpolation_->setDuration(duration);
}

void MQVideoLineoFilter029::setAspectRatio(int32_t ratio) {
    const int32_t old = aspectRatio_.exchange(ratio);
    const double from = old == 4 ? 1 : 0;
    const double to = ratio == 4 ? 1 - from : 0;
    std::lock_guard<std::mutex> lock(controlMutex_);
    aspectRatioInterpolation_->reset();
    aspectRatioInterpolation_->setFrom(from);
    aspectRatioInterpolation_->setTo(to);
}

void MQVideoLineoFilter029::setLowLight(bool on) {
    if (lowLight_ == on) return;
    lowLight_ = on;
    std::lock_guard<std::mutex> lock(controlMutex_);
    const double v = lowLightInterpolation_->interpolateWithTime(now());
    lowLightInterpolation_->reset();
    lowLightInterpolation_->setFrom(v);
    lowLightInterpolation_->setTo(on ? 1 : 0);
}

double MQVideoLineoFilter029::lowLightScale() {
    if (filterIsNotLive()) return lowLight_ ? 1 : 0;
    std::lock_guard<std::mutex> lock(controlMutex_);
    return lowLightInterpolation_->interpolateWithTime(now()) * MQLineoGlobals::LowLightDeviceScaleFactor();
}

void MQVideoLineoFilter029::setIgnoreTransitions(bool ignore) {
    ignoreTransitions_ = ignore;
    std::lock_guard<std::mutex> lock(controlMutex_);
    for (auto* i :
         {&transitionInterpolation_, &scaleInterpolation_, &filterChangeInterpolation_, &aspectRatioInterpolation_})
        (*i)->setIsActive(ignore ? 0 : 1);
}
