// Generation 028's blob modes: the tone value turned into the blob layer by the
// style's blob-threshold mode, then alpha removal and the blob texture.
#include "MQVideoLineoFilter028.h"

#include "app/rendering/MQLineoImageSteps.h"

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/CoreImage/MQCIKernels.h"
#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQLineoKernels.h"

#include <CoreImage/CIFilter.h>

using K = app::MQCIKernels;
using namespace lineo_steps;

namespace {

// The source neutral is fixed at 5000, so only the distance of the target from 5000 shifts the
// colours; a target of 5000 would leave them alone.
CIImageRef temperature(const CIImageRef& image, double target) {
    return image->imageByApplyingFilter("CITemperatureAndTint", {{"inputNeutral", CIVector({5000.0, 0.0})},
                                                                 {"inputTargetNeutral", CIVector({target, 0.0})}});
}
CIImageRef colorControls(const CIImageRef& image, double contrast, double brightness, double saturation) {
    return image->imageByApplyingFilter(
        "CIColorControls",
        {{kCIInputContrastKey, contrast}, {kCIInputBrightnessKey, brightness}, {kCIInputSaturationKey, saturation}});
}
// Hue and saturation come from the image, luminance from the backdrop.
CIImageRef colour(const CIImageRef& image, const CIImageRef& backdrop) {
    return blend("CIColorBlendMode", image, backdrop);
}
CIImageRef cropLike(const CIImageRef& image, const CIImageRef& like) {
    return image->imageByCroppingToRect(like->extent());
}

}  // namespace

CIImageRef MQVideoLineoFilter028::processPipelineLineoRender_ColorizeBlobs(
    const CIImageRef& toneValue, const CIImageRef& picture, const MQLineoTones& tones, const CIImageRef& fadeMask,
    const MQLineoSettingsV3& style, double filterScale) {
    // These values mean different things in different modes: alpha and beta set the output range
    // in the level modes but are limits for the saturation and lightness thresholds in the Flat
    // modes.
    const double threshold = style.weightedResultThreshold(), alpha = style.blobThresholdModeAlpha(),
                 beta = style.blobThresholdModeBeta(), gamma = style.blobThresholdModeGamma(),
                 delta = style.blobThresholdModeDelta(), epsilon = style.blobThresholdModeEpsilon();
    // Uses the map as updateColorMap left it, so that must have run for this style first.
    const auto mapped = [this](const CIImageRef& image) { return through(colorize_, image); };
    const auto saturationLightness1 = [&](const CIImageRef& image) {
        return K::thresholdSaturationAndLightness(image, alpha, beta);
    };
    const auto saturationLightness2 = [&](const CIImageRef& image) {
        return K::thresholdSaturationAndLightness02(image, alpha, beta);
    };
    const auto saturationLightness3 = [&](const CIImageRef& image) {
        return K::thresholdSaturationAndLightness03(image, alpha, beta);
    };
    // The inverted third saturation-and-lightness threshold screened over the image or its map.
    const auto warmLook = [&](const CIImageRef& image, bool map) {
        // Screening gives 1 - (1 - a)(1 - b). With a as the inverted threshold, a pixel of 0.4
        // stays 0.4 where the threshold is 1 and turns white where it is 0.
        return screen(invert(saturationLightness3(image)), map ? mapped(image) : image);
    };
    const auto lightenedWarmLook = [&](const CIImageRef& image) {
        const CIImageRef warmed = temperature(image, 5500);
        // The brightness mask is taken from the image before warming, so the temperature shift
        // does not move its 0.35 limit. The map is applied last, to the product.
        return mapped(multiplyOnto(K::scaleRange(K::thresholdValueImage(maxComponent(image), 0.35), 0.25, 0.75),
                                   warmLook(warmed, false)));
    };
    CIImageRef layer;
    switch (style.blobThresholdMode()) {
    case kMQLineoBlobThresholdModeLevels: {
        const CIImageRef dark = MQLineoKernels::thresholdImageDkAndTransparent(toneValue, threshold, 0.5);
        // The doubled span and alpha set the output range: alpha 0.2 and beta 0.8 pass 1.2 and
        // 0.2.
        const CIImageRef levels = K::scaleRange(K::quantizeValueImage(dark, delta), (beta - alpha) * 2, alpha);
        // Puts white behind the transparent parts. The screen that follows leaves white as it is
        // and turns black into the blob colour.
        const CIImageRef onWhite = blend("CISourceAtopCompositing", levels, fill(CIColor(1, 1, 1, 1), levels));
        layer = screen(fill(ciColorOf(style.colorBlobsA()), onWhite), onWhite);
        break;
    }
    case kMQLineoBlobThresholdModeSmoothLevels: {
        const CIImageRef dark = MQLineoKernels::thresholdImageDkAndTransparent(toneValue, threshold, 0.5);
        // The leading :: picks the global MQCIKernels, a different class from the app one behind
        // K.
        const CIImageRef levels =
            K::scaleRange(::MQCIKernels::quantizeValueImage(dark, delta, 0.5), (beta - alpha) * 2, alpha);
        // Gamma is a grey multiplier here: 1 changes nothing and smaller values darken every
        // level.
        layer = multiplyOnto(levels, fill(CIColor(gamma, gamma, gamma, 1), levels));
        break;
    }
    case kMQLineoBlobThresholdModeColorRGB:
        layer = K::thresholdMultichannelImage(K::maxChannelColor(toneValue), threshold);
        break;
    case kMQLineoBlobThresholdModeSpot1: layer = spotColor_->RGB2Spot(K::minChannelSpotColor(toneValue)); break;
    case kMQLineoBlobThresholdModeSpot2: layer = toneValue; break;
    case kMQLineoBlobThresholdModeFlat01: {
        // Blue is raised before the threshold, so a blue of 0.46 becomes 0.506 and passes 0.5.
        // Only the underlay sees this; the colours come from the unchanged tone value.
        const CIImageRef underlay = K::setFlatColorUnderlay01(
            K::thresholdMultichannelImage(K::multiplyRGB(toneValue, 1, 1, 1.1), 0.5, 0.5, 0.5));
        layer = colour(toneValue, underlay);
        break;
    }
    case kMQLineoBlobThresholdModeFlat02:
    case kMQLineoBlobThresholdModeFlat03: {
        const CIImageRef thresholded = K::thresholdMultichannelImage(toneValue, 0.5);
        // Hue comes from the lower blur and luminance from the first underlay. The second underlay
        // is multiplied on after mapping, so the map does not alter it.
        const CIImageRef coloured = colour(tones.lowerBlur, K::setFlatColorUnderlay01(thresholded));
        // Without a colour map the colours stay unmapped.
        layer = multiplyOnto(K::setFlatColorUnderlay02(thresholded), mapped(coloured));
        break;
    }
    case kMQLineoBlobThresholdModeFlat04: layer = K::thresholdMultichannelImage(toneValue, 0.75, 0.75, 0.75); break;
    case kMQLineoBlobThresholdModeFlat05: {
        const CIImageRef purified = K::purifyColors(K::multiplyRGB(toneValue, 1, 1, 1.5));
        // Blending over mid grey evens out the luminance and leaves hue and saturation. The grey
        // has no bounds, hence the crop.
        layer = cropLike(colour(purified, CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5, 1))), purified);
        break;
    }
    case kMQLineoBlobThresholdModeFlat06: {
        const CIImageRef controlled = colorControls(toneValue, 0.5, 0.1, 3.0);
        // The mask is computed from the tone value with blue scaled by delta, not from the
        // adjusted colours it is screened over.
        layer = cropLike(screen(invert(saturationLightness1(K::multiplyRGB(toneValue, 1, 1, delta))), controlled),
                         controlled);
        break;
    }
    case kMQLineoBlobThresholdModeFlat07: {
        const CIImageRef screened = cropLike(
            screen(invert(saturationLightness1(K::multiplyRGB(toneValue, 1, 1, delta))), toneValue), toneValue);
        // The darkening mask reads the largest component against gamma, independently of the
        // saturation mask. The map comes after both.
        const CIImageRef range = K::scaleRange(K::thresholdValueImage(maxComponent(toneValue), gamma), 1.0, 0.75);
        layer = mapped(cropLike(multiplyOnto(range, screened), screened));
        break;
    }
    case kMQLineoBlobThresholdModeFlat08: {
        const CIImageRef warmed = temperature(toneValue, 5250);
        const CIImageRef controlled = colorControls(warmed, 0.25, 0.1, 10.0);
        // Like Flat06, but mask and colours both start from the warmed tones.
        layer =
            cropLike(screen(invert(saturationLightness1(K::multiplyRGB(warmed, 1, 1, delta))), controlled), controlled);
        break;
    }
    case kMQLineoBlobThresholdModeFlat09: {
        const CIImageRef warmed = temperature(toneValue, 5250);
        layer = screen(invert(saturationLightness2(warmed)), colorControls(warmed, 0.25, 0.0, 10.0));
        break;
    }
    case kMQLineoBlobThresholdModeFlat10: {
        const CIImageRef warmed = temperature(toneValue, 5250);
        // Same mask as Flat09, with the colour map in place of the fixed colour controls.
        layer = screen(invert(saturationLightness2(warmed)), mapped(warmed));
        break;
    }
    case kMQLineoBlobThresholdModeFlat11: layer = mapped(toneValue); break;
    case kMQLineoBlobThresholdModeFlat12:
        layer = multiplyOnto(K::scaleRange(K::thresholdValueImage(maxComponent(toneValue), 0.15), 0.85, 0.15),
                             warmLook(temperature(toneValue, 5500), true));
        break;
    case kMQLineoBlobThresholdModeFlat13:
        // The inner image is already warmed and mapped, and lightenedWarmLook warms and maps it
        // once more, so both act twice in this mode.
        layer = lightenedWarmLook(
            multiplyOnto(K::scaleRange(K::thresholdValueImage(maxComponent(toneValue), 0.15), 0.25, 0.75),
                         warmLook(temperature(toneValue, 5500), true)));
        break;
    case kMQLineoBlobThresholdModeFlat14: layer = lightenedWarmLook(toneValue); break;
    case kMQLineoBlobThresholdModeFlat15: {
        const CIImageRef warm = warmLook(temperature(toneValue, 5500), true);
        // This leaves only the switch; alpha removal and the texture below still apply.
        if (!style.accentMarks()) {
            layer = warm;
            break;
        }
        // The picture (the blob source in this mode) blurred at the accent radii as they stand, 0 included.
        const CIImageRef lower = K::blurImage(picture, style.accentMarksRadiusLower() * filterScale);
        const CIImageRef upper = K::blurImage(picture, style.accentMarksRadiusUpper() * filterScale);
        // The weights sum to the accent gain, as in the tone step, and share its middle value.
        // Delta is then the threshold, while gamma and epsilon set the range of the marks
        // multiplied onto the warm look.
        const CIImageRef accentValue =
            K::addWeightedValueImage(lower, upper, style.accentMarksStrength(),
                                     style.accentMarksGain() - style.accentMarksStrength(), style.lowFreqMidValue());
        layer = multiplyOnto(K::scaleRange(K::thresholdValueImage(accentValue, delta), gamma, epsilon), warm);
        break;
    }
    // Modes without a case of their own, Spot3 among them, are drawn in two tones at the style's
    // threshold.
    default: layer = K::thresholdValueImage(toneValue, threshold); break;
    }

    if (style.postBlobsRemoveAlpha()) {
        // The cut must come before the removal: source-in multiplies by the mask's alpha, so done
        // afterwards it would bring transparency back.
        if (fadeMask) layer = blend("CISourceInCompositing", layer, fadeMask);
        layer = K::removeAlphaWithThresholdAndLeaveFadeValue(layer, 0.5, 1.0);
    }
    // The texture goes on last, so the alpha removal does not touch it.
    if (style.postBlobsAddTexture())
        layer = placedTextureOver(layer, picture->extent(), style.postBlobsAddTextureName(),
                                  style.postBlobsAddTextureCycle(), *blobsPlacement_);
    return layer;
}
