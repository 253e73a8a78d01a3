/*
 * Draws a frame in a version-2 style: fade mask and canvas first, then lines and toned blobs, then
 * the paper tint. The render fixes the order of the stages and calls lineSource, blobSource and
 * tones as virtual steps, so a subclass can change what feeds them without touching that order.
 * Between frames the filter keeps the speck buffers, the export image and, if asked for, a
 * tracker.
 */
#include "MQVideoLineoFilter025.h"

#include "MQLineoGenerationV1Stages.h"
#include "app/rendering/MQBundleResource.h"
#include "app/rendering/MQImageOperations.h"
#include "app/rendering/MQCIKernels.h"

#include <algorithm>
#include <cmath>

MQVideoLineoFilter025::MQVideoLineoFilter025() : MQVideoLineoFilter025(true) {}

// Without a tracker the pointer stays null, and processCVImage then gives the image back as it
// came.
MQVideoLineoFilter025::MQVideoLineoFilter025(bool withTracker)
    : opticalFlow_(withTracker ? MQSparseOpticalFlowVideoFilter009_Contours::make() : nullptr) {}

IplImage* MQVideoLineoFilter025::processCVImage(IplImage* image) {
    takeFirstIfNone();
    return opticalFlow_ ? opticalFlow_->processCVImage(image) : image;
}

CIImageRef MQVideoLineoFilter025::processCIImage(const CIImageRef& image) {
    // Read once and used for both the composition and the render, so a style change during the
    // frame cannot mix two styles.
    const auto style = currentLineoSettings();
    if (!style || !image) return image;
    outputImageBeforePostEffects_ =
        processPipelineFinalComposite(processPipelineLineoRender(processPipelineComposition(image, *style), *style));
    return outputImageBeforePostEffects_;
}

CGRect MQVideoLineoFilter025::canvasRect(CGRect masked) const {
    if (aspectRatio() != kAspectRatioSquare) return masked;
    // The longer side is taken, so the square cuts nothing off: a 1280 × 720 frame gets a 1280
    // square.
    const double s = std::max(masked.size.width, masked.size.height);
    return CGRectMake(0, 0, s, s);
}

MQLineoComposition MQVideoLineoFilter025::processPipelineComposition(const CIImageRef& frame,
                                                                     const MQLineoSettingsV2& style) const {
    if (!frame || frame->isEmpty() || frame->isInfinite()) return {nullptr, nullptr, 0};
    const CGRect fe = frame->extent();
    CIImageRef masked = frame, fadeMask;
    if (const CIImageRef mask = MQBundleImageNamed(lineogen::kFadeMaskName)) {
        const CGRect me = mask->extent();
        // Scaling comes before the move, or the frame's origin would be scaled as well. Width and
        // height stretch separately: a 640 × 640 mask on a 1280 × 720 frame is scaled by 2 and
        // 1.125.
        fadeMask = mask->imageByApplyingTransform(CGAffineTransformConcat(
            CGAffineTransformMakeScale(fe.size.width / me.size.width, fe.size.height / me.size.height),
            CGAffineTransformMakeTranslation(fe.origin.x, fe.origin.y)));
        masked = frame->imageByApplyingFilter("CISourceInCompositing", {{kCIInputBackgroundImageKey, fadeMask}});
    }
    const CGRect canvas = canvasRect(masked->extent());
    // For 1280 × 720 on the 1280 square this gives (0, 280). The offsets count from the origin, so
    // the square case moves the frame there first; otherwise the frame stays in place and they go
    // unused.
    const double dx = std::trunc((canvas.size.width - fe.size.width) / 2);
    const double dy = std::trunc((canvas.size.height - fe.size.height) / 2);
    const CIImageRef placedFrame =
        aspectRatio() == kAspectRatioSquare ? lineogen::moved(imageops::moveToOrigin(masked), dx, dy) : masked;
    // The picture covers its canvas exactly.
    return {placedFrame->imageByCompositingOverImage(CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5, 1)))
                ->imageByCroppingToRect(canvas),
            fadeMask, std::min(canvas.size.width, canvas.size.height) / style.filterBaseResolution()};
}

CIImageRef MQVideoLineoFilter025::lineSource(const CIImageRef& picture) { return app::MQCIKernels::meanValue(picture); }

CIImageRef MQVideoLineoFilter025::blobSource(const CIImageRef& picture, const MQLineoSettingsV2& s) {
    // Colour tones need all the channels; the other modes work on a single brightness.
    return s.blobThresholdMode() == kMQLineoBlobThresholdModeV2ColorRGB ? picture : imageops::maximumComponent(picture);
}

CIImageRef MQVideoLineoFilter025::tones(const CIImageRef& blobs, const MQLineoSettingsV2& s) {
    switch (s.blobThresholdMode()) {
    case kMQLineoBlobThresholdModeV2ColorRGB: return lineogen::colorTones(blobs);
    case kMQLineoBlobThresholdModeV2SmoothLevels:
    // Both level modes share one call, which is given the whole style.
    case kMQLineoBlobThresholdModeV2Levels: return lineogen::v2::levelTones(blobs, s);
    default: return blobs ? app::MQCIKernels::thresholdValueImage(blobs, 0.5) : nullptr;
    }
}

CIImageRef MQVideoLineoFilter025::processPipelineLineoRender(const MQLineoComposition& composition,
                                                             const MQLineoSettingsV2& style) {
    const CIImageRef& picture = composition.picture;
    if (!picture) return nullptr;
    const double scale = composition.filterScale;
    CIImageRef lines = processPipelineLineoRender_LinesForImage(
        lineogen::v2::preEnhance(lineSource(picture), style, scale), style, scale);
    // This step is not const: it works through specks_, which lives on from frame to frame.
    lines = lineogen::v2::withoutSpecks(lines, style, scale, specks_);
    if (!lines) return nullptr;
    const CIImageRef blobs = processPipelineLineoRender_BlobsForImage(blobSource(picture, style), style, scale);
    // The paper goes under the tones before the merge, so the lines lie on top of the texture and
    // are not covered by it.
    return lineogen::v1::mergeLinesKeepingAlpha(lines, lineogen::onPaperTexture(tones(blobs, style)));
}

CIImageRef MQVideoLineoFilter025::processPipelineFinalComposite(const CIImageRef& drawing) {
    return lineogen::onPaperGrey(drawing);
}
