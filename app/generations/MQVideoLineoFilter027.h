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
// The line and blob passes, the level tones, the paper and the merge are the
// version-2 stages generations 025 to 027 share (lineogen::v2, lineogen); what
// is this generation's own is here: its fade mask and canvas, its line source,
// its spot modes and its speck pass. The style list, the controls and the
// export image are MQLineoStyleListFilter's, the kernel methods
// lineogen::v1::AlphaKeepingKernels' (the merge keeps the lines' alpha).
//
// One instance renders one frame at a time on its caller's thread.

#include "MQLineoDetailReduction.h"
#include "MQLineoSpotColorCV03.h"
#include "MQLineoGenerationV1Stages.h"
#include "MQLineoGenerationV2Stages.h"
#include "MQLineoStyleList.h"

#include "app/rendering/MQLineoSettingsV2.h"
#include "app/rendering/MQLineoStages.h"

#include <memory>
#include <vector>

class MQVideoLineoFilter027 : public MQLineoStyleListFilter<MQLineoSettingsV2>,
                              public lineogen::v1::AlphaKeepingKernels {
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

    // ---- the schedule's steps (processCIImage runs them in order; each returns what it made) ----
    /// The picture kept inside the fade mask stretched over it, centred on its canvas (a square
    /// of its longer side under kAspectRatioSquare, else its own extent) over mid grey; the mask
    /// as placed (none without its texture) and the filter scale (the canvas's shorter side
    /// against the style's base resolution).
    MQLineoComposition processPipelineComposition(const CIImageRef& image, const MQLineoSettingsV2& style) const;
    /// Lines cleaned of specks merged over the tones on the tiled paper; nullptr when the lines
    /// cannot be read back.
    CIImageRef processPipelineLineoRender(const MQLineoComposition& composition, const MQLineoSettingsV2& style);
    /// The drawing on the light grey paper.
    static CIImageRef processPipelineFinalComposite(const CIImageRef& drawing);
    /// The version-2 line pass (lineogen::v2::linePass).
    static CIImageRef processPipelineLineoRender_LinesForImage(const CIImageRef& lineSource,
                                                               const MQLineoSettingsV2& style, double scale) {
        return lineogen::v2::linePass(lineSource, style, scale);
    }
    /// The version-2 blob pass (lineogen::v2::blobPass).
    static CIImageRef processPipelineLineoRender_BlobsForImage(const CIImageRef& blobSource,
                                                               const MQLineoSettingsV2& style, double scale) {
        return lineogen::v2::blobPass(blobSource, style, scale);
    }

    // ---- controls and what the filter holds ----
    MQLineoSpotColorCV03& spotColor() { return *spotColor_; }

private:
    /// The tones of the blob mode: levels, colour, the spot palette's (Spot1) or two-tone at the
    /// style's threshold.
    CIImageRef tones(const CIImageRef& blobs, const MQLineoSettingsV2& style) const;

    std::unique_ptr<MQLineoSpotColorCV03> spotColor_;
    MQLineoDetailReduction specks_;
};
