#pragma once
// MQVideoLineoFilter027: the line filter's generation 027. Frames are faded out
// through a mask onto a square (or their own) canvas of mid grey, drawn as
// lines (a difference of two blurs of the lip-enhancing grey, cleaned of specks
// on the CPU) over tones in the style's blob mode (version-2 codes), with a
// tiled paper texture under the tones, and laid on a light grey paper. Styles
// are version 2; the owner fills the list. The owner also computes the spot
// palette (spotColor().processCVImage) on the frames it wants a palette from;
// until then the spot modes draw white.
//
// One instance renders one frame at a time on its caller's thread.

#include "MQLineoDetailReduction.h"
#include "app/rendering/MQLineoSettingsV2.h"
#include "MQLineoSpotColorCV03.h"

#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

#include <memory>
#include <vector>

class MQVideoLineoFilter027 : public MQVideoAbstractFilterWrapper {
public:
    using StyleList = std::vector<MQLineoSettingsV2Ref>;

    MQVideoLineoFilter027();
    ~MQVideoLineoFilter027() override;
    static std::shared_ptr<MQVideoLineoFilter027> make() { return std::make_shared<MQVideoLineoFilter027>(); }

    // ---- frames ----
    /// Without a current style, the list's first style becomes current. Returns the frame.
    IplImage* processCVImage(IplImage* image) override;
    /// The frame drawn in the current style; the frame itself without one; nullptr when the
    /// lines could not be read back.
    CIImageRef processCIImage(const CIImageRef& image) override;
    CIImageRef preferedImageForExport() override { return outputImageBeforePostEffects_; }

    // ---- the steps of a frame ----
    CIImageRef processPipelineComposition(const CIImageRef& image);
    CIImageRef processPipelineLineoRender(const CIImageRef& composed);
    CIImageRef processPipelineFinalComposite(const CIImageRef& drawing);
    CIImageRef processPipelineLineoRender_LinesForImage(const CIImageRef& lineSource, double scale) const;
    CIImageRef processPipelineLineoRender_BlobsForImage(const CIImageRef& blobSource, double scale) const;
    /// The filter scale of a canvas: its shorter side against the current style's base resolution
    /// (0 without a style).
    double filterScaleFor(CGRect canvas) const;
    /// rgb = min(1, blobs + 2 × lines − 1) per channel, premultiplied by the lines' alpha.
    static CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs);

    // ---- styles ----
    const StyleList& filterSettings() const { return filterSettings_; }
    void setFilterSettings(StyleList styles) { filterSettings_ = std::move(styles); }
    /// The style drawn; the filter keeps it alive, whatever becomes of the list.
    MQLineoSettingsV2Ref currentLineoSettings() const { return currentLineoSettings_; }
    void setCurrentLineoSettings(MQLineoSettingsV2Ref style) { currentLineoSettings_ = std::move(style); }
    int64_t filterCounter() const { return filterCounter_; }
    /// The style at `index` (clamped into the list) becomes current; nothing with an empty list.
    void selectFilterIndex(int64_t index);
    /// Next and previous style; nothing with an empty list.
    void incrementFilter();
    void decrementFilter();

    // ---- controls and what the filter holds ----
    int32_t aspectRatio() const { return aspectRatio_; }
    void setAspectRatio(int32_t v) { aspectRatio_ = v; }
    int32_t framingMode() const { return framingMode_; }
    void setFramingMode(int32_t v) { framingMode_ = v; }
    MQLineoSpotColorCV03& spotColor() { return *spotColor_; }
    CGSize detailBufferSize() const { return specks_.bufferSize(); }

    /// 027's square canvas.
    static constexpr int32_t kAspectRatioSquare = 1;

private:
    StyleList filterSettings_;
    MQLineoSettingsV2Ref currentLineoSettings_;
    int64_t filterCounter_ = 0;
    int32_t aspectRatio_ = 0, framingMode_ = 0;
    std::unique_ptr<MQLineoSpotColorCV03> spotColor_;
    MQLineoDetailReduction specks_;
    CIImageRef outputImageBeforePostEffects_;
};
