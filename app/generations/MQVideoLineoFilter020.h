#pragma once
// MQVideoLineoFilter020: generation 019's drawing in three stages: the frame
// centred on a fixed 640 × 640 white canvas (cut off or framed, never resized),
// the line-art render, and a paper-grey tint. No flattening, no enlargement.

#include "MQLineoGenerationV1Stages.h"
#include "app/rendering/MQLineoSettingsV1.h"
#include "app/rendering/MQLineoStages.h"
#include "app/pipeline/MQVideoAbstractFilterWrapper.h"

#include <CoreImage/CIContext.h>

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

    // ---- the schedule's steps (processCIImage runs them in order; each returns what it made) ----
    /// The frame (its extent moved to the origin first) centred on the white canvas, and the
    /// filter scale (filterScale()). No picture for an empty or endless frame.
    MQLineoComposition processPipelineComposition(const CIImageRef& frame) const;
    /// The line art of the composed canvas (lineogen::v1::lineArt).
    CIImageRef processPipelineLineoRender(const MQLineoComposition& composition);
    CIImageRef processPipelineLineoRender_LinesForImage(const CIImageRef& grey) const;
    CIImageRef processPipelineLineoRender_BlobsForImage(const CIImageRef& image) const;
    /// The drawing on the paper grey.
    static CIImageRef processPipelineFinalComposite(const CIImageRef& drawing);
    /// The move that centres a frame of this size on the canvas, each offset truncated.
    static CGPoint compositionOffset(CGSize frame);

    const MQLineoSettingsV1Ref& lineoSettings() const { return lineoSettings_; }
    /// The canvas side against the style's base resolution.
    double filterScale() const { return kCanvasSide / lineoSettings_->filterBaseResolution(); }

private:
    MQLineoSettingsV1Ref lineoSettings_;
    lineogen::SpeckBuffers speck_;
    std::shared_ptr<CIContext> ciContext_;
    CIImageRef outputImageBeforePostEffects_;
};
