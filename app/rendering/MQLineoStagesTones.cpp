// The tone half of the render: the blob source and colour map, the difference
// of two large blurs at half size, the style's blob-threshold (tone) mode, and
// the merge of lines and tones with the paper texture.
//
// The tone modes are written in the short names of their formulas:
//   S      the prepared source picture        B   the blob source: S, or its largest channel
//   X      the tone image after low light     LF  the lower tone blur, at full size
//   Y      the tone layer a mode makes        Cz(v)  v through the style's colour map (v without one)
//   thr(v, t)     1 where red > t, else 0     rng(v, a, b)  v × a + b on the colour channels
//   alpha … delta (α β γ δ)  the style's blobThresholdModeAlpha … Delta;  T  its weightedResultThreshold
//   "P over Q in M"  P blended onto the backdrop Q in the blend mode M
#include "MQLineoStages.h"

#include "MQBundleResource.h"
#include "MQCIKernels.h"
#include "MQLineoKernels.h"
#include "MQLineoTexturePlacement.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/OpenCV/MarlquinOpenCV.h"

#include <CoreImage/CIFilter.h>
#include <UIKit/UIImage.h>

#include <cmath>
#include <functional>
#include <optional>
#include <utility>

namespace {
using K = app::MQCIKernels;

// ---- colour modes and their default colour maps ------------------------------------------

/// Colour modes draw from the picture's colours (their blob source is S itself), the others
/// from its largest channel. Comics20 is not a colour mode.
bool isColourMode(int32_t mode) {
    return mode == kMQLineoBlobThresholdModeColorRGB ||
           (mode >= kMQLineoBlobThresholdModeSpot1 && mode <= kMQLineoBlobThresholdModeComics19);
}

/// The colour map a colour mode uses when the style names none ("" for no map).
std::string defaultColourMap(int32_t mode) {
    switch (mode) {
    case kMQLineoBlobThresholdModeColorRGB: return "Textures/RGB-Map-S0.5.png";
    case kMQLineoBlobThresholdModeFlat01:
    case kMQLineoBlobThresholdModeFlat03: return "Textures/Color-+-Gray-v09.png";
    case kMQLineoBlobThresholdModeFlat02: return "Textures/Color-+-Neutrals-v09.png";
    case kMQLineoBlobThresholdModeFlat10: return "Textures/kMQLineoBlobThresholdModeFlat10-v02.png";
    case kMQLineoBlobThresholdModeFlat11: return "Textures/kMQLineoBlobThresholdModeFlat10-v05.png";
    default: return "";
    }
}

// The colour cube of a bundled colour map (n wide, n² tall); nullptr when it is missing or unreadable.
std::shared_ptr<CIFilter> colourCube(const std::string& name) {
    const std::string path = MQBundleResourcePathReportingMissing(name);
    auto ui = path.empty() ? nullptr : UIImage::imageWithContentsOfFile(path);
    if (!ui) return nullptr;
    IplImage* grid = MarlquinOpenCV::CreateRGBIplImageFromMQImage(ui);
    if (!grid) return nullptr;
    auto cube = MarlquinOpenCV::createColorCubeFilter(grid);
    cvReleaseImage(&grid);
    return cube;
}

// ---- image steps the modes share ---------------------------------------------------------

CIColor ciColor(const UIColorRef& color) {
    CGFloat r = 0, g = 0, b = 0, a = 1;
    if (color) color->getRed(&r, &g, &b, &a);
    return CIColor(r, g, b, a);
}
/// A constant colour over the extent of `like`.
CIImageRef constant(const CIColor& c, const CIImageRef& like) {
    return CIImage::imageWithColor(c)->imageByCroppingToRect(like->extent());
}
/// P over Q in a blend mode.
CIImageRef blend(const char* mode, const CIImageRef& P, const CIImageRef& Q) {
    return P->imageByApplyingFilter(mode, {{kCIInputBackgroundImageKey, Q}});
}
CIImageRef atop(const CIImageRef& P, const CIImageRef& Q) {
    return P->imageByApplyingFilter("CISourceAtopCompositing", {{kCIInputBackgroundImageKey, Q}});
}
CIImageRef thr(const CIImageRef& v, double t) { return K::thresholdValueImage(v, t); }
CIImageRef rng(const CIImageRef& v, double a, double b) { return K::scaleRange(v, a, b); }
/// A power of 1 leaves every value as it is (v¹ = v): no pass, and no pow per channel.
CIImageRef gammaAdjust(const CIImageRef& v, double p) {
    if (p == 1) return v;
    return v->imageByApplyingFilter("CIGammaAdjust", {{"inputPower", p}});
}
CIImageRef posterize(const CIImageRef& v, double levels) {
    return v->imageByApplyingFilter("CIColorPosterize", {{"inputLevels", levels}});
}
CIImageRef invert(const CIImageRef& v) { return v->imageByApplyingFilter("CIColorInvert"); }
CIImageRef maxComponent(const CIImageRef& v) { return v->imageByApplyingFilter("CIMaximumComponent"); }
/// White balance moved from 5000 K to `target` K.
CIImageRef warmed(const CIImageRef& v, double target) {
    return v->imageByApplyingFilter("CITemperatureAndTint", {{"inputNeutral", CIVector({5000.0, 0.0})},
                                                             {"inputTargetNeutral", CIVector({target, 0.0})}});
}
/// Colour channels clamped to [lo, hi], alpha to [0, 1].
CIImageRef clampGrey(const CIImageRef& m, double lo, double hi) {
    return m->imageByApplyingFilter("CIColorClamp", {{"inputMinComponents", CIVector({lo, lo, lo, 0.0})},
                                                     {"inputMaxComponents", CIVector({hi, hi, hi, 1.0})}});
}
CIImageRef alphaScaled(const CIImageRef& v, double a) {
    return v->imageByApplyingFilter("CIColorMatrix", {{"inputAVector", CIVector({0.0, 0.0, 0.0, a})}});
}

// ---- the tone modes ----------------------------------------------------------------------

using ToneLayer = MQLineoToneLayer;

/// One frame's inputs to the tone modes, and one function per mode named after it.
struct ToneModes {
    const MQLineoSettingsV3& style;
    CIImageRef X, S, LF;
    const std::shared_ptr<CIFilter>& colorize;
    std::function<CIImageRef(const CIImageRef&)> accentStep;  // the accent step of Spot1, Flat15, Flat16
    double alpha, beta, gamma, delta, T;                      // the style's knobs (α β γ δ) and threshold
    bool enhanced;                                            // post-enhancement on
    double shadows;                                           // its shadows factor (0 when off)
    double lowLight;                                          // the low-light blend

    CIImageRef Cz(const CIImageRef& v) const {
        if (!colorize || !v) return v;
        colorize->setValue(v, kCIInputImageKey);
        CIImageRef out = colorize->outputImage();
        return out ? out : v;
    }
    /// X darkened to transparent above T, in delta levels, ranged to alpha…2beta − alpha.
    CIImageRef levelsOf(bool smooth) const {
        CIImageRef P = MQLineoKernels::thresholdImageDkAndTransparent(X, T, 0.5);
        P = smooth ? K::quantizeValueImageWithOverlap(P, delta) : K::quantizeValueImage(P, delta);
        return rng(P, 2 * (beta - alpha), alpha);
    }
    /// The spot colour screened over P laid on `ground`.
    CIImageRef spotOver(const CIImageRef& P, const CIColor& ground) const {
        return blend("CIScreenBlendMode", constant(ciColor(style.colorBlobsA()), X), atop(P, constant(ground, X)));
    }

    /// spotOver(levelsOf(false), ground) in one kernel.
    CIImageRef levels() const {
        return MQLineoKernels::levelsOverGround(X, T, delta, 2 * (beta - alpha), alpha,
                                                ciColor(style.colorBlobsGround()), ciColor(style.colorBlobsA()));
    }
    CIImageRef smoothLevels() const {
        return blend("CIMultiplyBlendMode", levelsOf(true), constant(CIColor(gamma, gamma, gamma, 1), X));
    }
    CIImageRef colorRGB() const { return Cz(S); }
    CIImageRef spot1() const { return accentStep(spotOver(levelsOf(false), CIColor(1, 1, 1, 1))); }
    CIImageRef flat02() const {
        const CIImageRef M = K::thresholdMultichannelImage(X, 0.5);
        const CIImageRef U1 = K::setFlatColorUnderlay01(M), U2 = K::setFlatColorUnderlay02(M);
        // Without a colour map the colour layer is used as it is.
        return blend("CIMultiplyBlendMode", U2, Cz(blend("CIColorBlendMode", LF, U1)));
    }
    CIImageRef flat07() const {
        const CIImageRef P = invert(K::thresholdSaturationAndLightness(K::multiplyRGB(X, 1, 1, delta), alpha, beta));
        const CIImageRef Q = blend("CIScreenBlendMode", P, X)->imageByCroppingToRect(X->extent());
        const CIImageRef Km = rng(thr(maxComponent(X), gamma), 1, 0.75);
        return Cz(blend("CIMultiplyBlendMode", Km, Q)->imageByCroppingToRect(Q->extent()));
    }
    CIImageRef flat10() const {
        const CIImageRef W = warmed(X, 5250);
        return blend("CIScreenBlendMode", invert(K::thresholdSaturationAndLightness02(W, alpha, beta)), Cz(W));
    }
    CIImageRef flat11() const { return Cz(X); }
    CIImageRef flat14() const {
        const CIImageRef W = warmed(X, 5500);
        const CIImageRef Q =
            blend("CIScreenBlendMode", invert(K::thresholdSaturationAndLightness03(W, alpha, beta)), W);
        const CIImageRef Km = rng(thr(maxComponent(X), 0.35), 0.25, 0.75);
        return Cz(blend("CIMultiplyBlendMode", Km, Q));
    }
    CIImageRef flat15() const {
        const CIImageRef W = warmed(X, 5500);
        const CIImageRef H = invert(K::thresholdSaturationAndLightness03(W, alpha, beta));
        return accentStep(blend("CIScreenBlendMode", H, Cz(W)));
    }
    CIImageRef flat16() const {
        const CIImageRef W = warmed(X, 5500);
        const CIImageRef H = K::thresholdSaturationAndLightness04(W, alpha, beta);
        return accentStep(blend("CIScreenBlendMode", H, Cz(W)));
    }
    /// Flat17 and Flat18.
    CIImageRef flat17() const {
        const CIImageRef P = Cz(posterize(X, 4));
        const CIImageRef Q = blend("CIScreenBlendMode", alphaScaled(K::meanValue(P), 0.75), S);
        return alphaScaled(P, 0.5)->imageByCompositingOverImage(Q);
    }
    CIImageRef illustration01() const { return Cz(blend("CIMultiplyBlendMode", S, thr(X, 0.5))); }
    CIImageRef illustration02() const { return Cz(blend("CIMultiplyBlendMode", S, rng(thr(X, 0.5), 0.5, 0.5))); }
    CIImageRef illustration03() const {
        return blend("CIOverlayBlendMode", rng(thr(X, 0.5), 0.25, 0.375), colorize ? Cz(S) : X);
    }
    CIImageRef illustration04() const {
        const CIImageRef Q = rng(K::meanValue(K::thresholdMultichannelImageToAlpha(X, 0.5)), 0.5, 0.5);
        const CIImageRef P = posterize(blend("CIColorBlendMode", X, Q), 5);
        const CIImageRef H = atop(blend("CIHueBlendMode", X, P), Q);
        return Cz(H->imageByCompositingOverImage(S));
    }
    CIImageRef illustration05() const { return blend("CILinearBurnBlendMode", rng(thr(X, 0.5), 0.15, 0.85), Cz(S)); }
    /// LF coloured over P (its colour with P's luminance).
    CIImageRef colourOver(const CIImageRef& P) const { return Cz(blend("CIColorBlendMode", LF, P)); }
    /// LF coloured over R posterised in `levels` steps: where R is LF itself, in one pass that
    /// reads LF once.
    CIImageRef colourOverPosterized(const CIImageRef& R, double levels) const {
        return R == LF ? Cz(MQLineoKernels::colourOverPosterized(LF, levels)) : colourOver(posterize(R, levels));
    }
    /// The coloured layer U burnt by the light/dark of LF.
    CIImageRef burnt(const CIImageRef& U) const {
        return blend("CIColorBurnBlendMode", rng(thr(LF, 0.25), 0.1, 0.9), U);
    }
    ToneLayer illustration06() const {
        const CIImageRef R = enhanced ? gammaAdjust(LF, 1 - 0.75 * shadows) : LF;
        return {burnt(colourOverPosterized(R, alpha)), 0.25, 0.75};
    }
    CIImageRef illustration07() const {
        return Cz(blend("CIColorBlendMode", LF, K::minChannelColor(posterize(LF, 3))));
    }
    ToneLayer illustration08() const {
        return {burnt(colourOver(K::thresholdMultichannelImage(LF, 0.2, 0.9, 0.2, 0.9, 0.2, 0.9))), 0.25, 0.75};
    }
    CIImageRef illustration09() const { return colourOverPosterized(LF, 3); }
    ToneLayer illustration10() const {
        const CIImageRef G = gammaAdjust(LF, enhanced ? 0.75 - 0.75 * shadows : 0.75);
        const CIImageRef M = blend("CIMultiplyBlendMode", S, rng(posterize(G, 3), beta, alpha));
        return {Cz(blend("CIColorBlendMode", LF, M)), gamma, delta};
    }
    ToneLayer illustration11() const {
        CIImageRef Z = LF;
        if (enhanced) Z = gammaAdjust(Z, 1 - 0.75 * shadows);
        if (beta > 0) Z = gammaAdjust(Z, beta);
        // A power of 1 leaves the posterised tones as they are.
        if (gamma <= 0 || gamma == 1) return {colourOverPosterized(Z, alpha), 0.25, 0.65};
        return {colourOver(gammaAdjust(posterize(Z, alpha), gamma)), 0.25, 0.65};
    }
    /// The colour map's picture with X's three levels merged in (banded tones).
    ToneLayer bands(double lower, double upper) const {
        const CIImageRef C = Cz(S);
        return {MQLineoKernels::mergeMultichannelLines(K::thresholdValueImage(X, lower, upper), C),
                MQLineoToneParts{MQLineoBandedTones{X, C, lower, upper}}};
    }
    ToneLayer comics01() const { return bands(alpha, beta); }
    CIImageRef comics02() const { return MQLineoKernels::mergeMultichannelLines(thr(X, T), Cz(S)); }
    ToneLayer comics03() const { return bands(alpha + 0.5 + delta * lowLight, beta); }
    /// Every mode without a formula of its own, BW among them.
    CIImageRef threshold() const { return thr(X, T); }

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

CIImageRef MQLineoStages::toneSource(const CIImageRef& S, const MQLineoSettingsV3& st, bool modeMapForMissing) {
    const int32_t mode = st.blobThresholdMode();
    if (!isColourMode(mode)) return maxComponent(S);
    std::string name = st.postBlobsColorizeMapName();
    if (name.empty()) name = defaultColourMap(mode);
    if (name.empty()) {
        colorize_ = nullptr;
        colorizeColorMapName_.clear();
    } else if (colorizeColorMapName_ != name) {
        // A map missing from the bundle (reported once) gives way to the mode's own map, so the
        // style still shows its kind of colour; with neither, the tones keep the picture's colours.
        colorize_ = colourCube(name);
        if (!colorize_ && modeMapForMissing) {
            const std::string fallback = defaultColourMap(mode);
            if (!fallback.empty() && fallback != name) colorize_ = colourCube(fallback);
        }
        colorizeColorMapName_ = name;
    }
    return S->imageByCroppingToRect(S->extent());
}

MQLineoTones MQLineoStages::tones(const CIImageRef& B, const MQLineoSettingsV3& st,
                                  const MQLineoFrameControls& controls, double filterScale) {
    const CGRect e = B->extent();
    const double w = e.size.width, h = e.size.height;
    const double rL = st.lowFreqBlurRadiusLower() * filterScale;
    const double rU = std::min(st.lowFreqBlurRadiusUpper() * filterScale, std::min(w, h));
    const CGRect grown = CGRectMake(e.origin.x - w / 2, e.origin.y - h / 2, 2 * w, 2 * h);
    CIImageRef A = B->imageByApplyingFilter("CIAffineClamp", {{kCIInputTransformKey, CGAffineTransformIdentity}});
    const CIColor background = ciColor(st.compositionBackgroundColor());
    // Over an opaque background the frame is opaque already: laying it over
    // the background again would change no pixel.
    if (background.alpha() < 1)
        A = A->imageByCompositingOverImage(CIImage::imageWithColor(background)->imageByCroppingToRect(grown));
    A = A->imageByCroppingToRect(grown);
    A = A->imageByApplyingTransform(CGAffineTransformMakeScale(0.5, 0.5));
    // Past one pixel around the halved frame the margin only repeats that
    // ring, and the blurs repeat their input's edge themselves: blurring the
    // ring alone gives the same pixels inside the frame for a fraction of the
    // work. The results keep the margin's extent, repeating the ring.
    const CGRect margin = A->extent();
    const CGRect ring =
        CGRectInset(CGRectIntegral(CGRectMake(e.origin.x * 0.5, e.origin.y * 0.5, w * 0.5, h * 0.5)), -1, -1);
    A = A->imageByCroppingToRect(ring);
    auto spread = [&](const CIImageRef& image) {
        return image->imageByClampingToExtent()->imageByCroppingToRect(margin);
    };
    const CIImageRef upper = spread(K::blurImage(A, std::trunc(std::trunc(rU) * 0.5)));
    const CIImageRef lower = spread(K::blurImage(A, std::trunc(std::trunc(rL) * 0.5)));
    double gain = st.lowFreqUnsharpMaskGain();
    if (controls.usePostEnhancement) gain += controls.shadows;
    const double s = st.lowFreqUnsharpMaskStrength();
    const CIImageRef Y = K::addWeighted(lower, upper, s, gain - s, st.lowFreqMidValue())
                             ->imageByApplyingTransform(CGAffineTransformMakeScale(2, 2));
    return {Y->imageByCroppingToRect(e), lower->imageByApplyingTransform(CGAffineTransformMakeScale(2, 2))};
}

CIImageRef MQLineoStages::lowLightTones(const CIImageRef& blobs, const MQLineoSettingsV3& style, double lowLight) {
    const double l = lowLight;
    const double g = 1 + l * style.preLowLightGamma();
    if (g == 1) return blobs;
    return gammaAdjust(blobs, g)->imageByApplyingFilter(
        "CIColorControls",
        {{kCIInputContrastKey, 1 + 0.25 * l}, {kCIInputBrightnessKey, 0.0}, {kCIInputSaturationKey, 1.0}});
}

namespace {
/// The accent step of Spot1, Flat15 and Flat16: the tone layer darkened where the accent value is.
CIImageRef toneModeAccents(const CIImageRef& F, const CIImageRef& B, const MQLineoSettingsV3& st, double filterScale) {
    if (!st.accentMarks()) return F;
    const CIImageRef lower = K::blurImage(B, st.accentMarksRadiusLower() * filterScale);
    const CIImageRef upper = K::blurImage(B, st.accentMarksRadiusUpper() * filterScale);
    const CIImageRef A = K::addWeightedValueImage(
        lower, upper, st.accentMarksStrength(), st.accentMarksGain() - st.accentMarksStrength(), st.lowFreqMidValue());
    const CIImageRef Km =
        rng(thr(A, st.blobThresholdModeDelta()), st.blobThresholdModeGamma(), st.blobThresholdModeEpsilon());
    return blend("CIMultiplyBlendMode", Km, F);
}
}  // namespace

MQLineoToneLayer MQLineoStages::toneLayer(const CIImageRef& X, const CIImageRef& S, const CIImageRef& B,
                                          const MQLineoTones& tones, const MQLineoSettingsV3& st,
                                          const MQLineoFrameControls& controls, double filterScale) const {
    const bool enhanced = controls.usePostEnhancement;
    const ToneModes modes{st,
                          X,
                          S,
                          tones.lowerBlur,
                          colorize_,
                          [&](const CIImageRef& F) { return toneModeAccents(F, B, st, filterScale); },
                          st.blobThresholdModeAlpha(),
                          st.blobThresholdModeBeta(),
                          st.blobThresholdModeGamma(),
                          st.blobThresholdModeDelta(),
                          st.weightedResultThreshold(),
                          enhanced,
                          enhanced ? controls.shadows : 0.0,
                          controls.lowLight};
    return modes.layer(st.blobThresholdMode());
}

CIImageRef MQLineoStages::finishTones(const CIImageRef& input, const CGRect& SE, const CIImageRef& fadeMask,
                                      const MQLineoSettingsV3& st, double filterScale,
                                      MQLineoTexturePlacement& blobsPlacement) {
    CIImageRef Y = input;
    const auto removal = st.postBlobsRemoveAlpha() ? alphaRemoval(st.postBlobsRemoveAlphaMode()) : std::nullopt;
    if (removal) {
        Y = Y->imageByApplyingFilter("CISourceInCompositing", {{kCIInputBackgroundImageKey, fadeMask}});
        Y = removal->fade ? K::removeAlphaWithThresholdAndLeaveFadeValue(Y, 0.5, removal->value)
                          : K::removeAlphaWithThresholdAndLeaveHardValue(Y, 0.25, removal->value);
    }
    return blobTexture(Y, SE, st, filterScale, blobsPlacement);
}

CIImageRef MQLineoStages::blobTexture(const CIImageRef& Y, const CGRect& SE, const MQLineoSettingsV3& st,
                                      double filterScale, MQLineoTexturePlacement& texturePlacement) {
    if (!st.postBlobsAddTexture()) return Y;
    const CIImageRef texture = tiled(postTexture_, postTextureName_, st.postBlobsAddTextureName());
    const CGAffineTransform placement = texturePlacement.advance(st.postBlobsAddTextureCycle(), filterScale,
                                                                 std::trunc(SE.size.width), std::trunc(SE.size.height));
    if (!texture) return Y;
    return blend("CIOverlayBlendMode", texture->imageByApplyingTransform(placement), Y)->imageByCroppingToRect(SE);
}

namespace {
/// The paper composite mode as the fused kernels number it: 0 multiply, 1 screen, 2 overlay.
int paperModeNumber(const MQLineoSettingsV3& st) {
    return st.paperCompositeMode() == kMQLineoPaperCompositeModeOverlay  ? 2
           : st.paperCompositeMode() == kMQLineoPaperCompositeModeScreen ? 1
                                                                         : 0;
}
/// The lines as their own light/dark mask, clamped where the tone mode says so.
CIImageRef mergeMask(const CIImageRef& N, const MQLineoStages::MaskRange& maskRange) {
    return maskRange ? clampGrey(N, maskRange->first, maskRange->second) : N;
}
}  // namespace

namespace {
/// Whether the merge over the lines N can compute the tone layer from its parts in its own
/// pass: their value covers N, as the layer made of them does (outside it the layer is
/// transparent).
bool bandsCover(const MQLineoToneParts& parts, const CIImageRef& N) {
    return parts.bands && CGRectContainsRect(parts.bands->value->extent(), N->extent());
}
}  // namespace

CIImageRef MQLineoStages::merge(const CIImageRef& N, const CIImageRef& toneValue, const CIImageRef& Y,
                                const MaskRange& maskRange, const MQLineoSettingsV3& st, bool onPaper,
                                const MQLineoToneParts& parts) {
    const CIImageRef mask = mergeMask(N, maskRange);
    const CIColor lineColour = ciColor(st.colorLinesA());
    if (CGRectContainsRect(toneValue->extent(), N->extent())) {
        // The line colour covers the whole line image: colouring and merging in one pass (and
        // laying the drawing on the paper colour, when asked), the tone layer's own pass too
        // where the merge can compute it from its parts.
        const CIColor paper = ciColor(st.colorPaper());
        const int mode = paperModeNumber(st);
        if (bandsCover(parts, N))
            return onPaper
                       ? MQLineoKernels::mergeColouredLinesOverOnPaper(N, *parts.bands, mask, lineColour, paper, mode)
                       : MQLineoKernels::mergeColouredLinesOver(N, *parts.bands, mask, lineColour);
        if (!onPaper) return MQLineoKernels::mergeColouredLines(N, Y, mask, lineColour);
        return MQLineoKernels::mergeColouredLinesOnPaper(N, Y, mask, lineColour, paper, mode);
    }
    const CIImageRef Lc = MQLineoKernels::copyImageRtoGB(N);
    const CIImageRef Kc = CIImage::imageWithColor(lineColour)->imageByCroppingToRect(toneValue->extent());
    const CIImageRef lines = blend("CIScreenBlendMode", Kc, Lc)->imageByCroppingToRect(Lc->extent());
    const CIImageRef merged = MQLineoKernels::mergeMultichannelLines(lines, Y, mask);
    return onPaper ? layOnPaper(merged, st) : merged;
}

CIImageRef MQLineoStages::mergeOnTexturedPaper(const CIImageRef& N, const CIImageRef& toneValue, const CIImageRef& Y,
                                               const MaskRange& maskRange, const MQLineoSettingsV3& st,
                                               const CIImageRef& texture, const CGRect& frame,
                                               const MQLineoToneParts& parts) {
    if (!texture) return merge(N, toneValue, Y, maskRange, st, true, parts);
    // Over the frame exactly, the crop after the texture leaves every pixel as it is.
    if (CGRectContainsRect(toneValue->extent(), N->extent()) && CGRectEqualToRect(N->extent(), frame)) {
        const CIImageRef mask = mergeMask(N, maskRange);
        const CIColor lineColour = ciColor(st.colorLinesA()), paper = ciColor(st.colorPaper());
        const int mode = paperModeNumber(st);
        if (bandsCover(parts, N))
            return MQLineoKernels::mergeColouredLinesOverOnTexturedPaper(N, *parts.bands, mask, texture, lineColour,
                                                                         paper, mode);
        return MQLineoKernels::mergeColouredLinesOnTexturedPaper(N, Y, mask, texture, lineColour, paper, mode);
    }
    return layOnPaper(paperOver(merge(N, toneValue, Y, maskRange, st), texture, frame), st);
}

CIImageRef MQLineoStages::placedPaperTexture(const CGRect& SE, const MQLineoSettingsV3& st, double filterScale,
                                             MQLineoTexturePlacement& texturePlacement) {
    if (!st.postPaperAddTexture()) return nullptr;
    const CIImageRef texture = tiled(postPaperTexture_, postPaperTextureName_, st.postPaperAddTextureName());
    const CGAffineTransform placement = texturePlacement.advance(st.postPaperAddTextureCycle(), filterScale,
                                                                 std::trunc(SE.size.width), std::trunc(SE.size.height));
    return texture ? texture->imageByApplyingTransform(placement) : nullptr;
}

CIImageRef MQLineoStages::paperOver(const CIImageRef& drawing, const CIImageRef& texture, const CGRect& SE) {
    return blend("CIOverlayBlendMode", texture, drawing)->imageByCroppingToRect(SE);
}

CIImageRef MQLineoStages::paper(const CIImageRef& drawing, const CGRect& SE, const MQLineoSettingsV3& st,
                                double filterScale, MQLineoTexturePlacement& texturePlacement) {
    const CIImageRef texture = placedPaperTexture(SE, st, filterScale, texturePlacement);
    return texture ? paperOver(drawing, texture, SE) : drawing;
}
