// The tone half of the render: the blob source and colour map, the difference
// of two large blurs at half size, the style's blob-threshold (tone) mode, and
// the merge of lines and tones with the paper texture.
//
// The tone modes are written as their formulas, over one frame's inputs:
//   toneValue  the tone image after low light      source     the prepared source picture
//   lowerBlur  the lower tone blur, at full size   coloured(v)  v through the style's colour map (v without one)
//   thr(v, t)  1 where red > t, else 0             rng(v, a, b)  v × a + b on the colour channels
//   alpha … delta (α β γ δ)  the style's blobThresholdModeAlpha … Delta
//   toneThreshold  its weightedResultThreshold, raised on a soft frame (MQLineoStages::toneThreshold)
//   blend(mode, image, backdrop)  the image blended onto the backdrop in the blend mode
#include "MQLineoStages.h"

#include "MQLineoImageSteps.h"

#include "MQBundleResource.h"
#include "MQCIKernels.h"
#include "MQLineoKernels.h"
#include "MQLineoTexturePlacement.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/OpenCV/MarlquinOpenCV.h"

#include <CoreImage/CIFilter.h>
#include <UIKit/UIImage.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

namespace {
using K = app::MQCIKernels;
using lineo_steps::blend;
using lineo_steps::ciColorOf;
using lineo_steps::defaultFlatColourMap;
using lineo_steps::invert;
using lineo_steps::maxComponent;

// ---- colour modes and their default colour maps ------------------------------------------

/// Colour modes draw from the picture's colours (their blob source is the source itself), the others
/// from its largest channel. Comics20 is not a colour mode.
bool isColourMode(int32_t mode) {
    return mode == kMQLineoBlobThresholdModeColorRGB ||
           (mode >= kMQLineoBlobThresholdModeSpot1 && mode <= kMQLineoBlobThresholdModeComics19);
}

/// The modes whose tones are the colour map's picture in bands (Comics01, Comics03).
bool isBandedMode(int32_t mode) {
    return mode == kMQLineoBlobThresholdModeComics01 || mode == kMQLineoBlobThresholdModeComics03;
}
/// How many cells of its cube each step of a banded mode's colour map spreads over, each way.
constexpr int kSoftMapSteps = 1;

/// The colour map a colour mode uses when the style names none ("" for no map).
std::string defaultColourMap(int32_t mode) {
    return mode == kMQLineoBlobThresholdModeColorRGB ? "Textures/RGB-Map-S0.5.png" : defaultFlatColourMap(mode);
}

// ---- image steps the modes share ---------------------------------------------------------

CIImageRef atop(const CIImageRef& image, const CIImageRef& backdrop) {
    return image->imageByApplyingFilter("CISourceAtopCompositing", {{kCIInputBackgroundImageKey, backdrop}});
}
CIImageRef thr(const CIImageRef& image, double t) { return K::thresholdValueImage(image, t); }
CIImageRef rng(const CIImageRef& image, double a, double b) { return K::scaleRange(image, a, b); }
/// A power of 1 leaves every value as it is (image¹ = image): no pass, and no pow per channel.
CIImageRef gammaAdjust(const CIImageRef& image, double p) {
    if (p == 1) return image;
    return image->imageByApplyingFilter("CIGammaAdjust", {{"inputPower", p}});
}
CIImageRef posterize(const CIImageRef& image, double levels) {
    return image->imageByApplyingFilter("CIColorPosterize", {{"inputLevels", levels}});
}
/// White balance moved from 5000 K to `target` K.
CIImageRef warmed(const CIImageRef& image, double target) {
    return image->imageByApplyingFilter("CITemperatureAndTint", {{"inputNeutral", CIVector({5000.0, 0.0})},
                                                                 {"inputTargetNeutral", CIVector({target, 0.0})}});
}
/// Colour channels clamped to [lo, hi], alpha to [0, 1].
CIImageRef clampGrey(const CIImageRef& image, double lo, double hi) {
    return image->imageByApplyingFilter("CIColorClamp", {{"inputMinComponents", CIVector({lo, lo, lo, 0.0})},
                                                         {"inputMaxComponents", CIVector({hi, hi, hi, 1.0})}});
}
CIImageRef alphaScaled(const CIImageRef& image, double a) {
    return image->imageByApplyingFilter("CIColorMatrix", {{"inputAVector", CIVector({0.0, 0.0, 0.0, a})}});
}

// ---- the tone modes ----------------------------------------------------------------------

using ToneLayer = MQLineoToneLayer;

// The style's ramp width (blobThresholdModeRampWidth) says how far each step between two tones
// spreads: in a Levels layer of more than two tones, the share of a level's width each step (and
// the ground's edge) spreads over, so a soft gradient (a lit wall, a sky) crosses its levels as
// ramps, not hard contours, while an area inside one level keeps its flat tone and the number of
// tones stays the style's; in banded tones, the width in summed colour channels (0 … 3) of the
// step up to the light band, across which the mapped colour fades into white (added to a
// mid-tone colour, the step reaches white by its middle).
/// A Levels step spreads over a level's width at most: wider, it would reach into the next step.
constexpr double kWidestLevelRamp = 1.0;

/// One frame's inputs to the tone modes, and one function per mode named after it.
struct ToneModes {
    const MQLineoSettingsV3& style;
    CIImageRef toneValue, source, lowerBlur;
    const std::shared_ptr<CIFilter>& colorize;
    std::function<CIImageRef(const CIImageRef&)> accentStep;  // the accent step of Spot1, Flat15, Flat16
    double alpha, beta, gamma, delta, toneThreshold;          // the style's knobs (α β γ δ) and threshold
    bool enhanced;                                            // post-enhancement on
    double shadows;                                           // its shadows factor (0 when off)
    double lowLight;                                          // the low-light blend

    CIImageRef coloured(const CIImageRef& image) const {
        if (!colorize || !image) return image;
        colorize->setValue(image, kCIInputImageKey);
        CIImageRef out = colorize->outputImage();
        return out ? out : image;
    }
    /// The tone value darkened to transparent above the threshold, in delta levels, ranged to
    /// alpha…2beta − alpha.
    CIImageRef levelsOf(bool smooth) const {
        CIImageRef levelled = MQLineoKernels::thresholdImageDkAndTransparent(toneValue, toneThreshold, 0.5);
        levelled = smooth ? K::quantizeValueImageWithOverlap(levelled, delta) : K::quantizeValueImage(levelled, delta);
        return rng(levelled, 2 * (beta - alpha), alpha);
    }
    /// The spot colour screened over the layer laid on `ground`.
    CIImageRef spotOver(const CIImageRef& layer, const CIColor& ground) const {
        return blend("CIScreenBlendMode", lineo_steps::fill(ciColorOf(style.colorBlobsA()), toneValue),
                     atop(layer, lineo_steps::fill(ground, toneValue)));
    }

    /// spotOver(levelsOf(false), ground) in one kernel, its steps ramps of the style's width: a two-tone
    /// poster's one step too, so a gradient (a dusk sky) or an out-of-focus area whose tone wanders about
    /// the threshold fades between ink and ground instead of breaking into hard-edged islands.
    CIImageRef levels() const {
        const double soft = delta >= 2 ? rampShare() : 0.0;
        return MQLineoKernels::levelsOverGround(toneValue, toneThreshold, delta, 2 * (beta - alpha), alpha, soft,
                                                ciColorOf(style.colorBlobsGround()), ciColorOf(style.colorBlobsA()));
    }
    /// The style's ramp width as a share of a level's width (at most one level).
    double rampShare() const { return std::min(style.blobThresholdModeRampWidth(), kWidestLevelRamp); }
    /// thr(v, t) with its step a ramp: over the same share of the level below t as a two-tone
    /// Levels layer spreads its step, so a blurred background or a gradient whose tone wanders
    /// about t fades between the two tones rather than breaking into hard-edged islands.
    CIImageRef softThr(const CIImageRef& image, double t) const {
        return MQLineoKernels::softThreshold(image, t, 0.5 * rampShare() * t);
    }
    CIImageRef smoothLevels() const {
        return blend("CIMultiplyBlendMode", levelsOf(true),
                     lineo_steps::fill(CIColor(gamma, gamma, gamma, 1), toneValue));
    }
    CIImageRef colorRGB() const { return coloured(source); }
    CIImageRef spot1() const { return accentStep(spotOver(levelsOf(false), CIColor(1, 1, 1, 1))); }
    CIImageRef flat02() const {
        const CIImageRef colourBands = K::thresholdMultichannelImage(toneValue, 0.5);
        const CIImageRef underlay1 = K::setFlatColorUnderlay01(colourBands),
                         underlay2 = K::setFlatColorUnderlay02(colourBands);
        // Without a colour map the colour layer is used as it is.
        return blend("CIMultiplyBlendMode", underlay2, coloured(blend("CIColorBlendMode", lowerBlur, underlay1)));
    }
    CIImageRef flat07() const {
        const CIImageRef paleAreas =
            invert(K::thresholdSaturationAndLightness(K::multiplyRGB(toneValue, 1, 1, delta), alpha, beta));
        const CIImageRef screened =
            blend("CIScreenBlendMode", paleAreas, toneValue)->imageByCroppingToRect(toneValue->extent());
        const CIImageRef darkAreas = rng(thr(maxComponent(toneValue), gamma), 1, 0.75);
        return coloured(blend("CIMultiplyBlendMode", darkAreas, screened)->imageByCroppingToRect(screened->extent()));
    }
    CIImageRef flat10() const {
        const CIImageRef warm = warmed(toneValue, 5250);
        return blend("CIScreenBlendMode", invert(K::thresholdSaturationAndLightness02(warm, alpha, beta)),
                     coloured(warm));
    }
    CIImageRef flat11() const { return coloured(toneValue); }
    CIImageRef flat14() const {
        const CIImageRef warm = warmed(toneValue, 5500);
        const CIImageRef screened =
            blend("CIScreenBlendMode", invert(K::thresholdSaturationAndLightness03(warm, alpha, beta)), warm);
        const CIImageRef darkAreas = rng(thr(maxComponent(toneValue), 0.35), 0.25, 0.75);
        return coloured(blend("CIMultiplyBlendMode", darkAreas, screened));
    }
    CIImageRef flat15() const {
        const CIImageRef warm = warmed(toneValue, 5500);
        const CIImageRef saturatedAreas = invert(K::thresholdSaturationAndLightness03(warm, alpha, beta));
        return accentStep(blend("CIScreenBlendMode", saturatedAreas, coloured(warm)));
    }
    CIImageRef flat16() const {
        const CIImageRef warm = warmed(toneValue, 5500);
        const CIImageRef saturatedAreas = K::thresholdSaturationAndLightness04(warm, alpha, beta);
        return accentStep(blend("CIScreenBlendMode", saturatedAreas, coloured(warm)));
    }
    /// Flat17 and Flat18.
    CIImageRef flat17() const {
        const CIImageRef posterized = coloured(posterize(toneValue, 4));
        const CIImageRef underlay = blend("CIScreenBlendMode", alphaScaled(K::meanValue(posterized), 0.75), source);
        return alphaScaled(posterized, 0.5)->imageByCompositingOverImage(underlay);
    }
    CIImageRef illustration01() const {
        return coloured(blend("CIMultiplyBlendMode", source, softThr(toneValue, 0.5)));
    }
    CIImageRef illustration02() const {
        return coloured(blend("CIMultiplyBlendMode", source, rng(softThr(toneValue, 0.5), 0.5, 0.5)));
    }
    CIImageRef illustration03() const {
        return blend("CIOverlayBlendMode", rng(softThr(toneValue, 0.5), 0.25, 0.375),
                     colorize ? coloured(source) : toneValue);
    }
    CIImageRef illustration04() const {
        const CIImageRef greyMask = rng(K::meanValue(K::thresholdMultichannelImageToAlpha(toneValue, 0.5)), 0.5, 0.5);
        const CIImageRef posterized = posterize(blend("CIColorBlendMode", toneValue, greyMask), 5);
        const CIImageRef hued = atop(blend("CIHueBlendMode", toneValue, posterized), greyMask);
        return coloured(hued->imageByCompositingOverImage(source));
    }
    CIImageRef illustration05() const {
        return blend("CILinearBurnBlendMode", rng(softThr(toneValue, 0.5), 0.15, 0.85), coloured(source));
    }
    /// lowerBlur coloured over the image (its colour with the image's luminance).
    CIImageRef colourOver(const CIImageRef& image) const {
        return coloured(blend("CIColorBlendMode", lowerBlur, image));
    }
    /// lowerBlur coloured over the image posterised in `levels` steps: where the image is
    /// lowerBlur itself, in one pass that reads lowerBlur once.
    CIImageRef colourOverPosterized(const CIImageRef& image, double levels) const {
        return image == lowerBlur ? coloured(MQLineoKernels::colourOverPosterized(lowerBlur, levels))
                                  : colourOver(posterize(image, levels));
    }
    /// colourOverPosterized with each step a ramp of the style's width (rampShare), in one pass:
    /// a gradient (a dusk sky) or an out-of-focus area crosses the posterised levels softly.
    CIImageRef colourOverSoftlyPosterized(const CIImageRef& image, double levels) const {
        return coloured(MQLineoKernels::colourOverSoftlyPosterized(lowerBlur, image, levels, rampShare()));
    }
    /// The coloured layer burnt by the light/dark of lowerBlur.
    CIImageRef burnt(const CIImageRef& colouredLayer) const {
        return blend("CIColorBurnBlendMode", rng(thr(lowerBlur, 0.25), 0.1, 0.9), colouredLayer);
    }
    ToneLayer illustration06() const {
        const CIImageRef shadowed = enhanced ? gammaAdjust(lowerBlur, 1 - 0.75 * shadows) : lowerBlur;
        return {burnt(colourOverPosterized(shadowed, alpha)), 0.25, 0.75};
    }
    CIImageRef illustration07() const {
        return coloured(blend("CIColorBlendMode", lowerBlur, K::minChannelColor(posterize(lowerBlur, 3))));
    }
    ToneLayer illustration08() const {
        return {burnt(colourOver(K::thresholdMultichannelImage(lowerBlur, 0.2, 0.9, 0.2, 0.9, 0.2, 0.9))), 0.25, 0.75};
    }
    CIImageRef illustration09() const { return colourOverSoftlyPosterized(lowerBlur, 3); }
    ToneLayer illustration10() const {
        const CIImageRef shadowed = gammaAdjust(lowerBlur, enhanced ? 0.75 - 0.75 * shadows : 0.75);
        const CIImageRef multiplied = blend("CIMultiplyBlendMode", source, rng(posterize(shadowed, 3), beta, alpha));
        return {coloured(blend("CIColorBlendMode", lowerBlur, multiplied)), gamma, delta};
    }
    ToneLayer illustration11() const {
        CIImageRef adjusted = lowerBlur;
        if (enhanced) adjusted = gammaAdjust(adjusted, 1 - 0.75 * shadows);
        if (beta > 0) adjusted = gammaAdjust(adjusted, beta);
        // A power of 1 leaves the posterised tones as they are.
        if (gamma <= 0 || gamma == 1) return {colourOverSoftlyPosterized(adjusted, alpha), 0.25, 0.65};
        return {colourOver(gammaAdjust(posterize(adjusted, alpha), gamma)), 0.25, 0.65};
    }
    /// The colour map's picture with the tone value's three levels merged in (banded tones); the
    /// light level goes `light` of the way to white, its tint read on how pale the picture's own
    /// pixel is.
    ToneLayer bands(double lower, double upper, double light = 1) const {
        const MQLineoBandedTones parts{toneValue,
                                       coloured(source),
                                       lower,
                                       upper,
                                       0.5 * style.blobThresholdModeRampWidth(),
                                       light,
                                       light < 1 ? source : nullptr};
        return {MQLineoKernels::bandedTones(parts), MQLineoToneParts{parts}};
    }
    /// Gamma between 0 and 1 makes the light band a tint of the colour (that share of the way to
    /// white) over pale areas, beta then read on three times the darkest channel; 0 keeps white.
    ToneLayer comics01() const { return bands(alpha, beta, gamma > 0 && gamma < 1 ? gamma : 1.0); }
    CIImageRef comics02() const {
        return MQLineoKernels::mergeMultichannelLines(thr(toneValue, toneThreshold), coloured(source));
    }
    ToneLayer comics03() const { return bands(alpha + 0.5 + delta * lowLight, beta); }
    /// Every mode without a formula of its own, BW among them.
    CIImageRef threshold() const { return softThr(toneValue, toneThreshold); }

    ToneLayer layer(int32_t mode) const {
        switch (mode) {
        case kMQLineoBlobThresholdModeLevels: return levels();
        case kMQLineoBlobThresholdModeSmoothLevels: return smoothLevels();
        case kMQLineoBlobThresholdModeColorRGB: return colorRGB();
        case kMQLineoBlobThresholdModeSpot1: return spot1();
        case kMQLineoBlobThresholdModeFlat02: return flat02();
        case kMQLineoBlobThresholdModeFlat07: return flat07();
        case kMQLineoBlobThresholdModeFlat10: return flat10();
        case kMQLineoBlobThresholdModeFlat11: return flat11();
        case kMQLineoBlobThresholdModeFlat14: return flat14();
        case kMQLineoBlobThresholdModeFlat15: return flat15();
        case kMQLineoBlobThresholdModeFlat16: return flat16();
        case kMQLineoBlobThresholdModeFlat17:
        case kMQLineoBlobThresholdModeFlat18: return flat17();
        case kMQLineoBlobThresholdModeIllustration01: return illustration01();
        case kMQLineoBlobThresholdModeIllustration02: return illustration02();
        case kMQLineoBlobThresholdModeIllustration03: return illustration03();
        case kMQLineoBlobThresholdModeIllustration04: return illustration04();
        case kMQLineoBlobThresholdModeIllustration05: return illustration05();
        case kMQLineoBlobThresholdModeIllustration06: return illustration06();
        case kMQLineoBlobThresholdModeIllustration07: return illustration07();
        case kMQLineoBlobThresholdModeIllustration08: return illustration08();
        case kMQLineoBlobThresholdModeIllustration09: return illustration09();
        case kMQLineoBlobThresholdModeIllustration10: return illustration10();
        case kMQLineoBlobThresholdModeIllustration11: return illustration11();
        case kMQLineoBlobThresholdModeComics01: return comics01();
        case kMQLineoBlobThresholdModeComics02: return comics02();
        case kMQLineoBlobThresholdModeComics03: return comics03();
        default: return threshold();
        }
    }
};

/// How each alpha-removal mode leaves the faded frame: a fading or a hard edge, white or black.
struct AlphaRemoval {
    bool fade;
    double value;
};
std::optional<AlphaRemoval> alphaRemoval(int32_t mode) {
    switch (mode) {
    case kMQLineoPostBlobsRemoveAlphaModeFadeWhite: return AlphaRemoval{true, 1.0};
    case kMQLineoPostBlobsRemoveAlphaModeHardWhite: return AlphaRemoval{false, 1.0};
    case kMQLineoPostBlobsRemoveAlphaModeFadeBlack: return AlphaRemoval{true, 0.0};
    case kMQLineoPostBlobsRemoveAlphaModeHardBlack: return AlphaRemoval{false, 0.0};
    default: return std::nullopt;
    }
}
}  // namespace

CIImageRef MQLineoStages::toneSource(const CIImageRef& source, const MQLineoSettingsV3& st, bool modeMapForMissing) {
    const int32_t mode = st.blobThresholdMode();
    if (!isColourMode(mode)) return maxComponent(source);
    std::string name = st.postBlobsColorizeMapName();
    if (name.empty()) name = defaultColourMap(mode);
    // The banded comic tones lay their map's flat tones over whole areas: its steps are softened
    // so a soft gradient crosses them as ramps (kSoftMapSteps).
    const int softSteps = isBandedMode(mode) ? kSoftMapSteps : 0;
    if (name.empty()) {
        colorize_ = nullptr;
        colorizeColorMapName_.clear();
    } else if (colorizeColorMapName_ != name || colorizeSoftSteps_ != softSteps) {
        // A map missing from the bundle (reported once) gives way to the mode's own map, so the
        // style still shows its kind of colour; with neither, the tones keep the picture's colours.
        colorize_ = lineo_steps::colorCubeFromBundle(name, softSteps);
        if (!colorize_ && modeMapForMissing) {
            const std::string fallback = defaultColourMap(mode);
            if (!fallback.empty() && fallback != name)
                colorize_ = lineo_steps::colorCubeFromBundle(fallback, softSteps);
        }
        colorizeColorMapName_ = name;
        colorizeSoftSteps_ = softSteps;
    }
    return source->imageByCroppingToRect(source->extent());
}

MQLineoTones MQLineoStages::tones(const CIImageRef& toneSource, const MQLineoSettingsV3& st,
                                  const MQLineoFrameControls& controls, double filterScale,
                                  const std::function<CIImageRef(const CIImageRef&)>& steadied) {
    const CGRect e = toneSource->extent();
    const double w = e.size.width, h = e.size.height;
    const double rL = st.lowFreqBlurRadiusLower() * filterScale;
    const double rU = std::min(st.lowFreqBlurRadiusUpper() * filterScale, std::min(w, h));
    const CGRect grown = CGRectMake(e.origin.x - w / 2, e.origin.y - h / 2, 2 * w, 2 * h);
    CIImageRef halved =
        toneSource->imageByApplyingFilter("CIAffineClamp", {{kCIInputTransformKey, CGAffineTransformIdentity}});
    const CIColor background = ciColorOf(st.compositionBackgroundColor());
    // Over an opaque background the frame is opaque already: laying it over
    // the background again would change no pixel.
    if (background.alpha() < 1)
        halved = halved->imageByCompositingOverImage(CIImage::imageWithColor(background)->imageByCroppingToRect(grown));
    halved = halved->imageByCroppingToRect(grown);
    halved = halved->imageByApplyingTransform(CGAffineTransformMakeScale(0.5, 0.5));
    // Past one pixel around the halved frame the margin only repeats that
    // ring, and the blurs repeat their input's edge themselves: blurring the
    // ring alone gives the same pixels inside the frame for a fraction of the
    // work. The results keep the margin's extent, repeating the ring.
    const CGRect margin = halved->extent();
    const CGRect ring =
        CGRectInset(CGRectIntegral(CGRectMake(e.origin.x * 0.5, e.origin.y * 0.5, w * 0.5, h * 0.5)), -1, -1);
    halved = halved->imageByCroppingToRect(ring);
    auto spread = [&](const CIImageRef& image) {
        return image->imageByClampingToExtent()->imageByCroppingToRect(margin);
    };
    const CIImageRef upper = spread(K::blurImage(halved, std::trunc(std::trunc(rU) * 0.5)));
    const CIImageRef lower = spread(K::blurImage(halved, std::trunc(std::trunc(rL) * 0.5)));
    double gain = st.lowFreqUnsharpMaskGain();
    if (controls.usePostEnhancement) gain += controls.shadows;
    const double s = st.lowFreqUnsharpMaskStrength();
    CIImageRef halfValue = K::addWeighted(lower, upper, s, gain - s, st.lowFreqMidValue());
    // A textured area (cobbles, brick) whose tone straddles the threshold would split into
    // cloud-shaped patches: darkened toward the tone of its region (the value both blurs give where
    // they are the region blur), it is drawn as that region's ink, while a light feature standing
    // out of it by more than the band stays light.
    const double regionBand = st.lowFreqRegionBand();
    const double rR = std::min(st.lowFreqRegionBlurRadius() * filterScale, std::min(w, h));
    if (regionBand > 0 && rR > 0) {
        const CIImageRef region = spread(K::blurImage(halved, std::trunc(std::trunc(rR) * 0.5)));
        halfValue = MQLineoKernels::darkenedTowardRegion(halfValue, region, gain, st.lowFreqMidValue(), regionBand);
    }
    if (steadied) halfValue = spread(steadied(halfValue->imageByCroppingToRect(ring)));
    const CIImageRef toneValue = halfValue->imageByApplyingTransform(CGAffineTransformMakeScale(2, 2));
    return {toneValue->imageByCroppingToRect(e), lower->imageByApplyingTransform(CGAffineTransformMakeScale(2, 2))};
}

double MQLineoStages::toneNoiseFloor(const MQLineoSettingsV3& st) {
    // A camera's noise left in the lower tone blur, in picture units, carried by the weights of
    // the two blurs (the upper blur, far larger, carries little of it but the slow spread of a
    // moving subject).
    constexpr double kNoiseAfterLowerBlur = 2.0 / 255;
    const double s = st.lowFreqUnsharpMaskStrength(), gain = st.lowFreqUnsharpMaskGain();
    return kNoiseAfterLowerBlur * (std::fabs(s) + std::fabs(gain - s));
}

CIImageRef MQLineoStages::heldStill(MQLineoStillHolds& holds, const CIImageRef& toneValue, const MQLineoSettingsV3& st,
                                    double filterScale, const void* sequence) {
    // Moved since the frame before: past the noise the held picture lets through, which the tone
    // blurs spread thin. Drifted from what is held: a change so slow that no frame shows it (the
    // light of a scene) is taken up once it is plain.
    constexpr double kMovedInNoiseFloors = 0.25, kDriftedInNoiseFloors = 4;
    // The moved area blurred by the upper tone blur's radius (at half size) is above this within
    // about three radii of it (the normal tail at 2.3 radii, the blur's own reach beyond).
    constexpr double kWithinReach = 0.01;
    const bool continues = follows(holds.madeTones, toneValue, sequence) && follows(holds.tones, toneValue, sequence);
    const CIImageRef before = holds.madeTones.image;
    const CIImageRef made = keep(holds.madeTones, toneValue, sequence, kCIFormatRGBAf);
    if (!continues) return keep(holds.tones, made, sequence, kCIFormatRGBAf);
    const double floor = toneNoiseFloor(st);
    const CIImageRef moving = K::blurImage(MQLineoKernels::movedMask(made, before, kMovedInNoiseFloors * floor),
                                           0.5 * st.lowFreqBlurRadiusUpper() * filterScale);
    return keep(
        holds.tones,
        MQLineoKernels::heldWhereStill(made, holds.tones.image, moving, kWithinReach, kDriftedInNoiseFloors * floor),
        sequence, kCIFormatRGBAf);
}

CIImageRef MQLineoStages::lowLightTones(const CIImageRef& blobs, const MQLineoSettingsV3& style, double lowLight) {
    const double gamma = 1 + lowLight * style.preLowLightGamma();
    if (gamma == 1) return blobs;
    return gammaAdjust(blobs, gamma)
        ->imageByApplyingFilter(
            "CIColorControls",
            {{kCIInputContrastKey, 1 + 0.25 * lowLight}, {kCIInputBrightnessKey, 0.0}, {kCIInputSaturationKey, 1.0}});
}

double MQLineoStages::toneThreshold(const MQLineoSettingsV3& st, double lineBoost) {
    const double threshold = st.weightedResultThreshold(), soft = st.weightedResultSoftThreshold();
    if (!(soft > 0) || !(lineBoost > 1)) return threshold;
    const double strengthened = std::min((lineBoost - 1) / (kMaxLineBoost - 1), 1.0);
    return threshold + (soft - threshold) * strengthened;
}

namespace {
/// The accent step of Spot1, Flat15 and Flat16: the tone layer darkened where the accent value is.
CIImageRef toneModeAccents(const CIImageRef& layer, const CIImageRef& toneSource, const MQLineoSettingsV3& st,
                           double filterScale) {
    if (!st.accentMarks()) return layer;
    const CIImageRef lower = K::blurImage(toneSource, st.accentMarksRadiusLower() * filterScale);
    const CIImageRef upper = K::blurImage(toneSource, st.accentMarksRadiusUpper() * filterScale);
    const CIImageRef accentValue = K::addWeightedValueImage(
        lower, upper, st.accentMarksStrength(), st.accentMarksGain() - st.accentMarksStrength(), st.lowFreqMidValue());
    const CIImageRef darkAreas =
        rng(thr(accentValue, st.blobThresholdModeDelta()), st.blobThresholdModeGamma(), st.blobThresholdModeEpsilon());
    return blend("CIMultiplyBlendMode", darkAreas, layer);
}
}  // namespace

MQLineoToneLayer MQLineoStages::toneLayer(const CIImageRef& toneValue, const CIImageRef& source,
                                          const CIImageRef& toneSource, const MQLineoTones& tones,
                                          const MQLineoSettingsV3& st, const MQLineoFrameControls& controls,
                                          double filterScale, double lineBoost) const {
    const bool enhanced = controls.usePostEnhancement;
    const ToneModes modes{st,
                          toneValue,
                          source,
                          tones.lowerBlur,
                          colorize_,
                          [&](const CIImageRef& layer) { return toneModeAccents(layer, toneSource, st, filterScale); },
                          st.blobThresholdModeAlpha(),
                          st.blobThresholdModeBeta(),
                          st.blobThresholdModeGamma(),
                          st.blobThresholdModeDelta(),
                          toneThreshold(st, lineBoost),
                          enhanced,
                          enhanced ? controls.shadows : 0.0,
                          controls.lowLight};
    return modes.layer(st.blobThresholdMode());
}

CIImageRef MQLineoStages::finishTones(const CIImageRef& layer, const CGRect& frame, const CIImageRef& fadeMask,
                                      const MQLineoSettingsV3& st, double filterScale,
                                      MQLineoTexturePlacement& blobsPlacement) {
    CIImageRef finished = layer;
    const auto removal = st.postBlobsRemoveAlpha() ? alphaRemoval(st.postBlobsRemoveAlphaMode()) : std::nullopt;
    if (removal) {
        finished = finished->imageByApplyingFilter("CISourceInCompositing", {{kCIInputBackgroundImageKey, fadeMask}});
        finished = removal->fade ? K::removeAlphaWithThresholdAndLeaveFadeValue(finished, 0.5, removal->value)
                                 : K::removeAlphaWithThresholdAndLeaveHardValue(finished, 0.25, removal->value);
    }
    return blobTexture(finished, frame, st, filterScale, blobsPlacement);
}

CIImageRef MQLineoStages::blobTexture(const CIImageRef& layer, const CGRect& frame, const MQLineoSettingsV3& st,
                                      double filterScale, MQLineoTexturePlacement& texturePlacement) {
    if (!st.postBlobsAddTexture()) return layer;
    const CIImageRef texture = tiled(postTexture_, postTextureName_, st.postBlobsAddTextureName());
    const CGAffineTransform placement = texturePlacement.advance(
        st.postBlobsAddTextureCycle(), filterScale, std::trunc(frame.size.width), std::trunc(frame.size.height));
    if (!texture) return layer;
    return blend("CIOverlayBlendMode", texture->imageByApplyingTransform(placement), layer)
        ->imageByCroppingToRect(frame);
}

namespace {
/// The style's paper blend; a code of no blend lays the drawing as Multiply does.
MQLineoPaperCompositeMode paperMode(const MQLineoSettingsV3& st) {
    const int32_t mode = st.paperCompositeMode();
    return mode == kMQLineoPaperCompositeModeOverlay || mode == kMQLineoPaperCompositeModeScreen
               ? MQLineoPaperCompositeMode(mode)
               : kMQLineoPaperCompositeModeMultiply;
}
/// The lines as their own light/dark mask, clamped where the tone mode says so.
CIImageRef mergeMask(const CIImageRef& lines, const MQLineoStages::MaskRange& maskRange) {
    return maskRange ? clampGrey(lines, maskRange->first, maskRange->second) : lines;
}
}  // namespace

CIImageRef MQLineoStages::merge(const CIImageRef& lines, const CIImageRef& toneValue, const CIImageRef& layer,
                                const MaskRange& maskRange, const MQLineoSettingsV3& st,
                                const MQLineoMergePasses& passes) {
    const CIImageRef mask = mergeMask(lines, maskRange);
    const CIColor lineColour = ciColorOf(st.colorLinesA());
    if (passes.onePass) {
        // The line colour covers the whole line image: colouring and merging in one pass (and
        // laying the drawing on the paper colour, when asked), the tone layer's own pass too
        // where it is computed from its parts.
        const CIColor paper = ciColorOf(st.colorPaper());
        const MQLineoPaperCompositeMode mode = paperMode(st);
        if (const auto& bands = passes.toneParts.bands)
            return passes.onPaper
                       ? MQLineoKernels::mergeColouredLinesOverOnPaper(lines, *bands, mask, lineColour, paper, mode)
                       : MQLineoKernels::mergeColouredLinesOver(lines, *bands, mask, lineColour);
        if (!passes.onPaper) return MQLineoKernels::mergeColouredLines(lines, layer, mask, lineColour);
        return MQLineoKernels::mergeColouredLinesOnPaper(lines, layer, mask, lineColour, paper, mode);
    }
    const CIImageRef linesGrey = MQLineoKernels::copyImageRtoGB(lines);
    const CIImageRef lineColourImage = CIImage::imageWithColor(lineColour)->imageByCroppingToRect(toneValue->extent());
    const CIImageRef colouredLines =
        blend("CIScreenBlendMode", lineColourImage, linesGrey)->imageByCroppingToRect(linesGrey->extent());
    const CIImageRef merged = MQLineoKernels::mergeMultichannelLines(colouredLines, layer, mask);
    return passes.onPaper ? layOnPaper(merged, st) : merged;
}

CIImageRef MQLineoStages::mergeOnTexturedPaper(const CIImageRef& lines, const CIImageRef& toneValue,
                                               const CIImageRef& layer, const MaskRange& maskRange,
                                               const MQLineoSettingsV3& st, const CIImageRef& texture,
                                               const CGRect& frame, const MQLineoMergePasses& passes) {
    if (!texture) {
        MQLineoMergePasses onPaper = passes;
        onPaper.onPaper = true;
        return merge(lines, toneValue, layer, maskRange, st, onPaper);
    }
    if (passes.onePass && passes.paperInPass) {
        // Over the frame exactly, the crop after the texture leaves every pixel as it is.
        const CIImageRef mask = mergeMask(lines, maskRange);
        const CIColor lineColour = ciColorOf(st.colorLinesA()), paper = ciColorOf(st.colorPaper());
        const MQLineoPaperCompositeMode mode = paperMode(st);
        if (const auto& bands = passes.toneParts.bands)
            return MQLineoKernels::mergeColouredLinesOverOnTexturedPaper(lines, *bands, mask, texture, lineColour,
                                                                         paper, mode);
        return MQLineoKernels::mergeColouredLinesOnTexturedPaper(lines, layer, mask, texture, lineColour, paper, mode);
    }
    MQLineoMergePasses stepwise;
    stepwise.onePass = passes.onePass;
    return layOnPaper(paperOver(merge(lines, toneValue, layer, maskRange, st, stepwise), texture, frame), st);
}

CIImageRef MQLineoStages::placedPaperTexture(const CGRect& frame, const MQLineoSettingsV3& st, double filterScale,
                                             MQLineoTexturePlacement& texturePlacement) {
    if (!st.postPaperAddTexture()) return nullptr;
    const CIImageRef texture = tiled(postPaperTexture_, postPaperTextureName_, st.postPaperAddTextureName());
    const CGAffineTransform placement = texturePlacement.advance(
        st.postPaperAddTextureCycle(), filterScale, std::trunc(frame.size.width), std::trunc(frame.size.height));
    return texture ? texture->imageByApplyingTransform(placement) : nullptr;
}

CIImageRef MQLineoStages::paperOver(const CIImageRef& drawing, const CIImageRef& texture, const CGRect& frame) {
    return blend("CIOverlayBlendMode", texture, drawing)->imageByCroppingToRect(frame);
}

CIImageRef MQLineoStages::paper(const CIImageRef& drawing, const CGRect& frame, const MQLineoSettingsV3& st,
                                double filterScale, MQLineoTexturePlacement& texturePlacement) {
    const CIImageRef texture = placedPaperTexture(frame, st, filterScale, texturePlacement);
    return texture ? paperOver(drawing, texture, frame) : drawing;
}
