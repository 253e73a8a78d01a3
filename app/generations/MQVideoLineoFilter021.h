#pragma once
// MQVideoLineoFilter021: the three-stage drawing of generation 020 on a canvas
// chosen by `aspectRatio` (1 a square, 3 landscape 4:3, anything else the
// frame's own extent) over mid grey. The pre-enhancement is the unsharp mask
// alone, and the line mask and the merge keep the alpha of their input.
// Generation 022 is this filter with a smaller square (squareSide()). The style,
// the line art and the export image are MQLineoGenerationV1Filter's, the kernel
// methods lineogen::v1::AlphaKeepingKernels.

#include "MQLineoGenerationV1Filter.h"
#include "app/rendering/MQLineoStages.h"

#include <atomic>
#include <memory>
#include <string>

class MQVideoLineoFilter021 : public MQLineoGenerationV1Filter, public lineogen::v1::AlphaKeepingKernels {
public:
    /// The canvas: the frame as it is, a square of squareSide(), or 640 × 480.
    enum AspectRatio : int32_t { kAspectRatioFrame = 0, kAspectRatioSquare = 1, kAspectRatioLandscape4x3 = 3 };

    static std::shared_ptr<MQVideoLineoFilter021> initWithSettingsFile(const std::string& name) {
        return makeWithSettingsFile<MQVideoLineoFilter021>(name);
    }
    using MQLineoGenerationV1Filter::MQLineoGenerationV1Filter;

    /// The tinted drawing (also kept for export), or nullptr when the render gives none.
    CIImageRef processCIImage(const CIImageRef& image) override;

    // ---- the schedule's steps (processCIImage runs them in order; each returns what it made) ----
    /// The frame centred on its canvas (canvasRect) over mid grey, and the filter scale (the
    /// canvas's shorter side against the style's base resolution). No picture for an empty or
    /// endless frame.
    MQLineoComposition processPipelineComposition(const CIImageRef& frame) const;
    /// The line art of the composed canvas: its grey (the unsharp mask alone), the lines through
    /// the speck pass, the blobs, and the lines merged over the blobs' tones keeping their alpha.
    /// nullptr when the speck pass cannot make its image.
    CIImageRef processPipelineLineoRender(const MQLineoComposition& composition);
    /// The line pass keeping alpha (MQLineoLinesCI::linePass) of the grey canvas at a filter scale.
    CIImageRef processPipelineLineoRender_LinesForImage(const CIImageRef& grey, double scale) const;
    /// The version-1 blob pass (lineogen::v1::blobPass) at a filter scale.
    CIImageRef processPipelineLineoRender_BlobsForImage(const CIImageRef& image, double scale) const;
    /// The drawing on the paper grey.
    static CIImageRef processPipelineFinalComposite(const CIImageRef& drawing);

    /// The canvas for a frame of this extent under the current aspect ratio.
    CGRect canvasRect(CGRect frame) const;
    /// The move that centres the frame on that canvas, each offset truncated.
    CGPoint compositionOffset(CGRect frame) const;
    /// Side of the square canvas: 640 here.
    virtual double squareSide() const { return 640; }

    AspectRatio aspectRatio() const { return aspectRatio_; }
    void setAspectRatio(AspectRatio ratio) { aspectRatio_ = ratio; }

    virtual ~MQVideoLineoFilter021() = default;

private:
    std::atomic<AspectRatio> aspectRatio_{kAspectRatioFrame};
};
