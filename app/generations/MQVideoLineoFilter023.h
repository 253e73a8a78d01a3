#pragma once
// MQVideoLineoFilter023: a line-art filter wrapper over a list of version-1
// styles. Lines come from the Core Image line recipe with the CPU speck pass,
// tones from a second difference of blurs (the level mode laid over a tiled
// paper texture), and a paper-grey tint ends the frame. Every frame given to
// the OpenCV hook also feeds the optical-flow point tracker. Also the steps
// generation 024 shares. The style list, the controls and the export image are
// MQLineoStyleListFilter's, the kernel methods lineogen::v1::AlphaKeepingKernels'.

#include "MQLineoGenerationV1Stages.h"
#include "MQLineoLinesCI.h"
#include "MQLineoStyleList.h"
#include "MQSparseOpticalFlowVideoFilter009_Contours.h"
#include "app/rendering/MQLineoSettingsV1.h"
#include "app/rendering/MQLineoStages.h"

#include <memory>

class MQVideoLineoFilter023 : public MQLineoStyleListFilter<MQLineoSettingsV1>,
                              public lineogen::v1::AlphaKeepingKernels {
public:
    MQVideoLineoFilter023();
    static std::shared_ptr<MQVideoLineoFilter023> make() { return std::make_shared<MQVideoLineoFilter023>(); }

    /// Makes the first style current when none is, and feeds the tracker.
    IplImage* processCVImage(IplImage* image) override;
    /// The frame unchanged without a current style; else the drawing (nullptr when the speck pass fails).
    CIImageRef processCIImage(const CIImageRef& image) override;

    // ---- the schedule's steps (processCIImage runs them in order; each returns what it made) ----
    /// The frame over mid grey within its own extent, and the filter scale (its shorter side
    /// against the style's base resolution). No picture for an empty or endless frame.
    static MQLineoComposition processPipelineComposition(const CIImageRef& frame, const MQLineoSettingsV1& style);
    /// The lines of the composed frame (the Core Image line recipe with the speck pass, moved
    /// back over the frame) merged over its tones; nullptr when the speck pass fails.
    virtual CIImageRef processPipelineLineoRender(const MQLineoComposition& composition,
                                                  const MQLineoSettingsV1Ref& style);
    /// The line pass of the Core Image line recipe (MQLineoLinesCI::linePass).
    static CIImageRef processPipelineLineoRender_LinesForImage(const CIImageRef& grey, const MQLineoSettingsV1& style,
                                                               double scale);
    /// The version-1 blob pass (lineogen::v1::blobPass).
    static CIImageRef processPipelineLineoRender_BlobsForImage(const CIImageRef& image, const MQLineoSettingsV1& style,
                                                               double scale);
    /// The drawing on the paper grey.
    static CIImageRef processPipelineFinalComposite(const CIImageRef& drawing);
    /// Tones of a version-1 style: colour, levels with contrasting edges over the paper, or two-tone at 0.5.
    static CIImageRef tones(const CIImageRef& blobs, const MQLineoSettingsV1& s);

    const std::shared_ptr<MQSparseOpticalFlowVideoFilter009_Contours>& opticalFlow() const { return opticalFlow_; }

protected:
    /// Tones and merge of the render, from the lines already made (over the picture).
    static CIImageRef renderWithLines(const MQLineoComposition& composition, const CIImageRef& lines,
                                      const MQLineoSettingsV1& style);

    std::shared_ptr<MQSparseOpticalFlowVideoFilter009_Contours> opticalFlow_;

private:
    MQLineoLinesCI lineEngine_;
};
