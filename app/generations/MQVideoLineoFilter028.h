#pragma once
// MQVideoLineoFilter028: the line filter's generation 028. Frames are framed
// between a centred square and the full frame, faded out through a mask, shrunk
// inside a border, drawn as lines (a difference of two blurs of the mean grey,
// cleaned of specks on the CPU, inked in the style's line colour) over tones in
// the style's blob mode, with optional accent marks, textures and a reveal
// transition, and laid on the style's paper (blended from the previous style's
// for 0.05 s after a change). Styles are version 3; the owner fills the list.
// The owner also computes the spot palette (spotColor()->processCVImage) on the
// frames it wants a palette from; until then the spot modes draw white.
//
// One instance renders one frame at a time on its caller's thread.

#include "MQLineoDetailReduction.h"
#include "MQLineoSpotColorCV03.h"

#include "app/pipeline/MQVideoAbstractFilterWrapper.h"
#include "app/rendering/Interpolation.h"
#include "app/rendering/MQLineoSettingsV3.h"

#include <memory>
#include <string>
#include <vector>

class CIFilter;
class MQLineoTexturePlacement;
class MQVideoLineoFilter028;

class MQVideoLineoFilter028Delegate {
public:
    virtual ~MQVideoLineoFilter028Delegate() = default;
    /// Told once, on the rendering thread, when a transition of type Reveal or above has run its course.
    virtual void FilterTransitionDidComplete(MQVideoLineoFilter028* filter, int32_t transitionType) = 0;
};

/// 028's framing codes.
enum MQLineoFilter028AspectRatio : int32_t {
    kMQLineoFilter028AspectRatioSquare = 1,
    kMQLineoFilter028AspectRatioFullFrame = 3,
};

class MQVideoLineoFilter028 : public MQVideoBufferFilter {
public:
    using StyleList = std::vector<MQLineoSettingsV3Ref>;

    MQVideoLineoFilter028(const IplImage* format, uint64_t frameRate, double maxTime);
    ~MQVideoLineoFilter028() override;
    static std::shared_ptr<MQVideoLineoFilter028> initWithImageWithFormat(const IplImage* format, uint64_t frameRate,
                                                                          double maxTime) {
        return std::make_shared<MQVideoLineoFilter028>(format, frameRate, maxTime);
    }
    /// A filter for frames of the given size, 15 frames a second, no recording length.
    static std::shared_ptr<MQVideoLineoFilter028> makeForSize(CGSize size);

    // ---- frames ----
    /// When not paused and no style is current yet, the list's first style becomes current.
    IplImage* processCVImage(IplImage* image) override;
    /// The frame drawn in the current style; the frame itself when paused or without a style;
    /// nullptr when the lines could not be read back.
    CIImageRef processCIImage(const CIImageRef& image) override;
    CIImageRef preferedImageForExport() override { return outputImageBeforePostEffects_; }
    void videoSessionDidBegin(MQVideoSessionManager* session) override;

    // ---- the steps of a frame ----
    CIImageRef processPipelineComposition(const CIImageRef& image);
    CIImageRef processPipelineLineoRender(const CIImageRef& composed);
    CIImageRef processPipelineFinalComposite(const CIImageRef& drawing);
    CIImageRef processPipelineLineoRender_LinesForImage(const CIImageRef& lineSource);
    CIImageRef processPipelineLineoRender_BlobsForImage(const CIImageRef& blobSource);
    CIImageRef processPipelineLineoRender_ApplyAccentMarksWithSource(const CIImageRef& source, const CIImageRef& image);
    CIImageRef processPipelineLineoRender_TransitionForImage(const CIImageRef& image);
    /// The blob image K as the style's blob mode draws it, then alpha removal and the blob texture.
    CIImageRef blobResult(const CIImageRef& K, const CIImageRef& composed, const MQLineoSettingsV3& style);

    // ---- styles ----
    const StyleList& filterSettings() const { return filterSettings_; }
    void setFilterSettings(StyleList styles) { filterSettings_ = std::move(styles); }
    MQLineoSettingsV3Ref currentLineoSettings() const { return currentLineoSettings_; }
    MQLineoSettingsV3Ref previousLineoSettings() const { return previousLineoSettings_; }
    int64_t currentFilterIndex() const { return filterCounter_; }
    /// An index beyond the list, or a negative one, selects the last style; nothing with an empty list.
    void setCurrentFilterIndex(int64_t index);
    /// Next and previous style, the paper blended from the style before; nothing with an empty list.
    void incrementFilter();
    void decrementFilter();

    // ---- framing, scale, transitions ----
    double compositeScale() const { return useInverseCompositeScale_ ? 1.0 : compositeScale_; }
    void setCompositeScale(double scale);
    double inverseCompositeScale() const { return useInverseCompositeScale_ ? 1.0 / compositeScale_ : 1.0; }
    void performScalingFromScale(double from, double to, double duration);
    void animateCompositeScale(double scale, double duration);
    int32_t aspectRatio() const { return aspectRatio_; }
    /// Animates the crop towards the square (1) or the full frame (3); the ratio it already has changes nothing.
    void setAspectRatio(int32_t ratio);
    bool ignoreTransitions() const { return ignoreTransitions_; }
    void setIgnoreTransitions(bool ignore);
    void performTransition(int32_t type, double duration);
    /// performTransition on the caller's queue after the delay; the filter is kept alive until then.
    void performTransition(int32_t type, double duration, double delay);
    int32_t currentTransition() const { return currentTransition_; }
    void setFilterDelegate(std::weak_ptr<MQVideoLineoFilter028Delegate> d) { filterDelegate_ = std::move(d); }

    bool useInverseCompositeScale() const { return useInverseCompositeScale_; }
    void setUseInverseCompositeScale(bool v) { useInverseCompositeScale_ = v; }
    bool cropWhenCompositing() const { return cropWhenCompositing_; }
    void setCropWhenCompositing(bool v) { cropWhenCompositing_ = v; }
    bool isPaused() const { return isPaused_; }
    void setIsPaused(bool v) { isPaused_ = v; }
    double filterScale() const { return filterScale_; }
    int32_t framingMode() const { return framingMode_; }
    void setFramingMode(int32_t v) { framingMode_ = v; }
    double previewScale() const { return previewScale_; }
    void setPreviewScale(double v) { previewScale_ = v; }

    // ---- what the filter holds ----
    MQLineoSpotColorCV03& spotColor() { return *spotColor_; }
    const std::shared_ptr<Interpolation>& transitionInterpolation() const { return transitionInterpolation_; }
    const std::shared_ptr<Interpolation>& scaleInterpolation() const { return scaleInterpolation_; }
    const std::shared_ptr<Interpolation>& aspectRatioInterpolation() const { return aspectRatioInterpolation_; }
    const std::shared_ptr<Interpolation>& filterChangeInterpolation() const { return filterChangeInterpolation_; }
    CIImageRef fadeMaskScaled() const { return fadeMaskScaled_; }
    CIImageRef lowFreqLowerBlur() const { return lowFreqLowerBlur_; }
    const std::shared_ptr<CIFilter>& colorize() const { return colorize_; }
    const std::string& colorizeColorMapName() const { return colorizeColorMapName_; }
    CGSize detailBufferSize() const { return specks_.bufferSize(); }

    /// The process-wide placements of 028's paper and blob textures (tests reset them).
    static MQLineoTexturePlacement& paperPlacement();
    static MQLineoTexturePlacement& blobsPlacement();

private:
    void makeCurrent(size_t index, bool blend);
    void updateColorMap(const MQLineoSettingsV3& style);

    StyleList filterSettings_;
    int64_t filterCounter_ = 0;
    MQLineoSettingsV3Ref currentLineoSettings_, previousLineoSettings_;
    double filterScale_ = 0, compositeScale_ = 1.0, previewScale_ = 0;
    bool useInverseCompositeScale_ = false, cropWhenCompositing_ = false, ignoreTransitions_ = false, isPaused_ = false,
         transitionReported_ = false;
    int32_t aspectRatio_ = 0, framingMode_ = 0, currentTransition_ = 1;
    std::weak_ptr<MQVideoLineoFilter028Delegate> filterDelegate_;
    std::shared_ptr<Interpolation> transitionInterpolation_, scaleInterpolation_, aspectRatioInterpolation_,
        filterChangeInterpolation_;
    std::unique_ptr<MQLineoSpotColorCV03> spotColor_;
    MQLineoDetailReduction specks_;
    std::shared_ptr<CIFilter> colorize_;
    std::string colorizeColorMapName_;
    CIImageRef fadeMaskScaled_, lowFreqLowerBlur_, lowFreqUpperBlur_, highFreqLowerBlur_, highFreqUpperBlur_;
    CIImageRef outputImageBeforePostEffects_;
};
