#include "MQVideoLineoFilter019.h"

#include "MQLineoLinesCI.h"
#include "MQVideoLineoFilter021.h"
#include "app/comic/MQComicOperations.h"
#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQLineoKernels.h"

#include <cmath>

std::shared_ptr<MQVideoLineoFilter019> MQVideoLineoFilter019::initWithSettingsFile(const std::string& name) {
    return std::make_shared<MQVideoLineoFilter019>(MQLineoSettingsV1::initWithSettingsFile(name));
}

MQVideoLineoFilter019::MQVideoLineoFilter019(MQLineoSettingsV1Ref settings)
    : lineoSettings_(settings ? std::move(settings) : MQLineoSettingsV1::make()),
      ciContext_(CIContext::contextWithOptions({})) {}

CIImageRef MQVideoLineoFilter019::mergeLines(const CIImageRef& lines, const CIImageRef& blobs) {
    return comic::mergeLines(lines, blobs);
}
CIImageRef MQVideoLineoFilter019::mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs) {
    return comic::mergeMultichannelLines(lines, blobs);
}
CIImageRef MQVideoLineoFilter019::maskInRange(const CIImageRef& image, double lower, double upper, double value) {
    return comic::maskInRangeStrict(image, lower, upper, value);
}
CIImageRef MQVideoLineoFilter019::thresholdImageDk(const CIImageRef& image, double t, double m) {
    return MQLineoKernels::thresholdImageDk(image, t, m);
}
CIImageRef MQVideoLineoFilter019::thresholdImageDkAndTransparent(const CIImageRef& image, double t, double m) {
    return MQLineoKernels::thresholdImageDkAndTransparent(image, t, m);
}
CIImageRef MQVideoLineoFilter019::copyImageRtoGB(const CIImageRef& image) {
    return MQLineoKernels::copyImageRtoGB(image);
}
std::shared_ptr<CIColorKernel> MQVideoLineoFilter019::restoreAlphaKernel() { return comic::restoreAlphaKernel(); }
std::shared_ptr<CIColorKernel> MQVideoLineoFilter019::whiteToBlackKernel() { return comic::whiteToBlackKernel(); }
CIImageRef MQVideoLineoFilter019::clampGrayscaleImage(const CIImageRef& image, double lo, double hi) {
    return comic::clampGrayscale(image, lo, hi);
}

CIImageRef MQVideoLineoFilter019::preEnhance(const CIImageRef& grey, const MQLineoSettingsV1& s, double scale,
                                             bool withBilateral) {
    const int32_t mode = s.highFreqPreEnhanceMode();
    const bool hybrid = withBilateral && mode == kMQLineoPreEnhanceModeV1Hybrid;
    if (!hybrid && mode != kMQLineoPreEnhanceModeV1UnsharpMask) return grey;
    const CIImageRef sharp =
        comic::unsharpMask(grey, s.noiseReductionPreEnhanceAlpha() * scale, s.noiseReductionPreEnhanceBeta() * scale);
    return hybrid ? app::MQCIKernels::bilateralBlurValue(sharp) : sharp;
}

CIImageRef MQVideoLineoFilter019::linePass(const CIImageRef& g, const MQLineoSettingsV1& s, double scale) {
    if (!g) return nullptr;
    const double rL = s.highFreqBlurRadiusLower() * scale, rU = s.highFreqBlurRadiusUpper() * scale;
    const CIImageRef fine = rL > 0 ? app::MQCIKernels::blurImage(g, rL) : g;
    const CIImageRef coarse = app::MQCIKernels::blurImage(g, std::max(rU, 0.0));
    const double k = s.highFreqUnsharpMaskStrength();
    const CIImageRef d =
        app::MQCIKernels::addWeighted(fine, coarse, k, -k, s.highFreqUnsharpMaskGain() * (1.0 / 255.0) + 127.0 / 255.0);
    return maskInRange(d, s.noiseReductionThresholdDk(), s.noiseReductionThresholdLt(), 0.5);
}

CIImageRef MQVideoLineoFilter019::blobPass(const CIImageRef& b, const MQLineoSettingsV1& s, double scale) {
    return lineogen::blobs(b, s.lowFreqBlurRadiusLower(), s.lowFreqBlurRadiusUpper(), s.lowFreqUnsharpMaskStrength(),
                           s.lowFreqUnsharpMaskGain(), s.lowFreqMidValue(), scale);
}

CIImageRef MQVideoLineoFilter019::blobSource(const CIImageRef& image, const MQLineoSettingsV1& s) {
    return s.blobThresholdMode() == kMQLineoBlobThresholdModeV1ColorRGB ? image : comic::maximumComponent(image);
}

CIImageRef MQVideoLineoFilter019::tones(const CIImageRef& blobs, const MQLineoSettingsV1& s) {
    if (s.blobThresholdMode() == kMQLineoBlobThresholdModeV1ColorRGB) return lineogen::colorTones(blobs);
    if (s.blobThresholdMode() == kMQLineoBlobThresholdModeV1Levels)
        return lineogen::levelTones(blobs, s.weightedResultThreshold(), s.blobThresholdModeDelta(), false,
                                    s.blobThresholdModeAlpha(), s.blobThresholdModeBeta(), s.blobThresholdModeGamma());
    return blobs ? app::MQCIKernels::thresholdValueImage(blobs, 0.5) : nullptr;
}

CIImageRef MQVideoLineoFilter019::lineArt(const CIImageRef& C, const MQLineoSettingsV1& s, double scale,
                                          const CIContext& context, lineogen::SpeckBuffers& specks, bool keepAlpha) {
    if (!C) return nullptr;
    const CIImageRef grey = preEnhance(app::MQCIKernels::meanValue(C), s, scale, !keepAlpha);
    CIImageRef lines = keepAlpha ? MQLineoLinesCI::linePass(grey, s, scale) : linePass(grey, s, scale);
    if (s.noiseReductionEnabled()) {
        lines = lineogen::removeSpecks(context, specks, lines, s.noiseReductionFactorLt(), s.noiseReductionFactorDk(),
                                       scale);
        if (!lines) return nullptr;
    }
    const CIImageRef toneLayer = tones(blobPass(blobSource(C, s), s, scale), s);
    return keepAlpha ? MQVideoLineoFilter021::mergeMultichannelLines(lines, toneLayer)
                     : mergeMultichannelLines(lines, toneLayer);
}

CIImageRef MQVideoLineoFilter019::processLinesForImage(const CIImageRef& g) {
    return linePass(g, *lineoSettings_, filterScale_);
}

CIImageRef MQVideoLineoFilter019::processBlobsForImage(const CIImageRef& b) {
    return blobPass(b, *lineoSettings_, filterScale_);
}

CIImageRef MQVideoLineoFilter019::processCIImage(const CIImageRef& input) {
    if (!input || input->isEmpty() || input->isInfinite()) return nullptr;
    const MQLineoSettingsV1& s = *lineoSettings_;
    const CGRect e = input->extent();
    filterScale_ = double(float(e.size.height)) / s.filterBaseResolution();
    const double scale = filterScale_;

    const CIImageRef drawing = lineArt(input, s, scale, *ciContext_, speck_, false);
    if (!drawing) return nullptr;

    const CGRect de = drawing->extent();
    if (!flatBuffer_ || !CGRectEqualToRect(flatBuffer_->extent(), de))
        flatBuffer_ = CIImageAccumulator::imageAccumulatorWithExtent(de, kCIFormatBGRA8);
    if (!flatBuffer_) return nullptr;
    flatBuffer_->setImage(drawing);
    outputImageBeforePostEffects_ = flatBuffer_->image();

    CIImageRef out = lineogen::tint(outputImageBeforePostEffects_, paperTint());
    if (s.weightedResultUpscale()) out = app::MQCIKernels::upscaleValueEPX2x(out);
    if (s.weightedResultAntiAlias()) out = app::MQCIKernels::antiAliasValueEPX2xLighten(out);
    return out;
}
