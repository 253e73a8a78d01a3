#pragma once
// MQVideoLineoFilter029: the renderer that turns a picture into a line drawing
// in the current style. Each frame is composed (fade mask, aspect frame,
// border), prepared (equalisation, brightness, contrast), split into lines (a
// difference of two small blurs, cleaned of specks on the CPU) and tones (a
// difference of two large blurs, turned into the style's fill), merged, laid on
// paper and, on the live instance, covered or revealed by a transition. The
// stages are MQLineoStages; renderFrame runs them in order (the schedule).
//
// Threads: frames render on one thread per instance; controls come from the
// main thread. The style list is swapped as a whole (a frame keeps the list it
// read), control values are atomics or guarded, and the texture placements
// shared by all instances are thread-safe.
#include "Interpolation.h"
#include "MQLineoSettingsV3.h"
#include "MQLineoStages.h"
#include "MQVideoLineoFilterAbstract.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CIContext;
class CIFilter;
class MQVideoLineoFilter029;

class MQVideoLineoFilterDelegate {
public:
    virtual ~MQVideoLineoFilterDelegate() = default;
    /// Told once, on the rendering thread, when a transition of type Reveal or above has run its duration.
    virtual void FilterTransitionDidComplete(MQVideoLineoFilter029* filter, int32_t transitionType) = 0;
};

class MQVideoLineoFilter029 : public MQVideoLineoFilterAbstract {
public:
    using StyleList = std::vector<MQLineoSettingsV3Ref>;

    MQVideoLineoFilter029(const IplImage* format, uint64_t frameRate, double maxTime);
    ~MQVideoLineoFilter029() override;
    static std::shared_ptr<MQVideoLineoFilter029> initWithImageWithFormat(const IplImage* format, uint64_t frameRate,
                                                                          double maxTime) {
        return std::make_shared<MQVideoLineoFilter029>(format, frameRate, maxTime);
    }
    /// A filter for frames of the given size, 15 frames a second, no recording length.
    static std::shared_ptr<MQVideoLineoFilter029> makeForSize(CGSize size);

    // ---- frames ----
    IplImage* processCVImage(IplImage* image) override { return MQVideoBufferFilter::processCVImage(image); }
    /// Renders one frame; nullptr when the frame could not be rendered.
    CIImageRef processCIImage(const CIImageRef& image) override;
    CIImageRef preferedImageForExport() override;
    bool filterIsNotLive() const { return ignoreTransitions_; }

    // ---- inline kernels (the renderer's own; used by its stages) ----
    static CIImageRef maskInRange(const CIImageRef& image, double lower, double upper, double value);
    /// maskInRange(addWeightedValueImage(lower, upper, a, b, g), 0, 1, 0.5) in one pass.
    static CIImageRef lineValue(const CIImageRef& lower, const CIImageRef& upper, double a, double b, double g);
    /// mergeMultichannelLines(lines, lineValue(lower, upper, a, b, g)) in one pass.
    static CIImageRef mergeLineValue(const CIImageRef& lines, const CIImageRef& lower, const CIImageRef& upper,
                                     double a, double b, double g);
    /// lineValue laid atop the opaque colour `ground` (CISourceAtopCompositing) in one pass.
    static CIImageRef lineValueOnGround(const CIImageRef& lower, const CIImageRef& upper, double a, double b, double g,
                                        const CIColor& ground);
    /// A threshold of 0 (or less) makes everything above 0 transparent and leaves black at 0.
    static CIImageRef thresholdImageDkAndTransparent(const CIImageRef& image, double threshold, double maxValue);
    static CIImageRef copyImageRtoGB(const CIImageRef& image);
    static CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs);
    static CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs,
                                             const CIImageRef& lightDarkMask);
    /// mergeMultichannelLines(lines', blobs, mask) with lines' the red of `lines` as grey, the
    /// colour screened over it (CIScreenBlendMode with the colour as the source), in one pass.
    static CIImageRef mergeColouredLines(const CIImageRef& lines, const CIImageRef& blobs, const CIImageRef& mask,
                                         const CIColor& colour);
    /// The Levels tone layer in one pass: the image darkened to transparent above `threshold`
    /// (maximum 0.5), quantised in `levels` levels, ranged by scale and shift, laid atop the
    /// ground colour, with the spot colour screened over it.
    static CIImageRef levelsOverGround(const CIImageRef& image, double threshold, double levels, double scale,
                                       double shift, const CIColor& ground, const CIColor& spot);
    /// unsharpMaskWithSource(grayscaleEnhanceLips(picture), blurredGrey, intensity) in one pass.
    static CIImageRef unsharpLipsGrey(const CIImageRef& picture, const CIImageRef& blurredGrey, double intensity);
    static CIImageRef thresholdImageDk(const CIImageRef& image, double threshold, double maxValue);
    static CIImageRef thresholdImageDkAndOpaque(const CIImageRef& image, double threshold, double maxValue);
    static CIImageRef makeTransparent(const CIImageRef& image, const CIImageRef& usingMidRValue);
    static CIImageRef makeMidRValueTransparent(const CIImageRef& image);
    static CIImageRef copyImageRtoGBA(const CIImageRef& image);
    /// The picture sharpened by its luminance as CISharpenLuminance does (the blur of radius
    /// `radius` taken of the luminance alone).
    static CIImageRef sharpenLuminance(const CIImageRef& image, double sharpness, double radius = 1.69);

    // ---- styles and controls ----
    /// The style list as a whole; a frame keeps the list it read while the list is replaced.
    std::shared_ptr<const StyleList> filterSettings() const;
    void setFilterSettings(StyleList styles);
    int64_t filterCounter() const { return filterCounter_; }
    void setFilterCounter(int64_t v) { filterCounter_ = v; }
    int64_t currentFilterIndex() const override { return filterCounter_; }
    void setCurrentFilterIndex(int64_t index) override;
    void incrementFilter();
    void decrementFilter();
    void useFilterIndex(uint64_t index);
    void useFilterName(const std::string& name);
    MQLineoSettingsV3Ref currentLineoSettings() const;

    void setCompositeScale(double scale);
    double compositeScale() const;
    double inverseCompositeScale() const;
    void animateCompositeScale(double scale, double duration);
    void performScalingFromScale(double from, double to, double duration);
    int32_t aspectRatio() const { return aspectRatio_; }
    void setAspectRatio(int32_t ratio);
    bool lowLight() const { return lowLight_; }
    void setLowLight(bool on);
    double lowLightScale();
    bool ignoreTransitions() const { return ignoreTransitions_; }
    void setIgnoreTransitions(bool ignore);

    void performTransition(int32_t type, double duration);
    /// Runs performTransition on the caller's queue after the delay; the filter is kept alive until then.
    void performTransition(int32_t type, double duration, double delay);
    int32_t currentTransition() const { return currentTransition_; }
    void setCurrentTransition(int32_t v) { currentTransition_ = v; }
    bool didTransitionOnce() const { return didTransitionOnce_; }
    void setDidTransitionOnce(bool v) { didTransitionOnce_ = v; }
    void setFilterDelegate(std::weak_ptr<MQVideoLineoFilterDelegate> d);

    // ---- flags and factors ----
#define MQ_LINEO_FILTER_FLAG(name, Setter) \
    bool name() const { return name##_; }  \
    void set##Setter(bool v) { name##_ = v; }
    MQ_LINEO_FILTER_FLAG(useInverseCompositeScale, UseInverseCompositeScale)
    MQ_LINEO_FILTER_FLAG(cropWhenCompositing, CropWhenCompositing)
    MQ_LINEO_FILTER_FLAG(ignoreBorders, IgnoreBorders)
    MQ_LINEO_FILTER_FLAG(useAA, UseAA)
    MQ_LINEO_FILTER_FLAG(useEnhancement, UseEnhancement)
    MQ_LINEO_FILTER_FLAG(usePostEnhancement, UsePostEnhancement)
    MQ_LINEO_FILTER_FLAG(isPaused, IsPaused)
#undef MQ_LINEO_FILTER_FLAG
#define MQ_LINEO_FILTER_NUMBER(name, Setter) \
    double name() const { return name##_; }  \
    void set##Setter(double v) { name##_ = v; }
    MQ_LINEO_FILTER_NUMBER(postEnhancementDetailFactor, PostEnhancementDetailFactor)
    MQ_LINEO_FILTER_NUMBER(postEnhancementShadowsFactor, PostEnhancementShadowsFactor)
    MQ_LINEO_FILTER_NUMBER(postEnhancementBrightnessFactor, PostEnhancementBrightnessFactor)
    MQ_LINEO_FILTER_NUMBER(postEnhancementContrastFactor, PostEnhancementContrastFactor)
    MQ_LINEO_FILTER_NUMBER(postEnhancementLineWeight, PostEnhancementLineWeight)
    MQ_LINEO_FILTER_NUMBER(filterScale, FilterScale)
    MQ_LINEO_FILTER_NUMBER(detailReductionScaleAdjust, DetailReductionScaleAdjust)
    MQ_LINEO_FILTER_NUMBER(previewScale, PreviewScale)
#undef MQ_LINEO_FILTER_NUMBER
    int32_t framingMode() const { return framingMode_; }
    void setFramingMode(int32_t v) { framingMode_ = v; }

    // ---- the last frame's values (the stages hand them on; these getters are for tests and callers) ----
    CIImageRef fadeMaskScaled() const { return fadeMaskScaled_; }
    CIImageRef lowFreqLowerBlur() const { return lowFreqLowerBlur_; }
    CIImageRef highFreqUpperBlur() const { return highFreqUpperBlur_; }
    /// Radius of the upper line blur of the last frame (after the minimum and line weight).
    double lastUpperLineRadius() const { return lastUpperLineRadius_; }
    double lastLowerLineRadius() const { return lastLowerLineRadius_; }
    /// Size of the CPU work buffers (width rounded up to 16).
    CGSize workBufferSize() const { return stages_.workBufferSize(); }
    const std::shared_ptr<CIFilter>& colorize() const { return stages_.colorize(); }
    const std::string& colorizeColorMapName() const { return stages_.colorizeColorMapName(); }
    const std::shared_ptr<Interpolation>& transitionInterpolation() const { return transitionInterpolation_; }
    const std::shared_ptr<Interpolation>& scaleInterpolation() const { return scaleInterpolation_; }
    const std::shared_ptr<Interpolation>& aspectRatioInterpolation() const { return aspectRatioInterpolation_; }
    const std::shared_ptr<Interpolation>& filterChangeInterpolation() const { return filterChangeInterpolation_; }
    const std::shared_ptr<Interpolation>& lowLightInterpolation() const { return lowLightInterpolation_; }

    /// Drops the work buffers and placed images kept from frame to frame (made again, at the size
    /// needed, by the next frame). Not while this filter renders: its owner orders the two.
    void releaseWorkBuffers();

    /// A bundle image by resource name ("Textures/…png"), decoded once per process; nullptr when missing.
    static CIImageRef imageNamed(const std::string& name);

private:
    /// The schedule: runs the stages on one frame in the style.
    CIImageRef renderFrame(const CIImageRef& image, const MQLineoSettingsV3& style);
    /// The controls as this frame reads them (interpolations at the present time).
    MQLineoFrameControls frameControls();
    /// The transition stage with the transition's state: its value now, and the delegate told once at its end.
    CIImageRef transitionStep(const CIImageRef& drawing, const CIImageRef& toneLowerBlur);

    // styles
    mutable std::mutex stylesMutex_;
    std::shared_ptr<const StyleList> filterSettings_;
    std::atomic<int64_t> filterCounter_{0};
    MQLineoSettingsV3Ref currentLineoSettings_;

    // controls
    std::atomic<bool> ignoreTransitions_{false}, useInverseCompositeScale_{false}, cropWhenCompositing_{false},
        ignoreBorders_{false}, useAA_{false}, useEnhancement_{false}, usePostEnhancement_{false}, isPaused_{false},
        lowLight_{false}, didTransitionOnce_{false};
    std::atomic<double> postEnhancementDetailFactor_{0}, postEnhancementShadowsFactor_{0},
        postEnhancementBrightnessFactor_{0}, postEnhancementContrastFactor_{0}, postEnhancementLineWeight_{0},
        filterScale_{0}, detailReductionScaleAdjust_{0}, previewScale_{0}, compositeScale_{1};
    std::atomic<int32_t> aspectRatio_{0}, currentTransition_{0}, framingMode_{0};
    mutable std::mutex controlMutex_;  // interpolations and the delegate
    std::weak_ptr<MQVideoLineoFilterDelegate> filterDelegate_;
    std::shared_ptr<Interpolation> transitionInterpolation_, scaleInterpolation_, aspectRatioInterpolation_,
        filterChangeInterpolation_, lowLightInterpolation_;

    // touched only by the rendering thread
    std::shared_ptr<CIContext> ciContext_;
    MQLineoStages stages_;
    // the last frame's, for the getters
    CIImageRef fadeMaskScaled_, highFreqUpperBlur_, lowFreqLowerBlur_;
    double lastUpperLineRadius_ = 0, lastLowerLineRadius_ = 0;
    CIImageRef outputImageBeforePostEffects_;
    mutable std::mutex outputMutex_;
};
