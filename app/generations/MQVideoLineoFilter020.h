#pragma once
// MQVideoLineoFilter020: generation 019's drawing in three stages: the frame
// centred on a fixed 640 × 640 white canvas (cut off or framed, never resized),
// the line-art render, and a paper-grey tint. No flattening, no enlargement.
// The style, the line art and the export image are MQLineoGenerationV1Filter's.

#include "MQLineoGenerationV1Filter.h"
#include "app/rendering/MQLineoStages.h"

#include <memory>
#include <string>

class MQVideoLineoFilter020 : public MQLineoGenerationV1Filter {
public:
    static constexpr double kCanvasSide = 640;

    static std::shared_ptr<MQVideoLineoFilter020> initWithSettingsFile(const std::string& name) {
        return makeWithSettingsFile<MQVideoLineoFilter020>(name);
    }
    using MQLineoGenerationV1Filter::MQLineoGenerationV1Filter;

    /// The tinted drawing, or nullptr when the render gives none. The export image
    /// (preferedImageForExport) is the render, before the tint.
    CIImageRef processCIImage(const CIImageRef& image) override;

    // ---- the schedule's steps (processCIImage runs them in order; each returns what it made) ----
    /// The frame (its extent moved to the origin first) centred on the white canvas, and the
    /// filter scale (filterScale()). No picture for an empty or endless frame.
    MQLineoComposition processPipelineComposition(const CIImageRef& frame) const;
    /// The line art of the composed canvas: its grey (unsharp mask and bilateral step by the
    /// style), the lines through the speck pass, the blobs, and the lines merged opaquely over
    /// the blobs' tones. nullptr when the speck pass cannot make its image.
    CIImageRef processPipelineLineoRender(const MQLineoComposition& composition);
    /// The version-1 line pass of the grey canvas (lineogen::v1::linePass).
    CIImageRef processPipelineLineoRender_LinesForImage(const CIImageRef& grey) const;
    /// The version-1 blob pass of the canvas or its largest component (lineogen::v1::blobPass).
    CIImageRef processPipelineLineoRender_BlobsForImage(const CIImageRef& image) const;
    /// The drawing on the paper grey.
    static CIImageRef processPipelineFinalComposite(const CIImageRef& drawing);
    /// The move that centres a frame of this size on the canvas, each offset truncated.
    static CGPoint compositionOffset(CGSize frame);

    /// The canvas side against the style's base resolution.
    double filterScale() const { return kCanvasSide / lineoSettings()->filterBaseResolution(); }
};
