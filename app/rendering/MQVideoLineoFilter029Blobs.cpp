// The tone half of the render: the blob source and colour map, the difference
// of two large blurs at half size, the style's blob-threshold mode, and the
// merge of lines and tones with the paper texture.
#include "MQVideoLineoFilter029.h"

#include "MQBundleResource.h"
#include "MQCIKernels.h"
#include "MQLineoTexturePlacement.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/OpenCV/MarlquinOpenCV.h"

#include <CoreImage/CIFilter.h>
#include <UIKit/UIImage.h>

#include <cmath>

namespace {
using K = app::MQCIKernels;

// The test comes down to mode 4 and modes 7 to 67; 1, 2, 3, 5, 6 and anything above 67 count as
// grey. chooseBlobSource hands a grey mode only the brightest channel, so a new mode that needs
// colour must fall within this range. Being in the range does not mean applyBlobMode has a case
// for the mode.
bool isColourMode(int32_t m) { return m == 4 || (m >= 7 && m <= 9) || (m >= 10 && m <= 67); }

// Consulted only when the style names no colour map itself. Modes 10 and 12 share one map.
std::string defaultColourMap(int32_t m) {
    switch (m) {
    case 4: return "Textures/RGB-Map-S0.5.png";
    case 10:
    case 12: return "Textures/Color-+-Gray-v09.png";
    case 11: return "Textures/Color-+-Neutrals-v09.png";
    case 19: return "Textures/kMQLineoBlobThresholdModeFlat10-v02.png";
    case 20: return "Textures/kMQLineoBlobThresholdModeFlat10-v05.png";
    default: return "";
    }
}

// A missing colour gives opaque black, as r, g, b and a keep their starting values.
CIColor ciColor(const UIColorRef& color) {
    CGFloat r = 0, g = 0, b = 0, a = 1;
    if (color) color->getRed(&r, &g, &b, &a);
    return CIColor(r, g, b, a);
}

// A colour image has no bounds of its own, so it is cropped to the extent of `like` to keep the
// blends that use it finite.
CIImageRef constant(const CIColor& c, const CIImageRef& like) {
    return CIImage::imageWithColor(c)->imageByCroppingToRect(like->extent());
}
// P over Q in a blend mode.
CIImageRef blend(const char* mode, const CIImageRef& P, const CIImageRef& Q) {
    // The order of arguments matters for the modes that are not symmetric: CIColorBlendMode takes
    // hue and saturation from P and brightness from Q, so blending LF with a posterised image
    // keeps the blurred colours and gives them stepped tones.
    return P->imageByApplyingFilter(mode, {{"inputBackgroundImage", Q}});
}
CIImageRef thr(const CIImageRef& v, double t) { return K::thresholdValueImage(v, t); }
CIImageRef rng(const CIImageRef& v, double a, double b) { return K::scaleRange(v, a, b); }
// Powers above 1 darken the middle tones and powers below 1 lighten them, while 0 and 1 stay put:
// 0.5 at power 2 becomes 0.25.
CIImageRef gamma(const CIImageRef& v, double p) {
    return v->imageByApplyingFilter("CIGammaAdjust", {{"inputPower", p}});
}
CIImageRef posterize(const CIImageRef& v, double levels) {
    return v->imageByApplyingFilter("CIColorPosterize", {{"inputLevels", levels}});
}
CIImageRef invert(const CIImageRef& v) { return v->imageByApplyingFilter("CIColorInvert"); }
CIImageRef maxComponent(const CIImageRef& v) { return v->imageByApplyingFilter("CIMaximumComponent"); }
// A target of 5000 would change nothing; the callers' 5250 and 5500 are small shifts, made before
// the saturation and lightness tests.
CIImageRef temperature(const CIImageRef& v, double target) {
    return v->imageByApplyingFilter("CITemperatureAndTint", {{"inputNeutral", CIVector({5000.0, 0.0})},
                                                             {"inputTargetNeutral", CIVector({target, 0.0})}});
}
// Limits the colour channels only and leaves alpha its full range. With 0.25 and 0.75, a mask
// value of 0 becomes 0.25 and 1 becomes 0.75, so the merge gets neither extreme.
CIImageRef clampMask(const CIImageRef& m, double lo, double hi) {
    return m->imageByApplyingFilter("CIColorClamp", {{"inputMinComponents", CIVector({lo, lo, lo, 0.0})},
                                                     {"inputMaxComponents", CIVector({hi, hi, hi, 1.0})}});
}
// Only opacity is scaled; the filter's other vectors keep their identity defaults, so the colour
// stays.
CIImageRef alphaScaled(const CIImageRef& v, double a) {
    return v->imageByApplyingFilter("CIColorMatrix", {{"inputAVector", CIVector({0.0, 0.0, 0.0, a})}});
}
}  // namespace

// Maps an image through the current colour cube, or returns it unchanged when there is no cube or
// no output, which lets the modes call it without checking. chooseBlobSource must have run for the
// style first, since it decides which cube is loaded.
CIImageRef MQVideoLineoFilter029::Cz(const CIImageRef& image) const {
    if (!colorize_ || !image) return image;
    colorize_->setValue(image, kCIInputImageKey);
    CIImageRef out = colorize_->outputImage();
    return out ? out : image;
}

CIImageRef MQVideoLineoFilter029::chooseBlobSource(const CIImageRef& S) {
    const MQLineoSettingsV3& st = style();
    const int32_t mode = st.blobThresholdMode();
    // Grey modes leave before the colour map is looked at, so a cube loaded for an earlier style
    // stays in place.
    if (!isColourMode(mode)) return maxComponent(S);
    std::string name = st.postBlobsColorizeMapName();
    if (name.empty()) name = defaultColourMap(mode);
    // The style's own name wins, then the mode's default. With neither, the old cube is dropped,
    // or Cz would go on colouring with the previous style's map.
    if (name.empty()) {
        colorize_ = nullptr;
        colorizeColorMapName_.clear();
    } else if (!colorize_ || colorizeColorMapName_ != name) {
        // The old cube goes before the new one is loaded, so a missing or unreadable map leaves
        // the picture uncoloured, not in the wrong colours. With no cube held, the next call tries
        // the load again.
        colorize_ = nullptr;
        const std::string path = MQBundleResourcePath(name);
        if (auto ui = path.empty() ? nullptr : UIImage::imageWithContentsOfFile(path)) {
            if (IplImage* grid = MarlquinOpenCV::CreateRGBIplImageFromMQImage(ui)) {
                colorize_ = MarlquinOpenCV::createColorCubeFilter(grid);
                // The grid belongs to this function and is released once the cube filter has been
                // made from it.
                cvReleaseImage(&grid);
            }
        }
        colorizeColorMapName_ = name;
    }
    return S->imageByCroppingToRect(S->extent());
}

// Returns the weighted difference of the two blurs, cropped to the frame, and leaves
// lowFreqLowerBlur_ at full size for applyBlobMode, which must therefore run afterwards.
CIImageRef MQVideoLineoFilter029::processPipelineLineoRender_BlobsForImage(const CIImageRef& B) {
    const MQLineoSettingsV3& st = style();
    const CGRect e = B->extent();
    const double w = e.size.width, h = e.size.height;
    const double rL = st.lowFreqBlurRadiusLower() * filterScale_;
    // The upper radius is held to the frame's shorter side: 600 on a 640 × 480 frame becomes 480.
    // The lower radius has no such limit.
    const double rU = std::min(st.lowFreqBlurRadiusUpper() * filterScale_, std::min(w, h));
    // Half the frame's size is added on each side: a 640 × 480 frame at the origin grows to 1280 ×
    // 960 starting at (-320, -240).
    const CGRect grown = CGRectMake(e.origin.x - w / 2, e.origin.y - h / 2, 2 * w, 2 * h);
    // Repeating the edge pixels outwards keeps the blurs from mixing transparency into the frame's
    // border. The result is unbounded, hence the crop to `grown` below.
    CIImageRef A = B->imageByApplyingFilter("CIAffineClamp", {{"inputTransform", CGAffineTransformIdentity}});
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
    // CGRectIntegral rounds outwards, so an odd size keeps its last half pixel. A 640 × 480 frame
    // halves to 320 × 240, and the ring makes it 322 × 242 from (-1, -1).
    const CGRect ring =
        CGRectInset(CGRectIntegral(CGRectMake(e.origin.x * 0.5, e.origin.y * 0.5, w * 0.5, h * 0.5)), -1, -1);
    A = A->imageByCroppingToRect(ring);
    auto spread = [&](const CIImageRef& image) {
        return image->imageByClampingToExtent()->imageByCroppingToRect(margin);
    };
    // Radii are halved to match the halved image and cut to whole numbers before and after: 25.6
    // becomes 25, then 12.5, then 12. A radius below 2 ends as 0.
    lowFreqUpperBlur_ = spread(K::blurImage(A, std::trunc(std::trunc(rU) * 0.5)));
    lowFreqLowerBlur_ = spread(K::blurImage(A, std::trunc(std::trunc(rL) * 0.5)));
    double gain = st.lowFreqUnsharpMaskGain();
    if (usePostEnhancement_) gain += postEnhancementShadowsFactor_;
    const double s = st.lowFreqUnsharpMaskStrength();
    // The two weights add up to the gain whatever the strength: strength 5 with gain 1 gives 5 and
    // -4. Strength thus sets how far the blurs are pulled apart, and the shadows factor, when on,
    // shifts the gain alone.
    CIImageRef Y = K::addWeighted(lowFreqLowerBlur_, lowFreqUpperBlur_, s, gain - s, st.lowFreqMidValue());
    Y = Y->imageByApplyingTransform(CGAffineTransformMakeScale(2, 2));
    // Brought back to frame scale because the blob modes blend it with full-size images. Unlike
    // the returned image it keeps the grown extent; the upper blur stays at half size.
    lowFreqLowerBlur_ = lowFreqLowerBlur_->imageByApplyingTransform(CGAffineTransformMakeScale(2, 2));
    return Y->imageByCroppingToRect(e);
}

CIImageRef MQVideoLineoFilter029::lowLightBlobs(const CIImageRef& blobs) {
    const double l = lowLightScale();
    const double g = 1 + l * style().preLowLightGamma();
    // At gamma 1 the contrast step is skipped too, so a style with preLowLightGamma 0 is untouched
    // in any light. With scale 0.5 and preLowLightGamma 0.5 the gamma is 1.25 and the contrast
    // 1.125.
    if (g == 1) return blobs;
    return gamma(blobs, g)->imageByApplyingFilter(
        "CIColorControls", {{"inputContrast", 1 + 0.25 * l}, {"inputBrightness", 0.0}, {"inputSaturation", 1.0}});
}

// Multiplies accent marks into the fill for modes 7, 24 and 25. The mask reuses the mode's delta
// as threshold and its gamma and epsilon as range, so changing those settings for one of these
// modes also changes its marks. Where the mask is 1 the fill is kept.
CIImageRef MQVideoLineoFilter029::blobModeAccents(const CIImageRef& F, const CIImageRef& B) {
    const MQLineoSettingsV3& st = style();
    if (!st.accentMarks()) return F;
    accentMarksLowerBlur_ = K::blurImage(B, st.accentMarksRadiusLower() * filterScale_);
    accentMarksUpperBlur_ = K::blurImage(B, st.accentMarksRadiusUpper() * filterScale_);
    const CIImageRef A =
        K::addWeightedValueImage(accentMarksLowerBlur_, accentMarksUpperBlur_, st.accentMarksStrength(),
                                 st.accentMarksGain() - st.accentMarksStrength(), st.lowFreqMidValue());
    const CIImageRef Kmask =
        rng(thr(A, st.blobThresholdModeDelta()), st.blobThresholdModeGamma(), st.blobThresholdModeEpsilon());
    return blend("CIMultiplyBlendMode", Kmask, F);
}

// Turns the blob value X into the style's fill. `mask` is passed in and out: modes 34, 36, 38 and
// 39 narrow it, so the merge has to be given the mask as it stands after this call. Alpha to delta
// have no fixed meaning: alpha is a threshold in mode 49 but the number of posterise levels in
// modes 34 and 39.
CIImageRef MQVideoLineoFilter029::applyBlobMode(const CIImageRef& X, const CIImageRef& S, const CIImageRef& B,
                                                CIImageRef& mask) {
    const MQLineoSettingsV3& st = style();
    const double al = st.blobThresholdModeAlpha(), be = st.blobThresholdModeBeta(), ga = st.blobThresholdModeGamma(),
                 de = st.blobThresholdModeDelta(), T = st.weightedResultThreshold();
    const CIImageRef& LF = lowFreqLowerBlur_;
    // Loaded once, so one call works with a single factor even if the control moves meanwhile; 0
    // when post enhancement is off.
    const double shadows = usePostEnhancement_ ? postEnhancementShadowsFactor_.load() : 0.0;
    auto levels = [&](bool smooth) {
        CIImageRef P = thresholdImageDkAndTransparent(X, T, 0.5);
        P = smooth ? K::quantizeValueImage(P, de, 0.5) : K::quantizeValueImage(P, de);
        return rng(P, 2 * (be - al), al);
    };
    switch (st.blobThresholdMode()) {
    // The ground colour shows where the levels are transparent. Screening with colour A then turns
    // black into that colour and leaves white alone: a channel of 0.2 over a level of 0.5 gives 1
    // - 0.8 × 0.5 = 0.6.
    case 1: {
        CIImageRef P = levels(false)->imageByApplyingFilter(
            "CISourceAtopCompositing", {{"inputBackgroundImage", constant(ciColor(st.colorBlobsGround()), X)}});
        return blend("CIScreenBlendMode", constant(ciColor(st.colorBlobsA()), X), P);
    }
    case 2: return blend("CIMultiplyBlendMode", levels(true), constant(CIColor(ga, ga, ga, 1), X));
    case 4: return Cz(S);
    case 7: {
        CIImageRef P = levels(false)->imageByApplyingFilter(
            "CISourceAtopCompositing", {{"inputBackgroundImage", constant(CIColor(1, 1, 1, 1), X)}});
        return blobModeAccents(blend("CIScreenBlendMode", constant(ciColor(st.colorBlobsA()), X), P), B);
    }
    // The colours come from the lower blur and the brightness from the first underlay; the second
    // underlay is multiplied in after the colour map, so the map does not alter it.
    case 11: {
        const CIImageRef M = K::thresholdMultichannelImage(X, 0.5);
        const CIImageRef U1 = K::setFlatColorUnderlay01(M), U2 = K::setFlatColorUnderlay02(M);
        // Without a colour map the colour layer is used as it is.
        const CIImageRef Cb = Cz(blend("CIColorBlendMode", LF, U1));
        return blend("CIMultiplyBlendMode", U2, Cb);
    }
    case 16: {
        // Only blue is scaled by delta, and only for this test; the screen below uses X unscaled.
        CIImageRef P = invert(K::thresholdSaturationAndLightness(K::multiplyRGB(X, 1, 1, de), al, be));
        const CIImageRef Q = blend("CIScreenBlendMode", P, X)->imageByCroppingToRect(X->extent());
        const CIImageRef Km = rng(thr(maxComponent(X), ga), 1, 0.75);
        return Cz(blend("CIMultiplyBlendMode", Km, Q)->imageByCroppingToRect(Q->extent()));
    }
    case 19: {
        const CIImageRef W = temperature(X, 5250);
        return blend("CIScreenBlendMode", invert(K::thresholdSaturationAndLightness02(W, al, be)), Cz(W));
    }
    case 20: return Cz(X);
    case 23: {
        const CIImageRef W = temperature(X, 5500);
        const CIImageRef Q = blend("CIScreenBlendMode", invert(K::thresholdSaturationAndLightness03(W, al, be)), W);
        const CIImageRef Km = rng(thr(maxComponent(X), 0.35), 0.25, 0.75);
        return Cz(blend("CIMultiplyBlendMode", Km, Q));
    }
    // The two modes differ in the kernel, and only mode 24's result is inverted. The colour map is
    // applied before the screen, so the screened layer is not recoloured, whereas mode 23 maps the
    // finished blend.
    case 24:
    case 25: {
        const CIImageRef W = temperature(X, 5500);
        const CIImageRef H = st.blobThresholdMode() == 24 ? invert(K::thresholdSaturationAndLightness03(W, al, be))
                                                          : K::thresholdSaturationAndLightness04(W, al, be);
        return blobModeAccents(blend("CIScreenBlendMode", H, Cz(W)), B);
    }
    case 26:
    case 27: {
        const CIImageRef P = Cz(posterize(X, 4));
        const CIImageRef Q = blend("CIScreenBlendMode", alphaScaled(K::meanValue(P), 0.75), S);
        // At half opacity the posterised layer is averaged with what lies under it: 0.8 over 0.4
        // gives 0.6.
        return alphaScaled(P, 0.5)->imageByCompositingOverImage(Q);
    }
    case 29: return Cz(blend("CIMultiplyBlendMode", S, thr(X, 0.5)));
    case 30: return Cz(blend("CIMultiplyBlendMode", S, rng(thr(X, 0.5), 0.5, 0.5)));
    // Tests for the cube itself because Cz without one would return S, while this mode falls back
    // to X.
    case 31: return blend("CIOverlayBlendMode", rng(thr(X, 0.5), 0.25, 0.375), colorize_ ? Cz(S) : X);
    case 32: {
        const CIImageRef Q = rng(K::meanValue(K::thresholdMultichannelImageToAlpha(X, 0.5)), 0.5, 0.5);
        const CIImageRef P = posterize(blend("CIColorBlendMode", X, Q), 5);
        // Hue comes from X, saturation and brightness from the five-level P. Compositing atop Q
        // keeps Q's alpha, so S shows through wherever Q is not opaque.
        const CIImageRef A = blend("CIHueBlendMode", X, P)
                                 ->imageByApplyingFilter("CISourceAtopCompositing", {{"inputBackgroundImage", Q}});
        return Cz(A->imageByCompositingOverImage(S));
    }
    case 33: return blend("CILinearBurnBlendMode", rng(thr(X, 0.5), 0.15, 0.85), Cz(S));
    case 34: {
        // The shadows factor lowers the exponent, which lightens the tones before they are
        // stepped: 0.4 gives 1 - 0.3 = 0.7.
        const CIImageRef R = usePostEnhancement_ ? gamma(LF, 1 - 0.75 * shadows) : LF;
        const CIImageRef U = Cz(blend("CIColorBlendMode", LF, posterize(R, al)));
        mask = clampMask(mask, 0.25, 0.75);
        return blend("CIColorBurnBlendMode", rng(thr(LF, 0.25), 0.1, 0.9), U);
    }
    case 35: return Cz(blend("CIColorBlendMode", LF, K::minChannelColor(posterize(LF, 3))));
    case 36: {
        const CIImageRef M = K::thresholdMultichannelImage(LF, 0.2, 0.9, 0.2, 0.9, 0.2, 0.9);
        const CIImageRef V = Cz(blend("CIColorBlendMode", LF, M));
        mask = clampMask(mask, 0.25, 0.75);
        return blend("CIColorBurnBlendMode", rng(thr(LF, 0.25), 0.1, 0.9), V);
    }
    case 37: return Cz(blend("CIColorBlendMode", LF, posterize(LF, 3)));
    case 38: {
        const CIImageRef G = gamma(LF, usePostEnhancement_ ? 0.75 - 0.75 * shadows : 0.75);
        const CIImageRef P = rng(posterize(G, 3), be, al);
        const CIImageRef M = blend("CIMultiplyBlendMode", S, P);
        // Here the limits are the style's gamma and delta, so gamma is the lower bound and delta
        // the upper.
        mask = mask->imageByApplyingFilter("CIColorClamp", {{"inputMinComponents", CIVector({ga, ga, ga, 0.0})},
                                                            {"inputMaxComponents", CIVector({de, de, de, 1.0})}});
        return Cz(blend("CIColorBlendMode", LF, M));
    }
    case 39: {
        CIImageRef Z = LF;
        if (usePostEnhancement_) Z = gamma(Z, 1 - 0.75 * shadows);
        // Zero means off for beta, and for gamma below; used as an exponent, 0 would turn the
        // tones white.
        if (be > 0) Z = gamma(Z, be);
        CIImageRef P = posterize(Z, al);
        if (ga > 0) P = gamma(P, ga);
        mask = clampMask(mask, 0.25, 0.65);
        return Cz(blend("CIColorBlendMode", LF, P));
    }
    case 49: return mergeMultichannelLines(K::thresholdValueImage(X, al, be), Cz(S));
    case 50: return mergeMultichannelLines(thr(X, T), Cz(S));
    // The threshold moves with the light: alpha 0.05 and delta -0.1 give 0.55 at low-light scale 0
    // and 0.45 at scale 1.
    case 51: return mergeMultichannelLines(K::thresholdValueImage(X, al + 0.5 + de * lowLightScale(), be), Cz(S));
    // Modes without a case, including those that isColourMode accepts, end as a plain threshold.
    default: return thr(X, T);
    }
}

CIImageRef MQVideoLineoFilter029::finishBlobs(const CIImageRef& input, const CIImageRef& S) {
    const MQLineoSettingsV3& st = style();
    CIImageRef Y = input;
    const int32_t ra = st.postBlobsRemoveAlphaMode();
    // Modes 0 and 1 pass the value 1 and modes 2 and 3 pass 0; even modes use the fade kernel at
    // 0.5, odd ones the hard kernel at 0.25. Mode 2 is thus fade with 0. Other numbers leave the
    // alpha alone.
    if (st.postBlobsRemoveAlpha() && ra >= 0 && ra <= 3) {
        // Source-in scales the fill by the mask's alpha, so fadeMaskScaled_ must be set for this
        // frame beforehand.
        Y = Y->imageByApplyingFilter("CISourceInCompositing", {{"inputBackgroundImage", fadeMaskScaled_}});
        const double value = ra < 2 ? 1.0 : 0.0;
        Y = (ra % 2 == 0) ? K::removeAlphaWithThresholdAndLeaveFadeValue(Y, 0.5, value)
                          : K::removeAlphaWithThresholdAndLeaveHardValue(Y, 0.25, value);
    }
    if (st.postBlobsAddTexture()) {
        // The tiled texture is kept until the style names another; a name that gave no image is
        // looked up again on the next call.
        if (!postTexture_ || postTextureName_ != st.postBlobsAddTextureName()) {
            postTextureName_ = st.postBlobsAddTextureName();
            const CIImageRef t = imageNamed(postTextureName_);
            postTexture_ =
                t ? t->imageByApplyingFilter("CIAffineTile", {{"inputTransform", CGAffineTransformIdentity}}) : nullptr;
        }
        const CGRect SE = S->extent();
        const CGAffineTransform placement = MQLineoTexturePlacement::blobs().advance(
            st.postBlobsAddTextureCycle(), filterScale_, std::trunc(SE.size.width), std::trunc(SE.size.height));
        // The tile is unbounded, so the result is cropped to the source. In overlay the fill is
        // the backdrop: its black and white stay as they are and the middle tones take the
        // texture.
        if (postTexture_)
            Y = blend("CIOverlayBlendMode", postTexture_->imageByApplyingTransform(placement), Y)
                    ->imageByCroppingToRect(SE);
    }
    return Y;
}

// Colours the line value, lays it over the fill, then adds accents and paper. The order matters:
// paper texture comes last so that it covers the accent marks as well.
CIImageRef MQVideoLineoFilter029::colourAndMerge(const CIImageRef& N, const CIImageRef& blobImage, const CIImageRef& Y,
                                                 const CIImageRef& mask, const CIImageRef& B, const CIImageRef& S) {
    const MQLineoSettingsV3& st = style();
    const CIImageRef Lc = copyImageRtoGB(N);
    const CIImageRef Kc =
        CIImage::imageWithColor(ciColor(st.colorLinesA()))->imageByCroppingToRect(blobImage->extent());
    // Black lines take the line colour and white stays white, as in any screen blend.
    const CIImageRef lines = blend("CIScreenBlendMode", Kc, Lc)->imageByCroppingToRect(Lc->extent());
    CIImageRef M = mergeMultichannelLines(lines, Y, mask);
    if (st.accentMarksApplyMode() == kMQLineoAccentApplyModeWithBlobs)
        M = processPipelineLineoRender_ApplyAccentMarksWithSource(B, M);
    if (st.postPaperAddTexture()) {
        // Cache and placement are separate from the blob texture's, so a style can use both
        // without one displacing the other.
        if (!postPaperTexture_ || postPaperTextureName_ != st.postPaperAddTextureName()) {
            postPaperTextureName_ = st.postPaperAddTextureName();
            const CIImageRef t = imageNamed(postPaperTextureName_);
            postPaperTexture_ =
                t ? t->imageByApplyingFilter("CIAffineTile", {{"inputTransform", CGAffineTransformIdentity}}) : nullptr;
        }
        const CGRect SE = S->extent();
        const CGAffineTransform placement = MQLineoTexturePlacement::paper().advance(
            st.postPaperAddTextureCycle(), filterScale_, std::trunc(SE.size.width), std::trunc(SE.size.height));
        if (postPaperTexture_)
            M = blend("CIOverlayBlendMode", postPaperTexture_->imageByApplyingTransform(placement), M)
                    ->imageByCroppingToRect(SE);
    }
    return M;
}
