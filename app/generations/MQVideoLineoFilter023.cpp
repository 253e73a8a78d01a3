/*
 * Turns each frame into line art in the style that is current when the frame arrives, and passes
 * OpenCV frames on to the point tracker. The two hooks share the style list: the OpenCV one makes
 * sure a style is current, and the Core Image one hands frames back untouched until there is one.
 * The render takes its lines from the line engine, then renderWithLines adds the tones, so a
 * subclass can bring its own lines and keep the rest.
 */
#include "MQVideoLineoFilter023.h"

#include "app/rendering/MQCIKernels.h"

#include <algorithm>

MQVideoLineoFilter023::MQVideoLineoFilter023() : opticalFlow_(MQSparseOpticalFlowVideoFilter009_Contours::make()) {}

IplImage* MQVideoLineoFilter023::processCVImage(IplImage* image) {
    takeFirstIfNone();
    return opticalFlow_->processCVImage(image);
}

CIImageRef MQVideoLineoFilter023::processCIImage(const CIImageRef& image) {
    const MQLineoSettingsV1Ref style = currentLineoSettings();  // the frame's, whatever the list does
    if (!style || !image) return image;
    // A null render still goes into the final composite, so that step has to accept nullptr.
    outputImageBeforePostEffects_ =
        processPipelineFinalComposite(processPipelineLineoRender(processPipelineComposition(image, *style), style));
    return outputImageBeforePostEffects_;
}

MQLineoComposition MQVideoLineoFilter023::processPipelineComposition(const CIImageRef& frame,
                                                                     const MQLineoSettingsV1& style) {
    // The scale of 0 is never used, because the render stops at the null picture.
    if (!frame || frame->isEmpty() || frame->isInfinite()) return {nullptr, nullptr, 0};
    const CGRect e = frame->extent();
    // The frame keeps its place, so no offset is needed, but the endless grey must be cropped to
    // it. A 1280 × 720 frame with a base resolution of 360 gives a scale of 720 / 360 = 2.
    return {frame->imageByCompositingOverImage(CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5, 1)))
                ->imageByCroppingToRect(e),
            nullptr, std::min(e.size.width, e.size.height) / style.filterBaseResolution()};
}

CIImageRef MQVideoLineoFilter023::processPipelineLineoRender_LinesForImage(const CIImageRef& grey,
                                                                           const MQLineoSettingsV1& style,
                                                                           double scale) {
    return MQLineoLinesCI::linePass(grey, style, scale);
}

CIImageRef MQVideoLineoFilter023::processPipelineLineoRender_BlobsForImage(const CIImageRef& image,
                                                                           const MQLineoSettingsV1& style,
                                                                           double scale) {
    return lineogen::v1::blobPass(image, style, scale);
}

CIImageRef MQVideoLineoFilter023::tones(const CIImageRef& blobs, const MQLineoSettingsV1& s) {
    if (s.blobThresholdMode() == kMQLineoBlobThresholdModeV1ColorRGB) return lineogen::colorTones(blobs);
    // Of the three modes, this one alone gets the paper texture. Any mode other than colour and
    // levels falls through to the two-tone threshold.
    if (s.blobThresholdMode() == kMQLineoBlobThresholdModeV1Levels)
        return lineogen::onPaperTexture(
            lineogen::levelTones(blobs, s.weightedResultThreshold(), s.blobThresholdModeDelta(), true,
                                 s.blobThresholdModeAlpha(), s.blobThresholdModeBeta(), s.blobThresholdModeGamma()));
    return blobs ? app::MQCIKernels::thresholdValueImage(blobs, 0.5) : nullptr;
}

CIImageRef MQVideoLineoFilter023::renderWithLines(const MQLineoComposition& composition, const CIImageRef& lines,
                                                  const MQLineoSettingsV1& style) {
    const CIImageRef& picture = composition.picture;
    // The lines must already lie over the picture's extent, since nothing here moves them. Null
    // lines end the render before any blob work.
    if (!picture || !lines) return nullptr;
    const CIImageRef toned = tones(processPipelineLineoRender_BlobsForImage(lineogen::v1::blobSource(picture, style),
                                                                            style, composition.filterScale),
                                   style);
    return mergeMultichannelLines(lines, toned);
}

CIImageRef MQVideoLineoFilter023::processPipelineLineoRender(const MQLineoComposition& composition,
                                                             const MQLineoSettingsV1Ref& style) {
    const CIImageRef& picture = composition.picture;
    // The style comes as a shared reference because the line engine takes it in that form; the
    // tones then use the same one, so lines and tones agree.
    if (!picture || !style) return nullptr;
    // The cleaned lines start at (0, 0): moved back under the frame's tones.
    const CIImageRef lines = lineogen::placedAt(lineEngine_.createLines(picture, style), picture->extent().origin);
    return renderWithLines(composition, lines, *style);
}

CIImageRef MQVideoLineoFilter023::processPipelineFinalComposite(const CIImageRef& drawing) {
    return lineogen::onPaperGrey(drawing);
}
