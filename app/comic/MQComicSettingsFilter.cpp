#include "MQComicSettingsFilter.h"

#include <algorithm>
#include <cmath>

using K = app::MQCIKernels;

MQComicSettingsFilter::MQComicSettingsFilter(std::string name, const std::string& settingsFile, Variant variant)
    : MQComicFilter(std::move(name)),
      variant_(variant),
      lineoSettings_(MQLineoSettingsV1::initWithSettingsFile(settingsFile)) {}

CIImageRef MQComicSettingsFilter::processLinesForImage(const CIImageRef& X) const {
    if (!X || !lineoSettings_) return nullptr;
    const MQLineoSettingsV1& st = *lineoSettings_;
    const double scale = filterScale();
    const double s = st.highFreqUnsharpMaskStrength();
    const double gamma = st.highFreqUnsharpMaskGain() * 0.00392156862745098 + 0.4980392156862745;
    CIImageRef d;
    if (variant_.lines == Variant::Lines::Frame) {
        const double rL = st.highFreqBlurRadiusLower() * scale;
        const double rU = std::max(st.highFreqBlurRadiusUpper() * scale, 0.0);
        if (!std::isfinite(rL) || !std::isfinite(rU)) return nullptr;
        const CIImageRef low = rL > 0 ? K::blurImage(X, rL) : X;
        d = K::addWeighted(low, K::blurImage(X, rU), s, -s, gamma);
    } else {
        const bool rounded = variant_.lines == Variant::Lines::Rounded;
        const double rLd = std::max((rounded ? std::round(scale) : scale) * st.highFreqBlurRadiusLower(), 0.0);
        const double rUd = rounded ? std::max(std::round(scale * st.highFreqBlurRadiusUpper()), 2.0)
                                   : std::max(scale * st.highFreqBlurRadiusUpper(), 0.0);
        if (!imageops::isFiniteForInteger(rLd) || !imageops::isFiniteForInteger(rUd)) return nullptr;
        const int64_t rL = int64_t(rLd), rU = int64_t(rUd);
        const CIImageRef low = rL >= 1 ? blurImage(X, double(rL)) : X;
        d = addWeighted(low, blurImage(X, double(rU)), s, -s, gamma);
    }
    return maskInRange(d, st.noiseReductionThresholdDk(), st.noiseReductionThresholdLt(), 0.5);
}

CIImageRef MQComicSettingsFilter::processBlobsForImage(const CIImageRef& X) const {
    if (!X || !lineoSettings_) return nullptr;
    const MQLineoSettingsV1& st = *lineoSettings_;
    const double scale = filterScale();
    const double rLd = st.lowFreqBlurRadiusLower() * scale, rUd = st.lowFreqBlurRadiusUpper() * scale;
    if (!imageops::isFiniteForInteger(rLd) || !imageops::isFiniteForInteger(rUd)) return nullptr;
    const double rL = double(std::max<int64_t>(int64_t(rLd), 0)), rU = double(std::max<int64_t>(int64_t(rUd), 0));
    const double s = st.lowFreqUnsharpMaskStrength(), g = st.lowFreqUnsharpMaskGain(), mid = st.lowFreqMidValue();
    if (variant_.ownBlobOperations) return addWeighted(blurImage(X, rL), blurImage(X, rU), s, g - s, mid);
    return K::addWeighted(K::blurImage(X, rL), K::blurImage(X, rU), s, g - s, mid);
}

CIImageRef MQComicSettingsFilter::thresholdBlobs(const CIImageRef& b) const {
    const MQLineoSettingsV1& st = *lineoSettings_;
    const int32_t mode = st.blobThresholdMode();
    const double wrt = st.weightedResultThreshold();
    // The transparent levels: above the threshold transparent, below it quantised,
    // spread between alpha and beta and multiplied with the grey gamma.
    auto levels = [&](double count) {
        const CIImageRef q = K::quantizeValueImage(thresholdImageDkAndTransparent(b, wrt, 0.5), count);
        const double a = st.blobThresholdModeAlpha();
        const CIImageRef scaled = K::scaleRange(q, 2.0 * (st.blobThresholdModeBeta() - a), a);
        if (!scaled) return CIImageRef();
        const double g = st.blobThresholdModeGamma();
        const CIImageRef grey = CIImage::imageWithColor(CIColor(g, g, g, 1))->imageByCroppingToRect(scaled->extent());
        return scaled->imageByApplyingFilter("CIMultiplyBlendMode", {{kCIInputBackgroundImageKey, grey}});
    };
    auto oldLevels = [&]() {
        return K::scaleRange(K::quantizeValueImage(thresholdImageDk(b, wrt, 0.5), 8), 0.35, 0.65);
    };
    const bool levelsMode = mode == kMQLineoBlobThresholdModeV1Levels;
    const bool colourMode = mode == kMQLineoBlobThresholdModeV1ColorRGB;
    switch (variant_.blobThreshold) {
    case Variant::BlobThreshold::Frame: {
        if (colourMode) return K::thresholdMultichannelImage(K::maxChannelColor(b), 0.5);
        if (levelsMode) return levels(st.blobThresholdModeDelta());
        CIImageRef t = K::thresholdValueImage(b, 0.5);
        if (mode == kMQLineoBlobThresholdModeV1Outline) {
            const CIImageRef e = K::addWeighted(t, K::blurImage(t, filterScale() * 0.5), -1, 1, 0.5);
            t = K::scaleRange(K::thresholdValueImage(e, 0.5), -1, 1);
        }
        return t;
    }
    case Variant::BlobThreshold::TwoChannels:
        if (colourMode) return K::maxTwoChannelsColor(b);
        if (levelsMode) return levels(st.blobThresholdModeDelta());
        return K::thresholdValueImage(b, 0.5);
    case Variant::BlobThreshold::Levels8: return levelsMode ? levels(8) : K::thresholdValueImage(b, 0.5);
    case Variant::BlobThreshold::Old013: return levelsMode ? oldLevels() : K::thresholdValueImage(b, 0.5);
    case Variant::BlobThreshold::Early: return levelsMode ? oldLevels() : thresholdImage(b, wrt, 1.0);
    }
    return nullptr;
}

CIImageRef MQComicSettingsFilter::outputImage() const {
    const CIImageRef input = inputImage();
    if (!input || !lineoSettings_) return nullptr;
    const MQLineoSettingsV1& st = *lineoSettings_;
    const double height = input->extent().size.height;
    double scale;
    if (variant_.fixedScale) {
        scale = double(float(height) * 0.0013333333f);
    } else {
        // A base resolution that is not positive gives no scale to draw at.
        const double base = st.filterBaseResolution();
        if (!(base > 0)) return nullptr;
        scale = double(float(height)) / base;
    }
    if (!std::isfinite(scale)) return nullptr;
    filterScale_.store(scale);

    const int32_t mode = st.blobThresholdMode(), pre = st.highFreqPreEnhanceMode();
    const double alpha = st.noiseReductionPreEnhanceAlpha(), beta = st.noiseReductionPreEnhanceBeta();
    CIImageRef lineSource, blobSource;
    using S = Variant::Sources;
    switch (variant_.sources) {
    case S::Early008:
    case S::Early011: {
        const CIImageRef g = variant_.earlyGreyIsMean ? K::meanValue(input) : imageops::maximumComponent(input);
        lineSource = blobSource = g;
        if (variant_.sources == S::Early008 || pre == kMQLineoPreEnhanceModeV1UnsharpMask)
            lineSource = imageops::unsharpMask(g, 2 * scale, 4 * scale);
        else if (pre == kMQLineoPreEnhanceModeV1BilateralBlur)
            blobSource = K::bilateralBlurValue(g);
        break;
    }
    default: {
        blobSource = variant_.colourBlobSource && mode == kMQLineoBlobThresholdModeV1ColorRGB
                         ? input
                         : imageops::maximumComponent(input);
        CIImageRef grey = K::meanValue(input);
        const bool unsharp = pre == kMQLineoPreEnhanceModeV1UnsharpMask || pre == kMQLineoPreEnhanceModeV1Hybrid;
        const bool bilateral = pre == kMQLineoPreEnhanceModeV1BilateralBlur || pre == kMQLineoPreEnhanceModeV1Hybrid;
        if (variant_.sources == S::Fixed013) {
            if (pre == kMQLineoPreEnhanceModeV1UnsharpMask)
                grey = imageops::unsharpMask(grey, 2 * scale, 4 * scale);
            else if (pre == kMQLineoPreEnhanceModeV1BilateralBlur)
                grey = K::bilateralBlurValue(grey);
        } else {
            const double amount = variant_.sources == S::UnscaledAmount ? beta : beta * scale;
            if (unsharp) grey = imageops::unsharpMask(grey, alpha * scale, amount);
            if (bilateral && (pre == kMQLineoPreEnhanceModeV1Hybrid || variant_.sources != S::NoBilateralOnly))
                grey = K::bilateralBlurValue(grey);
        }
        if (variant_.mixWithWideBlur != 0 && grey) {
            const CIImageRef wide = K::blurImage(grey, 4 * scale);
            grey =
                grey->imageByApplyingFilter(variant_.mixWithWideBlur == 1 ? "CIDarkenBlendMode" : "CILightenBlendMode",
                                            {{kCIInputBackgroundImageKey, wide}});
        }
        lineSource = grey;
        break;
    }
    }

    CIImageRef lines = processLinesForImage(lineSource);
    if (!lines) return nullptr;
    if (st.noiseReductionEnabled()) {
        lines = removeSpecks(lines, input->extent(), speck::Removal::ZeroCrossing,
                             speck::minimumArea(st.noiseReductionFactorLt(), scale),
                             speck::minimumArea(st.noiseReductionFactorDk(), scale), true, speckPassMark());
        if (!lines) return nullptr;
    }
    const CIImageRef blobs = processBlobsForImage(blobSource);
    const CIImageRef toned = blobs ? thresholdBlobs(blobs) : nullptr;
    if (!toned) return nullptr;
    CIImageRef result = variant_.multichannelMerge ? mergeMultichannelLines(lines, toned) : mergeLines(lines, toned);
    if (!result) return nullptr;
    if (variant_.keepBeforePostEffects) outputImageBeforePostEffects_ = result;
    if (variant_.postEffects) {
        const bool upscale = st.weightedResultUpscale(), antiAlias = st.weightedResultAntiAlias();
        if (upscale && antiAlias)
            result = K::upscaleAndAntiAliasValueEPX2x(result, variant_.lightenAntiAlias);
        else if (upscale)
            result = K::upscaleValueEPX2x(result);
        else if (antiAlias)
            result = variant_.lightenAntiAlias ? K::antiAliasValueEPX2xLighten(result) : K::antiAliasValueEPX2x(result);
    }
    runCompleted();
    return result;
}

CIImageRef MQComicSettingsFilter::enlargedBeforePostEffects() const {
    if (!outputImageBeforePostEffects_) return nullptr;
    return K::upscaleAndAntiAliasValueEPX2x(outputImageBeforePostEffects_, false);
}
