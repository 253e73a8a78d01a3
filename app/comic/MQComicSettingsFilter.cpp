/*
 * Turns an input frame into comic art: a grey image gives lines, a second source gives blobs, the
 * blobs are thresholded, and the two are merged and optionally enlarged and smoothed. outputImage
 * drives the run and stores the scale first, because the line, blob and outline steps read it back
 * through filterScale(). Variant flags pick the route at each step and the style object supplies
 * the numbers. A step that yields no image ends the run with nullptr, so a frame with lines but no
 * blobs is not returned.
 */
#include "MQComicSettingsFilter.h"

#include "app/rendering/MQLineoV1Passes.h"

#include <algorithm>
#include <cmath>

using K = app::MQCIKernels;

// The style is loaded once here. While lineoSettings_ is null, the line pass, the blob pass and
// outputImage return nullptr.
MQComicSettingsFilter::MQComicSettingsFilter(std::string name, const std::string& settingsFile, Variant variant)
    : MQComicFilter(std::move(name)),
      variant_(variant),
      lineoSettings_(MQLineoSettingsV1::initWithSettingsFile(settingsFile)) {}

CIImageRef MQComicSettingsFilter::processLinesForImage(const CIImageRef& grey) const {
    if (!grey || !lineoSettings_) return nullptr;
    const MQLineoSettingsV1& st = *lineoSettings_;
    const double scale = filterScale();
    if (variant_.lines == Variant::Lines::Frame) {
        // The version-1 line pass, for radii it can blur.
        if (!std::isfinite(st.highFreqBlurRadiusLower() * scale) ||
            !std::isfinite(std::max(st.highFreqBlurRadiusUpper() * scale, 0.0)))
            return nullptr;
        return lineov1::linePass(grey, st, scale);
    }
    // Whole-pixel radii (rounded or truncated) and its own unclamped add.
    const double strength = st.highFreqUnsharpMaskStrength();
    // The two blur weights cancel on flat areas, which leaves gamma alone: with gain 0 that is
    // 127/255, about 0.498.
    const double gamma = st.highFreqUnsharpMaskGain() * (1.0 / 255.0) + 127.0 / 255.0;
    const bool rounded = variant_.lines == Variant::Lines::Rounded;
    // Rounded rounds the scale before multiplying the lower radius, but rounds the finished
    // product for the upper one. At scale 1.44 with radii 3 and 2, Rounded gives 3 and 3, while
    // Truncated gives 4.32 and 2.88, cut to 4 and 2 below.
    const double lowerRadius = std::max((rounded ? std::round(scale) : scale) * st.highFreqBlurRadiusLower(), 0.0);
    const double upperRadius = rounded ? std::max(std::round(scale * st.highFreqBlurRadiusUpper()), 2.0)
                                       : std::max(scale * st.highFreqBlurRadiusUpper(), 0.0);
    // Must come before the casts: converting a double that is not finite or does not fit in the
    // integer is undefined behaviour.
    if (!imageops::isFiniteForInteger(lowerRadius) || !imageops::isFiniteForInteger(upperRadius)) return nullptr;
    const int64_t lowerPixels = int64_t(lowerRadius), upperPixels = int64_t(upperRadius);
    // A lower radius under one pixel means no blur, so the grey itself is the fine side of the
    // difference.
    const CIImageRef lowerBlur = lowerPixels >= 1 ? blurImage(grey, double(lowerPixels)) : grey;
    const CIImageRef bandPass =
        addWeighted(lowerBlur, blurImage(grey, double(upperPixels)), strength, -strength, gamma);
    return maskInRange(bandPass, st.noiseReductionThresholdDk(), st.noiseReductionThresholdLt(), 0.5);
}

CIImageRef MQComicSettingsFilter::processBlobsForImage(const CIImageRef& grey) const {
    if (!grey || !lineoSettings_) return nullptr;
    const MQLineoSettingsV1& st = *lineoSettings_;
    const double scale = filterScale();
    const double lowerRadius = st.lowFreqBlurRadiusLower() * scale, upperRadius = st.lowFreqBlurRadiusUpper() * scale;
    // Checked for both routes, although the version-1 pass takes the unrounded scale and not these
    // whole-pixel radii.
    if (!imageops::isFiniteForInteger(lowerRadius) || !imageops::isFiniteForInteger(upperRadius)) return nullptr;
    const double lowerPixels = double(std::max<int64_t>(int64_t(lowerRadius), 0)),
                 upperPixels = double(std::max<int64_t>(int64_t(upperRadius), 0));
    const double strength = st.lowFreqUnsharpMaskStrength(), gain = st.lowFreqUnsharpMaskGain(),
                 mid = st.lowFreqMidValue();
    // The weights add up to gain, so a flat area of value v comes out as gain × v + mid; with gain
    // 0 it is mid whatever its brightness.
    if (variant_.ownBlobOperations)
        return addWeighted(blurImage(grey, lowerPixels), blurImage(grey, upperPixels), strength, gain - strength, mid);
    return lineov1::blobPass(grey, st, scale);
}

// Needs lineoSettings_ and blobs to be set; outputImage checks both before calling. A blob mode
// that the variant does not handle falls back to a plain two-tone threshold.
CIImageRef MQComicSettingsFilter::thresholdBlobs(const CIImageRef& blobs) const {
    const MQLineoSettingsV1& st = *lineoSettings_;
    const int32_t mode = st.blobThresholdMode();
    const double wrt = st.weightedResultThreshold();
    // The transparent levels: above the threshold transparent, below it quantised,
    // spread between alpha and beta and multiplied with the grey gamma.
    auto levels = [&](double count) {
        const CIImageRef quantised = K::quantizeValueImage(thresholdImageDkAndTransparent(blobs, wrt, 0.5), count);
        const double alpha = st.blobThresholdModeAlpha();
        // The factor 2 puts 0.5 on beta and 0 on alpha: with alpha 0.2 and beta 0.8, 0.5 × 1.2 +
        // 0.2 = 0.8.
        const CIImageRef scaled = K::scaleRange(quantised, 2.0 * (st.blobThresholdModeBeta() - alpha), alpha);
        if (!scaled) return CIImageRef();
        const double gamma = st.blobThresholdModeGamma();
        // A colour image has no bounds of its own, so it is cropped to keep the blend at the
        // blobs' extent. This reads scaled, hence the null check above.
        const CIImageRef grey =
            CIImage::imageWithColor(CIColor(gamma, gamma, gamma, 1))->imageByCroppingToRect(scaled->extent());
        return scaled->imageByApplyingFilter("CIMultiplyBlendMode", {{kCIInputBackgroundImageKey, grey}});
    };
    // Fixed numbers: the style's delta, alpha, beta and gamma have no effect on these levels.
    auto oldLevels = [&]() {
        return K::scaleRange(K::quantizeValueImage(thresholdImageDk(blobs, wrt, 0.5), 8), 0.35, 0.65);
    };
    const bool levelsMode = mode == kMQLineoBlobThresholdModeV1Levels;
    const bool colourMode = mode == kMQLineoBlobThresholdModeV1ColorRGB;
    switch (variant_.blobThreshold) {
    case Variant::BlobThreshold::Frame: {
        if (colourMode) return K::thresholdMultichannelImage(K::maxChannelColor(blobs), 0.5);
        if (levelsMode) return levels(st.blobThresholdModeDelta());
        CIImageRef twoTone = K::thresholdValueImage(blobs, 0.5);
        if (mode == kMQLineoBlobThresholdModeV1Outline) {
            // Blur minus image plus 0.5 exceeds 0.5 on the dark side of an edge. A black pixel
            // whose blur is 0.2 gives 0.7, passes the threshold and is inverted to black; a white
            // pixel whose blur is 0.8 gives 0.3 and ends white. The radius follows the scale, and
            // so does the outline's width.
            const CIImageRef edges = K::addWeighted(twoTone, K::blurImage(twoTone, filterScale() * 0.5), -1, 1, 0.5);
            twoTone = K::scaleRange(K::thresholdValueImage(edges, 0.5), -1, 1);
        }
        return twoTone;
    }
    case Variant::BlobThreshold::TwoChannels:
        if (colourMode) return K::maxTwoChannelsColor(blobs);
        if (levelsMode) return levels(st.blobThresholdModeDelta());
        return K::thresholdValueImage(blobs, 0.5);
    case Variant::BlobThreshold::Levels8: return levelsMode ? levels(8) : K::thresholdValueImage(blobs, 0.5);
    case Variant::BlobThreshold::Old013: return levelsMode ? oldLevels() : K::thresholdValueImage(blobs, 0.5);
    // Here the plain cut is at the style's weighted threshold, not at 0.5.
    case Variant::BlobThreshold::Early: return levelsMode ? oldLevels() : thresholdImage(blobs, wrt, 1.0);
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
        // A height of 1080 gives about 1.44. The style's base resolution is not read on this
        // route, so a bad one does not stop the frame.
        scale = double(float(height) * 0.0013333333f);
    } else {
        // A base resolution that is not positive gives no scale to draw at.
        const double base = st.filterBaseResolution();
        // Written as a negation so that NaN is refused along with zero and negative values.
        if (!(base > 0)) return nullptr;
        scale = double(float(height)) / base;
    }
    if (!std::isfinite(scale)) return nullptr;
    // Store before any pass runs; otherwise the passes would work at the previous frame's scale.
    filterScale_.store(scale);

    const int32_t mode = st.blobThresholdMode(), pre = st.highFreqPreEnhanceMode();
    const double alpha = st.noiseReductionPreEnhanceAlpha(), beta = st.noiseReductionPreEnhanceBeta();
    CIImageRef lineSource, blobSource;
    using S = Variant::Sources;
    switch (variant_.sources) {
    case S::Early008:
    case S::Early011: {
        const CIImageRef grey = variant_.earlyGreyIsMean ? K::meanValue(input) : imageops::maximumComponent(input);
        lineSource = blobSource = grey;
        // Early008 sharpens the lines' grey whatever the mode. In Early011 the mode touches one
        // source and leaves the other as the plain grey.
        if (variant_.sources == S::Early008 || pre == kMQLineoPreEnhanceModeV1UnsharpMask)
            lineSource = imageops::unsharpMask(grey, 2 * scale, 4 * scale);
        else if (pre == kMQLineoPreEnhanceModeV1BilateralBlur)
            blobSource = K::bilateralBlurValue(grey);
        break;
    }
    default: {
        blobSource = variant_.colourBlobSource && mode == kMQLineoBlobThresholdModeV1ColorRGB
                         ? input
                         : imageops::maximumComponent(input);
        CIImageRef grey = K::meanValue(input);
        // Hybrid sets both flags, and the bilateral blur then works on the sharpened grey.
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
        if (variant_.mixWithWideBlur != Variant::WideBlurMix::None && grey) {
            // The darker (lighter) of the grey and its wide blur, by at most a noise's amplitude:
            // the whole blur in its place took half of every edge's step and every detail narrower
            // than the blur, so a muted photo's edges, a town seen from the air or a cobbled street,
            // fell under the lines' threshold and almost nothing was drawn.
            const CIImageRef wide = K::blurImage(grey, 4 * scale);
            const bool darker = variant_.mixWithWideBlur == Variant::WideBlurMix::Darker;
            // For Darker, grey 0.50 and wide blur 0.40 give 0.40, which the bound 0.50 − 8/255
            // lifts to about 0.469. A wide blur of 0.49 is taken as it is, and one of 0.60 leaves
            // the grey at 0.50. Lighter mirrors this.
            const double reach = darker ? -kWideBlurMixReach : kWideBlurMixReach;
            const CIImageRef bound = grey->imageByApplyingFilter(
                "CIColorMatrix", {{"inputBiasVector", CIVector::vectorWithX(reach, reach, reach, 0)}});
            grey = grey->imageByApplyingFilter(darker ? "CIDarkenBlendMode" : "CILightenBlendMode",
                                               {{kCIInputBackgroundImageKey, wide}})
                       ->imageByApplyingFilter(darker ? "CILightenBlendMode" : "CIDarkenBlendMode",
                                               {{kCIInputBackgroundImageKey, bound}});
        }
        lineSource = grey;
        break;
    }
    }

    CIImageRef lines = processLinesForImage(lineSource);
    if (!lines) return nullptr;
    // Specks are removed before the merge, so small blobs are not subject to these area limits.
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
    // Kept ahead of the doubling because enlargedBeforePostEffects doubles this image itself.
    if (variant_.keepBeforePostEffects) outputImageBeforePostEffects_ = result;
    if (variant_.postEffects) {
        const bool upscale = st.weightedResultUpscale(), antiAlias = st.weightedResultAntiAlias();
        // With both options on, one combined call does the work in place of two separate ones.
        if (upscale && antiAlias)
            result = K::upscaleAndAntiAliasValueEPX2x(result, variant_.lightenAntiAlias);
        else if (upscale)
            result = K::upscaleValueEPX2x(result);
        else if (antiAlias)
            result = variant_.lightenAntiAlias ? K::antiAliasValueEPX2xLighten(result) : K::antiAliasValueEPX2x(result);
    }
    // Reached by runs that produced an image; the early nullptr returns skip the hook.
    runCompleted();
    return result;
}

// Gives nullptr until an image has been kept by a run or put in by the setter.
CIImageRef MQComicSettingsFilter::enlargedBeforePostEffects() const {
    if (!outputImageBeforePostEffects_) return nullptr;
    return K::upscaleAndAntiAliasValueEPX2x(outputImageBeforePostEffects_, false);
}
