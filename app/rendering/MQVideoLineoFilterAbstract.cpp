// The frame entry, controls and transitions every line-drawing generation shares.
#include "MQVideoLineoFilterAbstract.h"

#include "MQLineoGlobals.h"
#include "MarlquinCommonLibrary/Cross-Platform/General/MarlquinUtilities.h"

#include <CoreImage/CIImage.h>
#include <Foundation/NSLog.h>
#include <Foundation/ProcessClock.h>

#include <cmath>

namespace {
std::shared_ptr<Interpolation> cubicInOut(double from, double to, double duration) {
    return Interpolation::make(Interpolation::kCubic, Interpolation::kEaseInOut, from, to, duration);
}
std::shared_ptr<Interpolation> linear(double from, double to, double duration) {
    return Interpolation::make(Interpolation::kLinear, Interpolation::kEaseIn, from, to, duration);
}

// The interpolations in this file are all advanced with this one clock; times from another clock
// would not be comparable with theirs.
double now() { return ProcessClock::absoluteTime(); }

// The low-power skip alternates frames over all instances.
std::atomic<bool> lowPowerProcessNext{true};

}  // namespace

// The style list starts empty but not null, so filterSettings() can be dereferenced before any
// styles have been set.
MQVideoLineoFilterAbstract::MQVideoLineoFilterAbstract(const IplImage* format, uint64_t frameRate, double maxTime)
    : MQVideoBufferFilter(format, frameRate, maxTime),
      filterSettings_(std::make_shared<const StyleList>()),
      transitionInterpolation_(cubicInOut(0, 1, 2)),
      scaleInterpolation_(cubicInOut(0, 1, 2)),
      aspectRatioInterpolation_(cubicInOut(0, 1, 0.05)),
      filterChangeInterpolation_(linear(0, 1, 0.05)),
      lowLightInterpolation_(linear(1, 0, 1)) {
    // Pins both ends of the scale interpolation to 1, replacing the 0 to 1 run given above;
    // otherwise the first frames would grow from scale 0.
    setCompositeScale(1.0);
    // Not through the generations' own setter: a new filter always animates to the full frame.
    MQVideoLineoFilterAbstract::setAspectRatio(kMQLineoAspectRatioFullFrame);
}

MQVideoLineoFilterAbstract::~MQVideoLineoFilterAbstract() = default;

// ---- frames ------------------------------------------------------------------------------

CIImageRef MQVideoLineoFilterAbstract::preferedImageForExport() {
    std::lock_guard<std::mutex> lock(outputMutex_);
    return outputImageBeforePostEffects_;
}

void MQVideoLineoFilterAbstract::setOutputImageBeforePostEffects(const CIImageRef& image) {
    std::lock_guard<std::mutex> lock(outputMutex_);
    outputImageBeforePostEffects_ = image;
}

// Puts a fresh holds object in place instead of emptying the old one, so a frame that already took
// the old one through frameControls() can finish with it. The two mutexes are taken one after the
// other, never nested.
void MQVideoLineoFilterAbstract::releaseWorkBuffers() {
    setOutputImageBeforePostEffects(nullptr);
    std::lock_guard<std::mutex> lock(controlMutex_);
    liveHolds_ = std::make_shared<MQLineoStillHolds>();
    lineFloorCarry_ = {};  // the next frame measures the line floor again
}

// Renders one frame with holds that belong to the caller's sequence instead of the live ones. They
// are parked on the filter, where frameControls() prefers them, and the local guard removes them
// on return as well as on an exception. The guard resets to null rather than to an earlier value,
// so these calls must not be nested or overlap on one filter.
CIImageRef MQVideoLineoFilterAbstract::processSequenceFrame(const CIImageRef& image,
                                                            const std::shared_ptr<MQLineoStillHolds>& holds) {
    struct Sequence {
        MQVideoLineoFilterAbstract& filter;
        Sequence(MQVideoLineoFilterAbstract& f, const std::shared_ptr<MQLineoStillHolds>& holds) : filter(f) {
            std::lock_guard<std::mutex> lock(filter.controlMutex_);
            filter.sequenceHolds_ = holds;
        }
        ~Sequence() {
            std::lock_guard<std::mutex> lock(filter.controlMutex_);
            filter.sequenceHolds_ = nullptr;
        }
    } sequence(*this, holds);
    return processCIImage(image);
}

// The style chosen by the latest frame whose index lay inside the list. Frames outside the list
// return before updating it, and it is null if the chosen entry was null.
MQLineoSettingsV3Ref MQVideoLineoFilterAbstract::currentLineoSettings() const {
    std::lock_guard<std::mutex> lock(stylesMutex_);
    return currentLineoSettings_;
}

CIImageRef MQVideoLineoFilterAbstract::processCIImage(const CIImageRef& input) {
    // Only live filters skip frames; exports and stills are drawn in full even in low-power mode.
    if (!filterIsNotLive() && MQLineoGlobals::LowPower()) {
        // The flag is flipped and its old value decides: it starts as true, so the first frame is
        // drawn, the second returns null, the third is drawn again.
        if (!lowPowerProcessNext.exchange(!lowPowerProcessNext.load())) return nullptr;
    }
    if (!input) return nullptr;
    const auto styles = filterSettings();  // kept for the whole frame
    // Read once, so that the range check and the lookup use the same index even if another thread
    // steps the filter in between.
    const int64_t index = filterCounter_;
    // The sign is tested before the cast, because a negative index would turn into a huge unsigned
    // number. An empty list always ends here.
    if (index < 0 || uint64_t(index) >= styles->size()) return frameOutsideStyleList(input);
    MQLineoSettingsV3Ref style = (*styles)[size_t(index)];
    {
        std::lock_guard<std::mutex> lock(stylesMutex_);
        currentLineoSettings_ = style;
    }
    MQVideoBufferFilter::processCIImage(input);
    // Checked after the base class call, so the base also sees paused frames. A paused frame comes
    // back unscaled and undrawn, and the style change interpolation below is not advanced.
    if (isPaused_) return input;
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        filterChangeInterpolation_->interpolateWithTime(now());
    }
    if (!style) return input;

    CIImageRef image = input;
    double enlargement = sourceEnlargementOf(input);
    const double s = MQLineoGlobals::LivePreviewScale();
    if (!filterIsNotLive() && s != 1) {
        // The enlargement was measured on the original input, so the preview reduction has to be
        // multiplied in to describe the image that is really drawn.
        enlargement *= s;
        const CGSize e = image->extent().size;
        // The factors are adjusted per axis so that the scaled size is whole pixels. A width of
        // 1079 at scale 0.5 would be 539.5; using 539 / 1079 makes it 539.
        image = image->imageByApplyingTransform(
            CGAffineTransformMakeScale(std::trunc(e.width * s) / e.width, std::trunc(e.height * s) / e.height));
    }
    // Stored before rendering starts, because frameControls() hands this value on to the drawing
    // stages.
    sourceEnlargement_.store(enlargement);
    if (style->blobThresholdMode() == kMQLineoBlobThresholdModeRAW && passesRawStylesThrough()) return image;
    // A frame that cannot be drawn is dropped, never the program: the next
    // frame starts afresh.
    try {
        return renderFrame(image, *style);
    } catch (const std::exception& e) {
        NSLog("Line drawing: frame dropped (%s)", e.what());
    } catch (...) {
        NSLog("Line drawing: frame dropped");
    }
    // Null is also the answer for a low-power skip, so the caller sees a failed frame simply as no
    // new frame.
    return nullptr;
}

// Gathers the state that one frame is drawn with, so the stages work from one set of values
// instead of asking the filter again. The set still points into the filter through lineFloorCarry
// and must not outlive it.
MQLineoFrameControls MQVideoLineoFilterAbstract::frameControls() {
    MQLineoFrameControls c;
    c.live = !filterIsNotLive();
    c.aspectRatio = aspectRatio();
    {
        // One time for both interpolations, so aspect and scale belong to the same moment.
        const double t = now();
        std::lock_guard<std::mutex> lock(controlMutex_);
        c.aspect = aspectRatioInterpolation_->interpolateWithTime(t);
        // Only one of the two scales departs from 1. With a composite scale of 2, the normal mode
        // gives scale 2 and inverse 1, the inverse mode scale 1 and inverse 0.5.
        c.scale = useInverseCompositeScale_ ? 1.0 : scaleInterpolation_->interpolateWithTime(t);
        // Sequence holds win over the live ones; a filter that is neither live nor in a sequence
        // gets none, so its frames share nothing.
        c.stillHolds = sequenceHolds_ ? sequenceHolds_ : c.live ? liveHolds_ : nullptr;
        // A plain pointer into the sequence holds, valid because stillHolds above refers to the
        // same object.
        c.sequenceTextures = sequenceHolds_ ? &sequenceHolds_->textures : nullptr;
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
    // Has to stay outside the locked block above: lowLightScale() takes controlMutex_ itself, and
    // locking a std::mutex twice on one thread is not allowed.
    c.lowLight = lowLightScale();
    c.useAA = useAA_;
    c.sourceEnlargement = sourceEnlargement_.load();
    c.lineFloorCarry = &lineFloorCarry_;
    return c;
}

MQLineoTones MQVideoLineoFilterAbstract::processPipelineLineoRender_BlobsForImage(const CIImageRef& toneSource,
                                                                                  const MQLineoSettingsV3& style,
                                                                                  const MQLineoFrameControls& controls,
                                                                                  double filterScale) {
    return MQLineoStages::tones(toneSource, style, controls, filterScale);
}

CIImageRef MQVideoLineoFilterAbstract::processPipelineLineoRender_ApplyAccentMarksWithSource(
    const CIImageRef& toneSource, const CIImageRef& image, const MQLineoSettingsV3& style, double filterScale,
    const CIImageRef& toneLowerBlur) {
    // Accent values under every pixel of the image (the blurs keep the tone source's extent):
    // made and merged in one pass.
    const bool onePass = toneSource && image && MQLineoStages::covers(toneSource, image);
    return MQLineoStages::accents(toneSource, image, style, filterScale, toneLowerBlur, onePass);
}

// ---- transitions -------------------------------------------------------------------------

CIImageRef MQVideoLineoFilterAbstract::processPipelineLineoRender_TransitionForImage(const CIImageRef& drawing,
                                                                                     const CIImageRef& toneLowerBlur) {
    const MQLineoTransition type = currentTransition();
    // These two need no progress value, so they leave the interpolation alone and never report an
    // end to the delegate.
    if (type == kMQLineoTransitionNone || type == kMQLineoTransitionWhite)
        return MQLineoStages::transition(drawing, type, 0, toneLowerBlur);
    double v;
    bool done;
    {
        std::lock_guard<std::mutex> lock(controlMutex_);
        v = transitionInterpolation_->interpolateWithTime(now());
        // An inactive interpolation counts as finished too, so a transition still reports its end
        // after setIgnoreTransitions(true) and nobody waits for it in vain.
        done = transitionInterpolation_->isDone() || transitionInterpolation_->isActive() == 0;
    }
    // A cover is a reveal played backwards: progress 0.25 is drawn as 0.75.
    if (type == kMQLineoTransitionCover) v = 1 - v;
    const CIImageRef result = MQLineoStages::transition(drawing, type, v, toneLowerBlur);
    if (done) {
        // The exchange lets one frame through per transition, and later finished frames find the
        // flag already set. The second test relies on the order of the enum: types below
        // kMQLineoTransitionReveal set the flag but are not reported.
        if (!didTransitionOnce_.exchange(true) && type >= kMQLineoTransitionReveal) {
            std::shared_ptr<MQVideoLineoFilterDelegate> delegate;
            {
                // The delegate is copied under the lock and called without it. Its callback may
                // well start the next transition, and performTransition() needs the same mutex.
                // The strong reference keeps the delegate alive during the call.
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

void MQVideoLineoFilterAbstract::performTransition(MQLineoTransition type, double duration) {
    std::lock_guard<std::mutex> lock(controlMutex_);
    // Rewinds the shared interpolation before the new duration is set. The lock keeps a frame from
    // advancing it halfway between the two.
    transitionInterpolation_->reset();
    currentTransition_ = type;
    transitionInterpolation_->setDuration(duration);
    // Every transition reports its end on the first frame rendered after its duration, even when
    // no frame rendered while it ran: the camera screen waits for the end of a cover.
    didTransitionOnce_ = false;
}

void MQVideoLineoFilterAbstract::performTransition(MQLineoTransition type, double duration, double delay) {
    // The filter must already be owned by a shared_ptr. The block holds a strong reference, so the
    // filter lives at least until the delay has passed. The block does not check for a transition
    // started in the meantime; it restarts with its own type.
    auto self = std::static_pointer_cast<MQVideoLineoFilterAbstract>(shared_from_this());
    MarlquinUtilities::runBlock([self, type, duration] { self->performTransition(type, duration); }, delay);
}

void MQVideoLineoFilterAbstract::setFilterDelegate(std::weak_ptr<MQVideoLineoFilterDelegate> d) {
    std::lock_guard<std::mutex> lock(controlMutex_);
    // Held weakly, so the filter does not keep its delegate alive; the frame code checks for one
    // that has gone.
    filterDelegate_ = std::move(d);
}

// ---- styles and controls -----------------------------------------------------------------

std::shared_ptr<const MQVideoLineoFilterAbstract::StyleList> MQVideoLineoFilterAbstract::filterSettings() const {
    std::lock_guard<std::mutex> lock(stylesMutex_);
    return filterSettings_;
}

void MQVideoLineoFilterAbstract::setFilterSettings(StyleList styles) {
    // Builds a new list and swaps the pointer, so a frame in progress finishes with the old one.
    // The index is not adjusted: with index 5 and a new list of 3, frames go to
    // frameOutsideStyleList() until the index is set or stepped.
    auto list = std::make_shared<const StyleList>(std::move(styles));
    std::lock_guard<std::mutex> lock(stylesMutex_);
    filterSettings_ = std::move(list);
}

void MQVideoLineoFilterAbstract::setCurrentFilterIndex(int64_t index) {
    // Clamps instead of wrapping: with 4 styles, index 9 becomes 3, and so does -1, because the
    // cast makes it a huge number. With no styles the index is stored as given, which lets it be
    // set before the list arrives.
    const uint64_t n = filterSettings()->size();
    if (n == 0) {
        filterCounter_ = index;
        return;
    }
    filterCounter_ = int64_t(std::min<uint64_t>(uint64_t(index), n - 1));
}

MQLineoSettingsV3Ref MQVideoLineoFilterAbstract::previousLineoSettings() const {
    std::lock_guard<std::mutex> lock(stylesMutex_);
    return previousLineoSettings_;
}

// Has to run before the counter moves, as it looks up the style by the current index. If that
// index is outside the list, the previously kept style stays.
void MQVideoLineoFilterAbstract::keepStyleBeforeStep() {
    const auto styles = filterSettings();
    const int64_t index = filterCounter_;
    if (index < 0 || uint64_t(index) >= styles->size()) return;
    std::lock_guard<std::mutex> lock(stylesMutex_);
    previousLineoSettings_ = (*styles)[size_t(index)];
}

void MQVideoLineoFilterAbstract::incrementFilter() {
    keepStyleBeforeStep();
    const int64_t n = int64_t(filterSettings()->size());
    // Steps forward and wraps: with 4 styles, 3 goes to 0. Without styles the counter still runs,
    // from 999 back to 0.
    int64_t c = (filterCounter_ + 1) % 1000;
    if (n > 0) c %= n;
    filterCounter_ = c;
    std::lock_guard<std::mutex> lock(controlMutex_);
    filterChangeInterpolation_->reset();
}

void MQVideoLineoFilterAbstract::decrementFilter() {
    keepStyleBeforeStep();
    const int64_t n = int64_t(filterSettings()->size());
    // Adding n, and then 1000, keeps the remainder from going negative, which C++ would otherwise
    // allow. With 4 styles, 0 gives 3; with none, 0 gives -1 and then 999.
    int64_t c = ((n + filterCounter_ - 1) % 1000 + 1000) % 1000;
    if (n > 0) c %= n;
    filterCounter_ = c;
    std::lock_guard<std::mutex> lock(controlMutex_);
    filterChangeInterpolation_->reset();
}

void MQVideoLineoFilterAbstract::useFilterIndex(uint64_t index) {
    const uint64_t n = filterSettings()->size();
    // Wraps where setCurrentFilterIndex() clamps: with 4 styles, index 5 selects 1. Unlike a step,
    // this neither keeps the previous style nor restarts the change interpolation.
    const int64_t j = int64_t(n ? index % n : index);
    if (j != filterCounter_) filterCounter_ = j;
}

// Picks the first style with this name and skips null entries. An unknown name leaves the
// selection as it is.
void MQVideoLineoFilterAbstract::useFilterName(const std::string& name) {
    const auto styles = filterSettings();
    for (size_t i = 0; i < styles->size(); ++i) {
        if ((*styles)[i] && (*styles)[i]->filterName() == name) {
            useFilterIndex(i);
            return;
        }
    }
}

// Sets both ends to the same value, so the scale applies at once, without animation.
void MQVideoLineoFilterAbstract::setCompositeScale(double scale) {
    compositeScale_ = scale;
    std::lock_guard<std::mutex> lock(controlMutex_);
    scaleInterpolation_->setFrom(scale);
    scaleInterpolation_->setTo(scale);
}

double MQVideoLineoFilterAbstract::compositeScale() const {
    return useInverseCompositeScale_ ? 1.0 : compositeScale_.load();
}
// Counterpart of compositeScale(): the mode decides which of the two carries the factor. The
// stored scale is the divisor here, so it must not be 0 in inverse mode.
double MQVideoLineoFilterAbstract::inverseCompositeScale() const {
    return useInverseCompositeScale_ ? 1.0 / compositeScale_ : 1.0;
}

void MQVideoLineoFilterAbstract::animateCompositeScale(double scale, double duration) {
    // Read before setCompositeScale() overwrites it. The animation has to be started after that
    // call, which would otherwise flatten its start and end to one value.
    const double old = compositeScale();
    setCompositeScale(scale);
    // A filter that is not live gets the new scale at both ends and no duration, so an exported
    // frame never shows a half-finished zoom.
    if (!filterIsNotLive())
        performScalingFromScale(old, compositeScale(), duration);
    else
        performScalingFromScale(compositeScale(), compositeScale(), 0);
}

void MQVideoLineoFilterAbstract::performScalingFromScale(double from, double to, double duration) {
    std::lock_guard<std::mutex> lock(controlMutex_);
    scaleInterpolation_->reset();
    scaleInterpolation_->setFrom(from);
    scaleInterpolation_->setTo(to);
    scaleInterpolation_->setDuration(duration);
}

void MQVideoLineoFilterAbstract::setAspectRatio(MQLineoAspectRatio ratio) {
    const int32_t old = aspectRatio_.exchange(ratio);
    // The animated value is 1 for the full frame and 0 for any other ratio. Going from the full
    // frame to another ratio runs 1 to 0, the way back 0 to 1, and a change between two other
    // ratios stays at 0. The duration is left as the constructor set it.
    const double from = old == kMQLineoAspectRatioFullFrame ? 1 : 0;
    const double to = ratio == kMQLineoAspectRatioFullFrame ? 1 - from : 0;
    std::lock_guard<std::mutex> lock(controlMutex_);
    aspectRatioInterpolation_->reset();
    aspectRatioInterpolation_->setFrom(from);
    aspectRatioInterpolation_->setTo(to);
}

void MQVideoLineoFilterAbstract::setLowLight(bool on) {
    // Repeated calls with the same value must not restart a fade that is already running.
    if (lowLight_ == on) return;
    lowLight_ = on;
    std::lock_guard<std::mutex> lock(controlMutex_);
    // Taken before the reset so the new fade starts from the current level: switching off at 0.6
    // runs from 0.6 to 0 instead of jumping to 1 first.
    const double v = lowLightInterpolation_->interpolateWithTime(now());
    lowLightInterpolation_->reset();
    lowLightInterpolation_->setFrom(v);
    lowLightInterpolation_->setTo(on ? 1 : 0);
}

double MQVideoLineoFilterAbstract::lowLightScale() {
    // Frames that are not live get the final value at once, without fade or device factor.
    if (filterIsNotLive()) return lowLight_ ? 1 : 0;
    std::lock_guard<std::mutex> lock(controlMutex_);
    return lowLightInterpolation_->interpolateWithTime(now()) * MQLineoGlobals::LowLightDeviceScaleFactor();
}

void MQVideoLineoFilterAbstract::setIgnoreTransitions(bool ignore) {
    ignoreTransitions_ = ignore;
    std::lock_guard<std::mutex> lock(controlMutex_);
    // The low-light interpolation is left out on purpose of this list's effect: it keeps fading
    // while the other four are switched off.
    for (auto* i :
         {&transitionInterpolation_, &scaleInterpolation_, &filterChangeInterpolation_, &aspectRatioInterpolation_})
        (*i)->setIsActive(ignore ? 0 : 1);
}
