#include "MQVideoLineoFilter023.h"

#include "MQLineoGenerationV1Stages.h"
#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQLineoKernels.h"

#include <algorithm>

MQVideoLineoFilter023::MQVideoLineoFilter023() : opticalFlow_(MQSparseOpticalFlowVideoFilter009_Contours::make()) {}

CIImageRef MQVideoLineoFilter023::mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs) {
    return lineogen::v1::mergeLinesKeepingAlpha(lines, blobs);
}
CIImageRef MQVideoLineoFilter023::maskInRange(const CIImageRef& image, double lower, double upper, double value) {
    return MQLineoKernels::maskInRange(image, lower, upper, value);
}
CIImageRef MQVideoLineoFilter023::thresholdImageDk(const CIImageRef& image, double t, double m) {
    return MQLineoKernels::thresholdImageDk(image, t, m);
}
CIImageRef MQVideoLineoFilter023::thresholdImageDkAndTransparent(const CIImageRef& image, double t, double m) {
    return MQLineoKernels::thresholdImageDkAndTransparent(image, t, m);
}
CIImageRef MQVideoLineoFilter023::copyImageRtoGB(const CIImageRef& image) {
    return MQLineoKernels::copyImageRtoGB(image);
}

IplImage* MQVideoLineoFilter023::processCVImage(IplImage* image) {
    styles_.takeFirstIfNone();
    return opticalFlow_->processCVImage(image);
}

CIImageRef MQVideoLineoFilter023::processCIImage(const CIImageRef& image) {
    if (!styles_.currentLineoSettings() || !image) return image;
    outputImageBeforePostEffects_ =
        processPipelineFinalComposite(processPipelineLineoRender(processPipelineComposition(image)));
    return outputImageBeforePostEffects_;
}

CIImageRef MQVideoLineoFilter023::processPipelineComposition(const CIImageRef& frame) {
    if (!frame || frame->isEmpty() || frame->isInfinite()) return nullptr;
    const CGRect e = frame->extent();
    return frame->imageByCompositingOverImage(CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5, 1)))
        ->imageByCroppingToRect(e);
}

double MQVideoLineoFilter023::filterScaleFor(CGRect frame) const {
    const auto& s = styles_.currentLineoSettings();
    return s ? std::min(frame.size.width, frame.size.height) / s->filterBaseResolution() : 0;
}

CIImageRef MQVideoLineoFilter023::processPipelineLineoRender_LinesForImage(const CIImageRef& grey, double scale) const {
    const auto& s = styles_.currentLineoSettings();
    return s ? MQLineoLinesCI::linePass(grey, *s, scale) : nullptr;
}

CIImageRef MQVideoLineoFilter023::processPipelineLineoRender_BlobsForImage(const CIImageRef& image,
                                                                           double scale) const {
    const auto& s = styles_.currentLineoSettings();
    return s ? lineogen::v1::blobPass(image, *s, scale) : nullptr;
}

CIImageRef MQVideoLineoFilter023::tones(const CIImageRef& blobs, const MQLineoSettingsV1& s) {
    if (s.blobThresholdMode() == kMQLineoBlobThresholdModeV1ColorRGB) return lineogen::colorTones(blobs);
    if (s.blobThresholdMode() == kMQLineoBlobThresholdModeV1Levels)
        return lineogen::onPaperTexture(
            lineogen::levelTones(blobs, s.weightedResultThreshold(), s.blobThresholdModeDelta(), true,
                                 s.blobThresholdModeAlpha(), s.blobThresholdModeBeta(), s.blobThresholdModeGamma()));
    return blobs ? app::MQCIKernels::thresholdValueImage(blobs, 0.5) : nullptr;
}

CIImageRef MQVideoLineoFilter023::renderWithLines(const CIImageRef& F, const CIImageRef& lines) {
    const auto s = styles_.currentLineoSettings();
    if (!F || !lines || !s) return nullptr;
    // The composed frame keeps its extent, so its extent gives the scale.
    const CIImageRef t = tones(
        processPipelineLineoRender_BlobsForImage(lineogen::v1::blobSource(F, *s), filterScaleFor(F->extent())), *s);
    return mergeMultichannelLines(lines, t);
}

CIImageRef MQVideoLineoFilter023::processPipelineLineoRender(const CIImageRef& F) {
    const auto s = styles_.currentLineoSettings();
    if (!F || !s) return nullptr;
    // The cleaned lines start at (0, 0): moved back under the frame's tones.
    const CGRect e = F->extent();
    const CIImageRef lines = lineogen::placedAt(lineEngine_.createLines(F, s), e.origin);
    return renderWithLines(F, lines);
}

CIImageRef MQVideoLineoFilter023::processPipelineFinalComposite(const CIImageRef& drawing) {
    return lineogen::onPaperGrey(drawing);
}
