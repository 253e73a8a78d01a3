// Generation 028's blob modes: the blob image K turned into the tone layer J by the
// style's blob-threshold mode, then alpha removal and the blob texture.
#include "MQVideoLineoFilter028.h"

#include "app/rendering/MQLineoImageSteps.h"

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/CoreImage/MQCIKernels.h"
#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQLineoTexturePlacement.h"
#include "app/rendering/MQBundleResource.h"
#include "app/rendering/MQLineoKernels.h"

#include <CoreImage/CIFilter.h>

#include <cmath>

using K = app::MQCIKernels;
using namespace lineo_steps;

namespace {

CIImageRef temperature(const CIImageRef& x, double target) {
    return x->imageByApplyingFilter("CITemperatureAndTint", {{"inputNeutral", CIVector({5000.0, 0.0})},
                                                             {"inputTargetNeutral", CIVector({target, 0.0})}});
}
CIImageRef colorControls(const CIImageRef& x, double contrast, double brightness, double saturation) {
    return x->imageByApplyingFilter(
        "CIColorControls",
        {{kCIInputContrastKey, contrast}, {kCIInputBrightnessKey, brightness}, {kCIInputSaturationKey, saturation}});
}
CIImageRef colour(const CIImageRef& P, const CIImageRef& Q) { return blend("CIColorBlendMode", P, Q); }
CIImageRef cropLike(const CIImageRef& x, const CIImageRef& like) { return x->imageByCroppingToRect(like->extent()); }

}  // namespace

CIImageRef MQVideoLineoFilter028::blobResult(const CIImageRef& K_, const CIImageRef& C, const MQLineoSettingsV3& st) {
    const double w = st.weightedResultThreshold(), alpha = st.blobThresholdModeAlpha(),
                 beta = st.blobThresholdModeBeta(), gamma = st.blobThresholdModeGamma(),
                 delta = st.blobThresholdModeDelta(), epsilon = st.blobThresholdModeEpsilon();
    const auto Cz = [this](const CIImageRef& x) { return through(colorize_, x); };
    const auto SL1 = [&](const CIImageRef& x) { return K::thresholdSaturationAndLightness(x, alpha, beta); };
    const auto SL2 = [&](const CIImageRef& x) { return K::thresholdSaturationAndLightness02(x, alpha, beta); };
    const auto SL3 = [&](const CIImageRef& x) { return K::thresholdSaturationAndLightness03(x, alpha, beta); };
    const auto warmLook = [&](const CIImageRef& x, bool mapped) {  // SCREEN(INV(SL3(x)) over x or its map)
        return screen(invert(SL3(x)), mapped ? Cz(x) : x);
    };
    const auto stageB = [&](const CIImageRef& X) {
        const CIImageRef x = temperature(X, 5500);
        return Cz(
            multiplyOnto(K::scaleRange(K::thresholdValueImage(maxComponent(X), 0.35), 0.25, 0.75), warmLook(x, false)));
    };
    const CIImageRef& Kb = K_;
    CIImageRef J;
    switch (st.blobThresholdMode()) {
    case kMQLineoBlobThresholdModeLevels: {
        const CIImageRef d = MQLineoKernels::thresholdImageDkAndTransparent(Kb, w, 0.5);
        const CIImageRef s = K::scaleRange(K::quantizeValueImage(d, delta), (beta - alpha) * 2, alpha);
        const CIImageRef a = blend("CISourceAtopCompositing", s, fill(CIColor(1, 1, 1, 1), s));
        J = screen(fill(ciColorOf(st.colorBlobsA()), a), a);
        break;
    }
    case kMQLineoBlobThresholdModeSmoothLevels: {
        const CIImageRef d = MQLineoKernels::thresholdImageDkAndTransparent(Kb, w, 0.5);
        const CIImageRef s = K::scaleRange(::MQCIKernels::quantizeValueImage(d, delta, 0.5), (beta - alpha) * 2, alpha);
        J = multiplyOnto(s, fill(CIColor(gamma, gamma, gamma, 1), s));
        break;
    }
    case kMQLineoBlobThresholdModeColorRGB: J = K::thresholdMultichannelImage(K::maxChannelColor(Kb), w); break;
    case kMQLineoBlobThresholdModeSpot1: J = spotColor_->RGB2Spot(K::minChannelSpotColor(Kb)); break;
    case kMQLineoBlobThresholdModeSpot2: J = Kb; break;
    case kMQLineoBlobThresholdModeFlat01: {
        const CIImageRef u =
            K::setFlatColorUnderlay01(K::thresholdMultichannelImage(K::multiplyRGB(Kb, 1, 1, 1.1), 0.5, 0.5, 0.5));
        J = colour(Kb, u);
        break;
    }
    case kMQLineoBlobThresholdModeFlat02:
    case kMQLineoBlobThresholdModeFlat03: {
        const CIImageRef t = K::thresholdMultichannelImage(Kb, 0.5);
        const CIImageRef c = colour(lowFreqLowerBlur_, K::setFlatColorUnderlay01(t));
        // Without a colour map the colours stay unmapped.
        J = multiplyOnto(K::setFlatColorUnderlay02(t), Cz(c));
        break;
    }
    case kMQLineoBlobThresholdModeFlat04: J = K::thresholdMultichannelImage(Kb, 0.75, 0.75, 0.75); break;
    case kMQLineoBlobThresholdModeFlat05: {
        const CIImageRef p = K::purifyColors(K::multiplyRGB(Kb, 1, 1, 1.5));
        J = cropLike(colour(p, CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5, 1))), p);
        break;
    }
    case kMQLineoBlobThresholdModeFlat06: {
        const CIImageRef c = colorControls(Kb, 0.5, 0.1, 3.0);
        J = cropLike(screen(invert(SL1(K::multiplyRGB(Kb, 1, 1, delta))), c), c);
        break;
    }
    case kMQLineoBlobThresholdModeFlat07: {
        const CIImageRef s = cropLike(screen(invert(SL1(K::multiplyRGB(Kb, 1, 1, delta))), Kb), Kb);
        const CIImageRef r = K::scaleRange(K::thresholdValueImage(maxComponent(Kb), gamma), 1.0, 0.75);
        J = Cz(cropLike(multiplyOnto(r, s), s));
        break;
    }
    case kMQLineoBlobThresholdModeFlat08: {
        const CIImageRef x = temperature(Kb, 5250);
        const CIImageRef c = colorControls(x, 0.25, 0.1, 10.0);
        J = cropLike(screen(invert(SL1(K::multiplyRGB(x, 1, 1, delta))), c), c);
        break;
    }
    case kMQLineoBlobThresholdModeFlat09: {
        const CIImageRef x = temperature(Kb, 5250);
        J = screen(invert(SL2(x)), colorControls(x, 0.25, 0.0, 10.0));
        break;
    }
    case kMQLineoBlobThresholdModeFlat10: {
        const CIImageRef x = temperature(Kb, 5250);
        J = screen(invert(SL2(x)), Cz(x));
        break;
    }
    case kMQLineoBlobThresholdModeFlat11: J = Cz(Kb); break;
    case kMQLineoBlobThresholdModeFlat12:
        J = multiplyOnto(K::scaleRange(K::thresholdValueImage(maxComponent(Kb), 0.15), 0.85, 0.15),
                         warmLook(temperature(Kb, 5500), true));
        break;
    case kMQLineoBlobThresholdModeFlat13:
        J = stageB(multiplyOnto(K::scaleRange(K::thresholdValueImage(maxComponent(Kb), 0.15), 0.25, 0.75),
                                warmLook(temperature(Kb, 5500), true)));
        break;
    case kMQLineoBlobThresholdModeFlat14: J = stageB(Kb); break;
    case kMQLineoBlobThresholdModeFlat15: {
        const CIImageRef s = warmLook(temperature(Kb, 5500), true);
        if (!st.accentMarks()) {
            J = s;
            break;
        }
        // The blob source (the frame itself in this mode) blurred at the accent radii as they stand, 0 included.
        const CIImageRef lower = K::blurImage(C, st.accentMarksRadiusLower() * filterScale_);
        const CIImageRef upper = K::blurImage(C, st.accentMarksRadiusUpper() * filterScale_);
        const CIImageRef v =
            K::addWeightedValueImage(lower, upper, st.accentMarksStrength(),
                                     st.accentMarksGain() - st.accentMarksStrength(), st.lowFreqMidValue());
        J = multiplyOnto(K::scaleRange(K::thresholdValueImage(v, delta), gamma, epsilon), s);
        break;
    }
    default: J = K::thresholdValueImage(Kb, w); break;
    }

    if (st.postBlobsRemoveAlpha()) {
        if (fadeMaskScaled_) J = blend("CISourceInCompositing", J, fadeMaskScaled_);
        J = K::removeAlphaWithThresholdAndLeaveFadeValue(J, 0.5, 1.0);
    }
    if (st.postBlobsAddTexture()) {
        const CGRect CE = C->extent();
        const CGAffineTransform placement = blobsPlacement().advance(
            st.postBlobsAddTextureCycle(), 1.0, std::trunc(CE.size.width), std::trunc(CE.size.height));
        if (const CIImageRef texture = MQBundleImageNamed(st.postBlobsAddTextureName()))
            J = overlay(tiled(texture)->imageByApplyingTransform(placement), J)->imageByCroppingToRect(CE);
    }
    return J;
}
