#include "MQVideoLineoFilter025.h"

#include "MQLineoGenerationV1Stages.h"
#include "app/rendering/MQImageOperations.h"
#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQLineoKernels.h"

#include <algorithm>
#include <cmath>

MQVideoLineoFilter025::MQVideoLineoFilter025() : MQVideoLineoFilter025(true) {}

MQVideoLineoFilter025::MQVideoLineoFilter025(bool withTracker)
    : opticalFlow_(withTracker ? MQSparseOpticalFlowVideoFilter009_Contours::make() : nullptr),
      ciContext_(CIContext::contextWithOptions({})) {}

IplImage* MQVideoLineoFilter025::processCVImage(IplImage* image) {
    styles_.takeFirstIfNone();
    return opticalFlow_ ? opticalFlow_->processCVImage(image) : image;
}

CIImageRef MQVideoLineoFilter025::processCIImage(const CIImageRef& image) {
    if (!styles_.currentLineoSettings() || !image) return image;
    const CIImageRef render = processPipelineLineoRender(processPipelineComposition(image));
    outputImageBeforePostEffects_ = processPipelineFinalComposite(render);
    return outputImageBeforePostEffects_;
}

CGRect MQVideoLineoFilter025::canvasRect(CGRect masked) const {
    if (aspectRatio_ != kAspectRatioSquare) return masked;
    const double s = std::max(masked.size.width, masked.size.height);
    return CGRectMake(0, 0, s, s);
}

CIImageRef MQVideoLineoFilter025::processPipelineComposition(const CIImageRef& frame) {
    const auto style = styles_.currentLineoSettings();
    if (!frame || !style || frame->isEmpty() || frame->isInfinite()) return nullptr;
    const CGRect fe = frame->extent();
    CIImageRef masked = frame;
    if (const CIImageRef mask = lineogen::texture(lineogen::kFadeMaskName)) {
        const CGRect me = mask->extent();
        const CIImageRef placed = mask->imageByApplyingTransform(CGAffineTransformConcat(
            CGAffineTransformMakeScale(fe.size.width / me.size.width, fe.size.height / me.size.height),
            CGAffineTransformMakeTranslation(fe.origin.x, fe.origin.y)));
        masked = frame->imageByApplyingFilter("CISourceInCompositing", {{kCIInputBackgroundImageKey, placed}});
    }
    const CGRect e = masked->extent();
    const CGRect canvas = canvasRect(e);
    const double dx = std::trunc((canvas.size.width - fe.size.width) / 2);
    const double dy = std::trunc((canvas.size.height - fe.size.height) / 2);
    const CIImageRef placedFrame =
        aspectRatio_ == kAspectRatioSquare ? lineogen::moved(imageops::moveToOrigin(masked), dx, dy) : masked;
    return placedFrame->imageByCompositingOverImage(CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5, 1)))
        ->imageByCroppingToRect(canvas);
}

CIImageRef MQVideoLineoFilter025::lineSource(const CIImageRef& F) { return app::MQCIKernels::meanValue(F); }

CIImageRef MQVideoLineoFilter025::blobSource(const CIImageRef& F, const MQLineoSettingsV2& s) {
    return s.blobThresholdMode() == kMQLineoBlobThresholdModeV2ColorRGB ? F : imageops::maximumComponent(F);
}

double MQVideoLineoFilter025::filterScaleFor(CGRect canvas) const {
    const auto s = styles_.currentLineoSettings();
    return s ? std::min(canvas.size.width, canvas.size.height) / s->filterBaseResolution() : 0;
}

CIImageRef MQVideoLineoFilter025::processPipelineLineoRender_LinesForImage(const CIImageRef& g, double scale) const {
    const auto s = styles_.currentLineoSettings();
    if (!g || !s) return nullptr;
    const double lower = s->highFreqBlurRadiusLower() * scale;
    const CIImageRef first = lower > 0 ? app::MQCIKernels::blurImage(g, lower) : g;
    const CIImageRef second = app::MQCIKernels::blurImage(g, std::max(s->highFreqBlurRadiusUpper() * scale, 0.0));
    const double k = s->highFreqUnsharpMaskStrength();
    // The band is fixed at (0, 1): only saturated differences are lines.
    return MQLineoKernels::lineValue(first, second, k, -k,
                                     s->highFreqUnsharpMaskGain() * (1.0 / 255.0) + 127.0 / 255.0);
}

CIImageRef MQVideoLineoFilter025::processPipelineLineoRender_BlobsForImage(const CIImageRef& image,
                                                                           double scale) const {
    const auto s = styles_.currentLineoSettings();
    if (!s) return nullptr;
    return lineogen::blobs(image, s->lowFreqBlurRadiusLower(), s->lowFreqBlurRadiusUpper(),
                           s->lowFreqUnsharpMaskStrength(), s->lowFreqUnsharpMaskGain(), s->lowFreqMidValue(), scale);
}

CIImageRef MQVideoLineoFilter025::tones(const CIImageRef& blobs, const MQLineoSettingsV2& s) {
    switch (s.blobThresholdMode()) {
    case kMQLineoBlobThresholdModeV2ColorRGB: return lineogen::colorTones(blobs);
    case kMQLineoBlobThresholdModeV2SmoothLevels:
    case kMQLineoBlobThresholdModeV2Levels:
        return lineogen::levelTones(blobs, s.weightedResultThreshold(), s.blobThresholdModeDelta(),
                                    s.blobThresholdMode() == kMQLineoBlobThresholdModeV2SmoothLevels,
                                    s.blobThresholdModeAlpha(), s.blobThresholdModeBeta(), s.blobThresholdModeGamma());
    default: return blobs ? app::MQCIKernels::thresholdValueImage(blobs, 0.5) : nullptr;
    }
}

CIImageRef MQVideoLineoFilter025::processPipelineLineoRender(const CIImageRef& F) {
    const auto s = styles_.currentLineoSettings();
    if (!F || !s) return nullptr;
    // The composed image covers its canvas exactly, so its extent gives the scale.
    const double scale = filterScaleFor(F->extent());
    CIImageRef grey = lineSource(F);
    if (s->highFreqPreEnhanceMode() == kMQLineoPreEnhanceModeV2UnsharpMask)
        grey =
            imageops::unsharpMask(grey, s->noiseReductionPreEnhanceAlpha() * scale, s->noiseReductionPreEnhanceBeta());
    CIImageRef lines = processPipelineLineoRender_LinesForImage(grey, scale);
    if (s->noiseReductionEnabled()) {
        lines = lineogen::removeSpecks(*ciContext_, speck_[size_t(currentPixelMapIndex_)], lines,
                                       s->noiseReductionFactorLt(), s->noiseReductionFactorDk(), scale);
        currentPixelMapIndex_ = (currentPixelMapIndex_ + 1) % 2;
        if (!lines) return nullptr;
    }
    const CIImageRef t =
        lineogen::overlayPaper(tones(processPipelineLineoRender_BlobsForImage(blobSource(F, *s), scale), *s),
                               lineogen::texture(lineogen::kPaperTextureName));
    return lineogen::v1::mergeLinesKeepingAlpha(lines, t);
}

CIImageRef MQVideoLineoFilter025::processPipelineFinalComposite(const CIImageRef& drawing) {
    const double g = lineogen::kPaperGrey;
    return lineogen::tint(drawing, CIColor(g, g, g, 1));
}
