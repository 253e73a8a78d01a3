// Set-up, the per-frame flow, the schedule of the stages, controls and
// transitions of the line-drawing filter.
#include "MQVideoLineoFilter029.h"

#include "MQBundleResource.h"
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
std::shared_ptr<Interpolation> cubicInOut(double from, double to, double duration) {
    return Interpolation::make(Interpolation::kCubic, Interpolation::kEaseInOut, from, to, duration);
}
std::shared_ptr<Interpolation> linear(double from, double to, double duration) {
    return Interpolation::make(Interpolation::kLinear, Interpolation::kEaseIn, from, to, duration);
}

double now() { return ProcessClock::absoluteTime(); }

// The low-power skip alternates frames over all instances.
std::atomic<bool> lowPowerProcessNext{true};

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
      ciContext_(CIContext::contextWithOptions({})),
      stages_(ciContext_) {
    setCompositeScale(1.0);
    setAspectRatio(kMQLineoAspectRatioFullFrame);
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
    stages_.releaseWorkBuffers();
    fadeMaskScaled_ = highFreqUpperBlur_ = lowFreqLowerBlur_ = nullptr;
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
        return renderFrame(image, *style);
    } catch (const std::exception& e) {
        NSLog("Line drawing: frame dropped (%s)", e.what());
    } catch (...) {
        NSLog("Line drawing: frame dropped");
    }
    return nullptr;
}

// ---- the schedule ------------------------------------------------------------------------

MQLineoFrameControls MQVideoLineoFilter029::frameControls() {
    MQLineoFrameControls c;
    c.live = !filterIsNotLive();
    c.aspectRatio = aspectRatio_;
    {
        const double t = now();
        std::lock_guard<std::mutex> lock(controlMutex_);
        c.aspect = aspectRatioInterpolation_->interpolateWithTime(t);
        c.scale = useInverseCompositeScale_ ? 1.0 : scaleInterpolation_->interpolateWithTime(t);
    }
    c.inverseCompositeScale = inverseCompositeScale();
    c.useInverseCompositeScale = useInverseCompositeScale_;
    c.cropWhenCompositing = cropWhenCompositing_;
    c.ignoreBorders = ignoreBorders_;
    c.useEnhancement = useEnhancement_;
    c.usePostEnhancement = usePostEnhancement_;
    c.brightness = postEnhancementBrightnessFactor_;
    c.contrast = postEnhancementContrastFactor_;
    c.detail = postEnhancementDetailFactor_;
    c.shadows = postEnhancementShadowsFactor_;
    c.lineWeight = postEnhancementLineWeight_;
    c.lowLight = lowLightScale();
    c.useAA = useAA_;
    return c;
}

// The stages in order, each given what it reads. What is rendered into memory on the way is
// decided here: the smoothed picture (read by both halves), the placed fade mask (in compose)
// and the lines the CPU cleans of specks.
CIImageRef MQVideoLineoFilter029::renderFrame(const CIImageRef& image, const MQLineoSettingsV3& style) {
    const MQLineoFrameControls controls = frameControls();
    const MQLineoComposition composition = stages_.compose(image, style, controls);
    const double fs = composition.filterScale;
    filterScale_ = fs;
    fadeMaskScaled_ = composition.fadeMask;
    CIImageRef picture = composition.picture;
    if (MQLineoGlobals::UseSurfaceBlur()) picture = stages_.smooth(picture, fs);

    const CIImageRef source = MQLineoStages::prepareSource(picture, controls, fs);
    const CGRect frame = source->extent();
    const CIImageRef toneSource = stages_.toneSource(source, style);
    const MQLineoTones tones = MQLineoStages::tones(toneSource, style, controls, fs);
    lowFreqLowerBlur_ = tones.lowerBlur;

    const MQLineoLines lines = MQLineoStages::lines(stages_.lineSource(source, style, fs), style, controls, fs);
    detailReductionScaleAdjust_ = lines.detailScaleAdjust;
    lastLowerLineRadius_ = lines.lowerRadius;
    lastUpperLineRadius_ = lines.upperRadius;
    highFreqUpperBlur_ = lines.upperBlur;
    CIImageRef drawnLines = MQLineoStages::linesInFrame(lines, frame, composition.fadeMask);
    if (style.noiseReductionEnabled()) {
        drawnLines = stages_.removeSpecks(drawnLines, frame, style, controls, fs, lines.detailScaleAdjust);
        if (!drawnLines) return nullptr;
    }
    if (style.accentMarksApplyMode() == kMQLineoAccentApplyModeWithLines)
        drawnLines = MQLineoStages::accents(toneSource, drawnLines, style, fs, tones.lowerBlur);

    const CIImageRef toneValue = MQLineoStages::lowLightTones(tones.value, style, controls.lowLight);
    const MQLineoToneLayer layer = stages_.toneLayer(toneValue, source, toneSource, tones, style, controls, fs);
    const CIImageRef finished = stages_.finishTones(layer.image, frame, composition.fadeMask, style, fs);
    CIImageRef drawing = MQLineoStages::merge(drawnLines, tones.value, finished, layer.maskRange, style);
    if (style.accentMarksApplyMode() == kMQLineoAccentApplyModeWithBlobs)
        drawing = MQLineoStages::accents(toneSource, drawing, style, fs, tones.lowerBlur);
    drawing = stages_.paper(drawing, frame, style, fs);
    drawing = transitionStep(drawing, tones.lowerBlur);

    const CIImageRef out = stages_.finalComposite(drawing, style, controls.useAA);
    std::lock_guard<std::mutex> lock(outputMutex_);
    outputImageBeforePostEffects_ = out;
    return out;
}

// ---- transitions -------------------------------------------------------------------------

CIImageRef MQVideoLineoFilter029::transitionStep(const CIImageRef& drawing, const CIImageRef& toneLowerBlur) {
    const int32_t type = currentTransition_;
    if (type == kMQLineoTransitionNone || type == kMQLineoTransitionWhite)
        return MQLineoStages::transition(drawing, type, 0, toneLowerBlur);
    double v;
    bool done;
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        v = transitionInterpolation_->interpolateWithTime(now());
        done = transitionInterpolation_->isDone() || transitionInterpolation_->isActive() == 0;
    }
    if (type == kMQLineoTransitionCover) v = 1 - v;
    const CIImageRef result = MQLineoStages::transition(drawing, type, v, toneLowerBlur);
    if (done) {
        if (!didTransitionOnce_.exchange(true) && type >= kMQLineoTransitionReveal) {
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
    const double from = old == kMQLineoAspectRatioFullFrame ? 1 : 0;
    const double to = ratio == kMQLineoAspectRatioFullFrame ? 1 - from : 0;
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
