#pragma once
// MQVideoLineoFilterAbstract: base of the line-drawing filters the app can run
// live (generations 029 and 030) and of generation 028. It holds everything the app drives on a line
// filter — the style list and its index, transitions, the aspect frame, the
// border zoom, low light, live or not live, the post-enhancement factors and the
// export image — and the frame entry that every generation shares (skip rules,
// style pick, preview scale, the RAW pass-through). A generation writes its own
// schedule of stages (`renderFrame`).
//
// Threads: frames render on one thread per instance; controls come from the
// main thread. The style list is swapped as a whole (a frame keeps the list it
// read), control values are atomics or guarded.
#include "Interpolation.h"
#include "MQLineoSettingsV3.h"
#include "MQLineoStages.h"
#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

#include <opencv2/core/core_c.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MQVideoLineoFilterAbstract;

class MQVideoLineoFilterDelegate {
public:
    virtual ~MQVideoLineoFilterDelegate() = default;
    /// Told once, on the rendering thread, when a transition of type Reveal or above has run its duration.
    virtual void FilterTransitionDidComplete(MQVideoLineoFilterAbstract* filter, MQLineoTransition transitionType) = 0;
};

class MQVideoLineoFilterAbstract : public MQVideoBufferFilter {
public:
    using StyleList = std::vector<MQLineoSettingsV3Ref>;

    MQVideoLineoFilterAbstract(const IplImage* format, uint64_t frameRate, double maxTime);
    ~MQVideoLineoFilterAbstract() override;

    // ---- frames ----
    IplImage* processCVImage(IplImage* image) override { return MQVideoBufferFilter::processCVImage(image); }
    /// Renders one frame; nullptr when the frame could not be rendered. A live filter's still
    /// areas are held from its frame before (its own holds); an export's frame is drawn alone.
    CIImageRef processCIImage(const CIImageRef& image) override;
    /// Renders one frame of a sequence drawn in order (a movie's or GIF's): its still areas are
    /// held from the sequence's frame before, kept in `holds`, which the sequence owns (a fresh
    /// one starts a sequence), and its textures laid where the sequence's own placements say
    /// (holds' textures). The filter's own holds and texture placements are left as they are.
    CIImageRef processSequenceFrame(const CIImageRef& image, const std::shared_ptr<MQLineoStillHolds>& holds);
    /// The last rendered frame.
    CIImageRef preferedImageForExport() override;
    bool filterIsNotLive() const { return ignoreTransitions_; }
    /// Drops the work buffers and placed images kept from frame to frame (made again, at the size
    /// needed, by the next frame). Not while this filter renders: its owner orders the two.
    virtual void releaseWorkBuffers();

    // ---- styles ----
    /// The style list as a whole; a frame keeps the list it read while the list is replaced.
    std::shared_ptr<const StyleList> filterSettings() const;
    void setFilterSettings(StyleList styles);
    int64_t filterCounter() const { return filterCounter_; }
    void setFilterCounter(int64_t v) { filterCounter_ = v; }
    int64_t currentFilterIndex() const { return filterCounter_; }
    /// The index limited to the last style (compared unsigned: −1 is the last); stored as given
    /// when the list is empty.
    void setCurrentFilterIndex(int64_t index);
    /// Next and previous style; the style stepped from becomes the previous style.
    void incrementFilter();
    void decrementFilter();
    void useFilterIndex(uint64_t index);
    void useFilterName(const std::string& name);
    MQLineoSettingsV3Ref currentLineoSettings() const;
    /// The style the last step through the list (incrementFilter, decrementFilter) left; none
    /// before the first step.
    MQLineoSettingsV3Ref previousLineoSettings() const;

    // ---- border zoom, aspect frame, low light, live ----
    void setCompositeScale(double scale);
    double compositeScale() const;
    double inverseCompositeScale() const;
    void animateCompositeScale(double scale, double duration);
    void performScalingFromScale(double from, double to, double duration);
    MQLineoAspectRatio aspectRatio() const { return MQLineoAspectRatio(aspectRatio_.load()); }
    /// Animates the aspect frame to the ratio over 0.05 s.
    virtual void setAspectRatio(MQLineoAspectRatio ratio);
    bool lowLight() const { return lowLight_; }
    void setLowLight(bool on);
    double lowLightScale();
    bool ignoreTransitions() const { return ignoreTransitions_; }
    void setIgnoreTransitions(bool ignore);

    // ---- transitions ----
    void performTransition(MQLineoTransition type, double duration);
    /// Runs performTransition on the caller's queue after the delay; the filter is kept alive until then.
    void performTransition(MQLineoTransition type, double duration, double delay);
    MQLineoTransition currentTransition() const { return MQLineoTransition(currentTransition_.load()); }
    void setCurrentTransition(MQLineoTransition v) { currentTransition_ = v; }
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
    MQ_LINEO_FILTER_NUMBER(previewScale, PreviewScale)
#undef MQ_LINEO_FILTER_NUMBER
    int32_t framingMode() const { return framingMode_; }
    void setFramingMode(int32_t v) { framingMode_ = v; }

    const std::shared_ptr<Interpolation>& transitionInterpolation() const { return transitionInterpolation_; }
    const std::shared_ptr<Interpolation>& scaleInterpolation() const { return scaleInterpolation_; }
    const std::shared_ptr<Interpolation>& aspectRatioInterpolation() const { return aspectRatioInterpolation_; }
    const std::shared_ptr<Interpolation>& filterChangeInterpolation() const { return filterChangeInterpolation_; }
    const std::shared_ptr<Interpolation>& lowLightInterpolation() const { return lowLightInterpolation_; }

    /// The controls as a frame reads them now (interpolations at the present time).
    MQLineoFrameControls frameControls();

    // ---- the schedule's steps every generation runs alike ----
    /// The tone value of the tone source (two large blurs) and its lower blur.
    static MQLineoTones processPipelineLineoRender_BlobsForImage(const CIImageRef& toneSource,
                                                                 const MQLineoSettingsV3& style,
                                                                 const MQLineoFrameControls& controls,
                                                                 double filterScale);
    /// The style's accent marks, drawn from the tone source, added to `image`.
    static CIImageRef processPipelineLineoRender_ApplyAccentMarksWithSource(const CIImageRef& toneSource,
                                                                            const CIImageRef& image,
                                                                            const MQLineoSettingsV3& style,
                                                                            double filterScale,
                                                                            const CIImageRef& toneLowerBlur);
    /// The running transition over the drawing, with the transition's state: its value now, and
    /// the delegate told once at its end.
    CIImageRef processPipelineLineoRender_TransitionForImage(const CIImageRef& drawing,
                                                             const CIImageRef& toneLowerBlur);

protected:
    /// A filter of the generation `Filter` for frames of the given size, 15 frames a second, no
    /// recording length.
    template <class Filter>
    static std::shared_ptr<Filter> makeFilterForSize(CGSize size) {
        IplImage* header = cvCreateImageHeader(cvSize(int(size.width), int(size.height)), IPL_DEPTH_8U, 4);
        auto filter = Filter::initWithImageWithFormat(header, 15, 0);
        cvReleaseImageHeader(&header);
        return filter;
    }
    /// The generation's schedule: the stages run on one frame in the style. Stores the export
    /// image (setOutputImageBeforePostEffects) and returns the drawing, or nullptr.
    virtual CIImageRef renderFrame(const CIImageRef& image, const MQLineoSettingsV3& style) = 0;
    /// What a frame gives while the style index is past the end of the list.
    virtual CIImageRef frameOutsideStyleList(const CIImageRef& image) { return image; }
    /// Whether a style in the RAW mode gives the frame as it is (else the schedule draws it).
    virtual bool passesRawStylesThrough() const { return true; }
    void setOutputImageBeforePostEffects(const CIImageRef& image);

private:
    // styles
    mutable std::mutex stylesMutex_;
    std::shared_ptr<const StyleList> filterSettings_;
    std::atomic<int64_t> filterCounter_{0};
    std::atomic<double> sourceEnlargement_{1};  // of the frame being drawn
    // What the frame being drawn holds its still areas in: a sequence's holds, or (live) the
    // filter's own (controlMutex_).
    std::shared_ptr<MQLineoStillHolds> sequenceHolds_, liveHolds_ = std::make_shared<MQLineoStillHolds>();
    // The line floor's strength one frame hands the next (one frame at a time reads it).
    MQLineoLineFloorCarry lineFloorCarry_;
    MQLineoSettingsV3Ref currentLineoSettings_, previousLineoSettings_;
    /// Keeps the style at the index as the previous style (before a step).
    void keepStyleBeforeStep();

    // controls
    std::atomic<bool> ignoreTransitions_{false}, useInverseCompositeScale_{false}, cropWhenCompositing_{false},
        ignoreBorders_{false}, useAA_{false}, useEnhancement_{false}, usePostEnhancement_{false}, isPaused_{false},
        lowLight_{false}, didTransitionOnce_{false};
    std::atomic<double> postEnhancementDetailFactor_{0}, postEnhancementShadowsFactor_{0},
        postEnhancementBrightnessFactor_{0}, postEnhancementContrastFactor_{0}, postEnhancementLineWeight_{0},
        previewScale_{0}, compositeScale_{1};
    std::atomic<int32_t> aspectRatio_{0}, currentTransition_{0}, framingMode_{0};
    mutable std::mutex controlMutex_;  // interpolations and the delegate
    std::weak_ptr<MQVideoLineoFilterDelegate> filterDelegate_;
    std::shared_ptr<Interpolation> transitionInterpolation_, scaleInterpolation_, aspectRatioInterpolation_,
        filterChangeInterpolation_, lowLightInterpolation_;

    CIImageRef outputImageBeforePostEffects_;
    mutable std::mutex outputMutex_;
};
