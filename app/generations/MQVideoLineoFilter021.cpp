/*
 * Draws a frame as line art: it is laid on a canvas, its lines and blobs are made and merged, and
 * the result gets the paper tint. The composition carries the filter scale along with the picture,
 * so both passes are sized to the canvas and not to the incoming frame. A frame that cannot be
 * drawn travels through the steps as nullptr. The aspect ratio is atomic and is read again each
 * time the canvas is worked out.
 */
#include "MQVideoLineoFilter021.h"

#include "MQLineoLinesCI.h"
#include "app/rendering/MQCIKernels.h"

#include <algorithm>
#include <cmath>

CGRect MQVideoLineoFilter021::canvasRect(CGRect frame) const {
    switch (aspectRatio_.load()) {
    case kAspectRatioSquare: return CGRectMake(0, 0, squareSide(), squareSide());
    case kAspectRatioLandscape4x3: return CGRectMake(0, 0, 640, 480);
    default: return frame;
    }
}

CGPoint MQVideoLineoFilter021::compositionOffset(CGRect frame) const {
    const CGRect c = canvasRect(frame);
    // Truncating keeps the move to whole pixels. A 1280 × 720 frame on the 640 square gets (-320,
    // -40), so its edges are cut off; a 320 × 240 frame gets (160, 120) and a grey border.
    return CGPointMake(std::trunc((c.size.width - frame.size.width) * 0.5),
                       std::trunc((c.size.height - frame.size.height) * 0.5));
}

MQLineoComposition MQVideoLineoFilter021::processPipelineComposition(const CIImageRef& frame) const {
    if (!frame || frame->isEmpty() || frame->isInfinite()) return {nullptr, nullptr, 0};
    const CGRect e = frame->extent();
    const CGRect canvas = canvasRect(e);
    // The grey has no bounds of its own, so the crop has to come last. On the 640 × 480 canvas the
    // scale is 480 over the base resolution.
    const CGPoint d = compositionOffset(e);
    // The picture covers its canvas exactly.
    return {lineogen::moved(frame, d.x, d.y)
                ->imageByCompositingOverImage(CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5, 1)))
                ->imageByCroppingToRect(canvas),
            nullptr, std::min(canvas.size.width, canvas.size.height) / lineoSettings()->filterBaseResolution()};
}

CIImageRef MQVideoLineoFilter021::processPipelineLineoRender_LinesForImage(const CIImageRef& grey, double scale) const {
    return MQLineoLinesCI::linePass(grey, *lineoSettings(), scale);
}

CIImageRef MQVideoLineoFilter021::processPipelineLineoRender_BlobsForImage(const CIImageRef& image,
                                                                           double scale) const {
    return lineogen::v1::blobPass(image, *lineoSettings(), scale);
}

CIImageRef MQVideoLineoFilter021::processPipelineLineoRender(const MQLineoComposition& composition) {
    const CIImageRef& picture = composition.picture;
    if (!picture) return nullptr;
    const MQLineoSettingsV1& style = *lineoSettings();
    const double scale = composition.filterScale;
    const CIImageRef lines = cleanLines(
        processPipelineLineoRender_LinesForImage(lineogen::v1::lineSource(picture, style, scale, false), scale), scale);
    if (!lines) return nullptr;
    const CIImageRef blobs = processPipelineLineoRender_BlobsForImage(lineogen::v1::blobSource(picture, style), scale);
    return lineogen::v1::drawing(lines, blobs, style, true);
}

CIImageRef MQVideoLineoFilter021::processPipelineFinalComposite(const CIImageRef& drawing) {
    return lineogen::onPaperGrey(drawing);
}

CIImageRef MQVideoLineoFilter021::processCIImage(const CIImageRef& image) {
    const CIImageRef render = processPipelineLineoRender(processPipelineComposition(image));
    // A failed render clears the export image too, so no earlier drawing is left there.
    outputImageBeforePostEffects_ = render ? processPipelineFinalComposite(render) : nullptr;
    return outputImageBeforePostEffects_;
}
