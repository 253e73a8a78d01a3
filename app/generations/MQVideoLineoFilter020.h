#pragma once
// MQVideoLineoFilter020: generation 019's drawing in three stages: the frame
// centred on a fixed 640 × 640 white canvas (cut off or framed, never resized),
// the line-art render, and a paper-grey tint. No flattening, no enlargement.

#include "MQLineoGenerationStages.h"
#include "MQLineoSettingsV1.h"
#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

#include <CoreImage/CIContext.h>

#include <atomic>
#include <memory>
#include <string>

class MQVideoLineoFilter020 : public MQVideoAbstractFilterWrapper {
public:
    static constexpr double kCanvasSide = 640;

    static std::shared_ptr<MQVideoLineoFilter020> initWithSettingsFile(const std::string& name);
    explicit MQVideoLineoFilter020(MQLineoSettingsV1Ref settings);

    IplImage* processCVImage(IplImage* image) override { return image; }
    /// The tinted drawing, or nullptr when the render gives none.
    CIImageRef processCIImage(const CIImageRef& image) override;
    /// The last render, before the tint.
    CIImageRef preferedImageForExport() override { return outputImageBeforePostEffects_; }

    /// The frame (its extent moved to the origin first) centred on the white canvas; sets the scale.
    CIImageRef processPipelineComposition(const CIImageRef& frame);
    CIImageRef processPipelineLineoRender(const CIImageRef& composed);
    CIImageRef processPipelineLineoRender_LinesForImage(const CIImageRef& grey);
    CIImageRef processPipelineLineoRender_BlobsForImage(const CIImageRef& image);
    CIImageRef processPipelineFinalComposite(const CIImageRef& drawing);
    /// The move that centres a frame of this size on the canvas, each offset truncated.
    static CGPoint compositionOffset(CGSize frame);

    const MQLineoSettingsV1Ref& lineoSettings() const { return lineoSettings_; }
    double filterScale() const { return filterScale_; }
    void setFilterScale(double v) { filterScale_ = v; }
    int framingMode() const { return framingMode_; }
    void setFramingMode(int v) { framingMode_ = v; }
    const MarlquinPixelMapRef& pixelMapInput() const { return speck_.map; }
    const std::shared_ptr<CIContext>& ciContext() const { return ciContext_; }
    const std::shared_ptr<MQConnectedComponentBuffer>& connectedComponents() const { return speck_.components; }
    CIImageRef outputImageBeforePostEffects() const { return outputImageBeforePostEffects_; }
    void setOutputImageBeforePostEffects(CIImageRef v) { outputImageBeforePostEffects_ = std::move(v); }

private:
    MQLineoSettingsV1Ref lineoSettings_;
    std::atomic<double> filterScale_{0};
    int framingMode_ = 0;
    lineogen::SpeckBuffers speck_;
    std::shared_ptr<CIContext> ciContext_;
    CIImageRef outputImageBeforePostEffects_;
};
