/*
 * Draws each frame on a square white canvas of fixed side, so the filter scale does not depend on
 * the frame's size. Composition centres the picture, the render step turns it into lines over
 * blobs, and the final step puts that on paper grey. An empty picture passes through the steps as
 * null.
 */
#include "MQVideoLineoFilter020.h"

#include "app/rendering/MQImageOperations.h"
#include "app/rendering/MQCIKernels.h"

#include <cmath>

CGPoint MQVideoLineoFilter020::compositionOffset(CGSize frame) {
    return CGPointMake(std::trunc(kCanvasSide * 0.5 - frame.width * 0.5),
                       std::trunc(kCanvasSide * 0.5 - frame.height * 0.5));
}

MQLineoComposition MQVideoLineoFilter020::processPipelineComposition(const CIImageRef& frame) const {
    if (!frame || frame->isEmpty() || frame->isInfinite()) return {nullptr, nullptr, filterScale()};
    const CIImageRef atOrigin = imageops::moveToOrigin(frame);
    const CGPoint d = compositionOffset(atOrigin->extent().size);
    const CIImageRef placed = lineogen::moved(atOrigin, d.x, d.y);
    // The white colour image is infinite, so the crop is what gives the picture a finite extent.
    return {placed->imageByCompositingOverImage(CIImage::imageWithColor(CIColor(1, 1, 1, 1)))
                ->imageByCroppingToRect(CGRectMake(0, 0, kCanvasSide, kCanvasSide)),
            nullptr, filterScale()};
}

CIImageRef MQVideoLineoFilter020::processPipelineLineoRender_LinesForImage(const CIImageRef& grey) const {
    return lineogen::v1::linePass(grey, *lineoSettings(), filterScale());
}

CIImageRef MQVideoLineoFilter020::processPipelineLineoRender_BlobsForImage(const CIImageRef& image) const {
    return lineogen::v1::blobPass(image, *lineoSettings(), filterScale());
}

CIImageRef MQVideoLineoFilter020::processPipelineLineoRender(const MQLineoComposition& composition) {
    const CIImageRef& picture = composition.picture;
    if (!picture) return nullptr;
    const MQLineoSettingsV1& style = *lineoSettings();
    // The line and blob passes read filterScale() themselves, so a composition built elsewhere
    // must carry that same scale.
    const CIImageRef lines = cleanLines(processPipelineLineoRender_LinesForImage(
                                            lineogen::v1::lineSource(picture, style, composition.filterScale, true)),
                                        composition.filterScale);
    if (!lines) return nullptr;
    const CIImageRef blobs = processPipelineLineoRender_BlobsForImage(lineogen::v1::blobSource(picture, style));
    return lineogen::v1::drawing(lines, blobs, style, false);
}

CIImageRef MQVideoLineoFilter020::processPipelineFinalComposite(const CIImageRef& drawing) {
    return lineogen::onPaperGrey(drawing);
}

CIImageRef MQVideoLineoFilter020::processCIImage(const CIImageRef& image) {
    // Stored even when null, so a failed frame clears the previous drawing.
    outputImageBeforePostEffects_ = processPipelineLineoRender(processPipelineComposition(image));
    return outputImageBeforePostEffects_ ? processPipelineFinalComposite(outputImageBeforePostEffects_) : nullptr;
}
