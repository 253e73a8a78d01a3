#pragma once
// MQVideoLineoFilter025: the style-list filter of generation 023 on version-2
// styles. The frame is masked by the fade mask and laid on mid grey (a square
// canvas with `aspectRatio` 1), the line band is fixed (only saturated
// differences make lines), two speck buffers are used in turn, and the tiled
// paper lies under the tones of every blob mode. Every frame given to the
// OpenCV hook feeds the optical-flow tracker. Generation 026 builds on it.
// The style list, the controls and the export image are MQLineoStyleListFilter's.

#include "MQLineoGenerationV2Stages.h"
#include "app/rendering/MQLineoStages.h"
#include "app/rendering/MQLineoSettingsV2.h"
#include "MQLineoSpotColorCV01.h"
#include "MQLineoStyleList.h"
#include "MQSparseOpticalFlowVideoFilter009_Contours.h"

#include <memory>

class MQVideoLineoFilter025 : public MQLineoStyleListFilter<MQLineoSettingsV2> {
public:
    MQVideoLineoFilter025();
    static std::shared_ptr<MQVideoLineoFilter025> make() { return std::make_shared<MQVideoLineoFilter025>(); }

    /// Makes the first style current when none is, and feeds the tracker.
    IplImage* processCVImage(IplImage* image) override;
    /// The frame unchanged without a current style; else the drawing (nullptr when the speck pass fails).
    CIImageRef processCIImage(const CIImageRef& image) override;

    // ---- the schedule's steps (processCIImage runs them in order; each returns what it made) ----
    /// The frame kept inside the fade mask, centred on its canvas (canvasRect) over mid grey; the
    /// mask as placed (none without its texture) and the filter scale (the canvas's shorter side
    /// against the style's base resolution). No picture for an empty or endless frame.
    MQLineoComposition processPipelineComposition(const CIImageRef& frame, const MQLineoSettingsV2& style) const;
    /// Lines cleaned of specks merged over the tones on the tiled paper; nullptr when the speck
    /// pass cannot make its image.
    CIImageRef processPipelineLineoRender(const MQLineoComposition& composition, const MQLineoSettingsV2& style);
    /// The version-2 line pass with the fixed band (0, 1) (lineogen::v2::linePass).
    static CIImageRef processPipelineLineoRender_LinesForImage(const CIImageRef& grey, const MQLineoSettingsV2& style,
                                                               double scale) {
        return lineogen::v2::linePass(grey, style, scale);
    }
    /// The version-2 blob pass (lineogen::v2::blobPass).
    static CIImageRef processPipelineLineoRender_BlobsForImage(const CIImageRef& image, const MQLineoSettingsV2& style,
                                                               double scale) {
        return lineogen::v2::blobPass(image, style, scale);
    }
    /// The drawing on the light grey paper.
    static CIImageRef processPipelineFinalComposite(const CIImageRef& drawing);

    /// The canvas of a masked frame of this extent under the current aspect ratio.
    CGRect canvasRect(CGRect masked) const;

    const std::shared_ptr<MQSparseOpticalFlowVideoFilter009_Contours>& opticalFlow() const { return opticalFlow_; }
    const std::shared_ptr<MQLineoSpotColorCV01>& spotColor() const { return spotColor_; }

    virtual ~MQVideoLineoFilter025() = default;

protected:
    explicit MQVideoLineoFilter025(bool withTracker);
    /// The grey the lines are drawn from: the mean of red, green and blue.
    virtual CIImageRef lineSource(const CIImageRef& composed);
    /// What the blob pass reads: the frame in ColorRGB mode, its largest component otherwise.
    virtual CIImageRef blobSource(const CIImageRef& composed, const MQLineoSettingsV2& s);
    /// Tones by the version-2 blob mode, before the paper: levels, colour, or two-tone at 0.5.
    virtual CIImageRef tones(const CIImageRef& blobs, const MQLineoSettingsV2& s);

    std::shared_ptr<MQSparseOpticalFlowVideoFilter009_Contours> opticalFlow_;
    std::shared_ptr<MQLineoSpotColorCV01> spotColor_;

private:
    /// The speck pass's two buffers, used in turn (never one that an earlier drawing still holds).
    MQLineoDetailReduction specks_;
};
