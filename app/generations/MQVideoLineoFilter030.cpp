// The schedule of MQVideoLineoFilter030 and what it draws differently from 029:
// its line source, the Halftone1 and Illustration11 tone modes and its own texture
// placements. Short names as in MQLineoStagesTones.cpp: X the tone value after low
// light, LF the lower tone blur, α … η the style's blobThresholdModeAlpha … Eta, T
// its weightedResultThreshold.
#include "MQVideoLineoFilter030.h"

#include "app/rendering/MQCIKernels.h"
#include "app/rendering/MQLineoGlobals.h"
#include "app/rendering/MQLineoImageSteps.h"
#include "app/rendering/MQBundleResource.h"
#include "app/rendering/MQLineoKernels.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>
#include <CoreImage/CIKernelDefinition.h>

#include <cmath>

namespace {
using K = app::MQCIKernels;

using lineo_steps::blend;
using lineo_steps::ciColorOf;
using lineo_steps::fill;

CIImageRef gammaAdjust(const CIImageRef& image, double p) {
    return image->imageByApplyingFilter("CIGammaAdjust", {{"inputPower", p}});
}

using cik::Color;
using cik::Sample;
using cik::vec4;

// The line source's first steps in one pass: the picture's lip-enhancing grey
// g = G·max + (1 − G)·min (grayscaleEnhanceLips), kept inside the fade mask m (CISourceInCompositing),
// laid over the background colour q (source over), then lifted by a gamma of 0.5 on its
// unpremultiplied colour (CIGammaAdjust 0.5: the signed square root, which the power computes
// to within a unit in the last place).
CIK_COLOR_KERNEL(lineo030FadedLineGrey, (Sample s, Sample m, Color q), {
    const float g = s.y * std::max({s.x, s.y, s.z}) + (1.0f - s.y) * std::min({s.x, s.y, s.z});
    const vec4 inside = vec4(g, g, g, s.w) * m.w;
    const vec4 o = inside + q * (1.0f - inside.w);
    const vec4 c = o.w == 1 ? o : cik::unpremultiply(o);
    auto root = [](float v) { return v < 0 ? -std::sqrt(-v) : std::sqrt(v); };
    return cik::premultiply(vec4(root(c.x), root(c.y), root(c.z), c.w));
})
}  // namespace

MQLineoTexturePlacement& MQVideoLineoFilter030::linesPlacement() {
    static MQLineoTexturePlacement placement(0x30011);
    return placement;
}
MQLineoTexturePlacement& MQVideoLineoFilter030::blobsPlacement() {
    static MQLineoTexturePlacement placement(0x300B1);
    return placement;
}
MQLineoTexturePlacement& MQVideoLineoFilter030::paperPlacement() {
    static MQLineoTexturePlacement placement(0x3009A);
    return placement;
}
MQLineoTexturePlacement& MQVideoLineoFilter030::halftonePlacement() {
    static MQLineoTexturePlacement placement(0x300D7);
    return placement;
}

MQVideoLineoFilter030::MQVideoLineoFilter030(const IplImage* format, uint64_t frameRate, double maxTime)
    : MQVideoLineoFilterAbstract(format, frameRate, maxTime),
      ciContext_(CIContext::contextWithOptions({})),
      stages_(ciContext_) {}

MQVideoLineoFilter030::~MQVideoLineoFilter030() = default;

void MQVideoLineoFilter030::setAspectRatio(MQLineoAspectRatio ratio) {
    // Set again, the ratio would run its frame from the full frame to the square.
    if (ratio == aspectRatio()) return;
    MQVideoLineoFilterAbstract::setAspectRatio(ratio);
}

void MQVideoLineoFilter030::releaseWorkBuffers() {
    stages_.releaseWorkBuffers();
    MQVideoLineoFilterAbstract::releaseWorkBuffers();
}

// ---- the schedule ------------------------------------------------------------------------

// The steps in order. Rendered into memory on the way: the surface-blurred line source
// (in lineSource), the placed fade mask (in compose) and the lines the CPU cleans of specks.
CIImageRef MQVideoLineoFilter030::renderFrame(const CIImageRef& image, const MQLineoSettingsV3& style) {
    MQLineoFrameControls controls = frameControls();
    controls.useEnhancement = false;  // kept for callers: this generation equalises nothing
    const MQLineoComposition composition = processPipelineComposition(image, style, controls);
    const CIImageRef drawing = processPipelineLineoRender(composition, style, controls);
    if (!drawing) return nullptr;
    const CIImageRef out = processPipelineFinalComposite(drawing, composition, style, controls);
    setOutputImageBeforePostEffects(out);
    return out;
}

// ---- the steps ---------------------------------------------------------------------------

MQLineoComposition MQVideoLineoFilter030::processPipelineComposition(const CIImageRef& image,
                                                                     const MQLineoSettingsV3& style,
                                                                     const MQLineoFrameControls& controls) {
    return stages_.compose(image, style, controls, false);
}

CIImageRef MQVideoLineoFilter030::processPipelineLineoRender(const MQLineoComposition& composition,
                                                             const MQLineoSettingsV3& style,
                                                             const MQLineoFrameControls& controls) {
    const double fs = composition.filterScale;
    const CIImageRef picture = MQLineoStages::prepareSource(composition.picture, controls, fs);
    const CGRect frame = picture->extent();
    const CIImageRef toneSource = processPipelineLineoRender_ColorizeInputImage(picture, style);
    const MQLineoTones tones = processPipelineLineoRender_BlobsForImage(toneSource, style, controls, fs);

    const MQLineoLines lines =
        processPipelineLineoRender_LinesForImage(picture, composition.fadeMask, style, controls, fs);
    double lineBoost = 1;
    CIImageRef drawnLines = stages_.cleanedLines(lines, frame, composition.fadeMask, style, controls, fs, &lineBoost);
    if (!drawnLines) return nullptr;

    const CIImageRef toneValue = MQLineoStages::lowLightTones(tones.value, style, controls.lowLight);
    const MQLineoToneLayer layer =
        processPipelineLineoRender_ColorizeBlobs(toneValue, picture, toneSource, tones, style, controls, fs, lineBoost);
    const MQLineoTexturePlacements placements = placementsFor(controls);
    const CIImageRef textured = stages_.blobTexture(layer.image, frame, style, fs, *placements.blobs);
    MQLineoMergePasses passes;
    passes.onePass = MQLineoStages::covers(tones.value, drawnLines);  // where the tone value covers the lines
    CIImageRef drawing = MQLineoStages::merge(drawnLines, tones.value, textured, layer.maskRange, style, passes);
    if (style.accentMarksApplyMode() == kMQLineoAccentApplyModeWithBlobs)
        drawing =
            processPipelineLineoRender_ApplyAccentMarksWithSource(toneSource, drawing, style, fs, tones.lowerBlur);
    drawing = stages_.paper(drawing, frame, style, fs, *placements.paper);
    return processPipelineLineoRender_TransitionForImage(drawing, tones.lowerBlur);
}

MQLineoLines MQVideoLineoFilter030::processPipelineLineoRender_LinesForImage(const CIImageRef& picture,
                                                                             const CIImageRef& fadeMask,
                                                                             const MQLineoSettingsV3& style,
                                                                             const MQLineoFrameControls& controls,
                                                                             double filterScale) {
    return MQLineoStages::lines(lineSource(picture, fadeMask, style, filterScale, *placementsFor(controls).lines),
                                style, controls, filterScale);
}

CIImageRef MQVideoLineoFilter030::processPipelineLineoRender_ColorizeInputImage(const CIImageRef& picture,
                                                                                const MQLineoSettingsV3& style) {
    return stages_.toneSource(picture, style, false);
}

CIImageRef MQVideoLineoFilter030::processPipelineFinalComposite(const CIImageRef& drawing,
                                                                const MQLineoComposition& composition,
                                                                const MQLineoSettingsV3& style,
                                                                const MQLineoFrameControls& controls) {
    return MQLineoStages::onBorder(stages_.finalComposite(drawing, style, controls.useAA, controls.switches),
                                   composition, style);
}

// ---- lines -------------------------------------------------------------------------------

CIImageRef MQVideoLineoFilter030::fadedLineGrey(const CIImageRef& picture, const CIImageRef& fadeMask,
                                                const MQLineoSettingsV3& st) {
    return lineo030FadedLineGrey(picture, fadeMask, ciColorOf(st.compositionBackgroundColor()));
}

CIImageRef MQVideoLineoFilter030::applyFadeMask(const CIImageRef& grey, const CIImageRef& fadeMask,
                                                const MQLineoSettingsV3& st) {
    const CGRect e = grey->extent();
    const CIImageRef inside =
        grey->imageByApplyingFilter("CISourceInCompositing", {{kCIInputBackgroundImageKey, fadeMask}});
    return inside->imageByCompositingOverImage(CIImage::imageWithColor(ciColorOf(st.compositionBackgroundColor())))
        ->imageByCroppingToRect(e);
}

// The picture surface-blurred, grey, faded into the background, textured, lifted by a
// gamma of 0.5 and sharpened as the style's pre-enhancement says.
CIImageRef MQVideoLineoFilter030::lineSource(const CIImageRef& picture, const CIImageRef& fadeMask,
                                             const MQLineoSettingsV3& st, double fs,
                                             MQLineoTexturePlacement& linesPlacement) {
    const CGRect e = picture->extent();
    CIImageRef grey = picture;
    if (MQLineoGlobals::UseSurfaceBlur())
        grey = stages_.smoothWithRadius(picture, std::round(fs * 3 * MQLineoGlobals::SurfaceBlurQualityFactor()));
    if (!st.linesAddBlobbyTexture()) {
        // The lift raises the shadows' differences and flattens the lights'; a line measured
        // relatively (highFreqLineReference) already counts a dim area's differences in full, and
        // on the lifted grey it counts every difference at half (the logarithm of a square root):
        // an Illustration11 style, whose line also softens where it crosses the tones, then lost
        // its line on a pale, low-contrast photo (a town seen from the air). It takes the grey
        // unlifted.
        if (st.highFreqLineReference() > 0 && st.blobThresholdMode() == kMQLineoBlobThresholdModeIllustration11)
            grey = applyFadeMask(K::grayscaleEnhanceLips(grey), fadeMask, st);
        else
            grey = fadedLineGrey(grey, fadeMask, st);
    } else {
        // The texture goes between the fade and the gamma: the steps one by one.
        grey = applyFadeMask(K::grayscaleEnhanceLips(grey), fadeMask, st);
        if (!noise_ || noiseName_ != st.linesAddBlobbyTextureName()) {
            noiseName_ = st.linesAddBlobbyTextureName();
            noise_ = MQBundleImageNamed(noiseName_);
        }
        const CGAffineTransform placement =
            linesPlacement.advance(st.linesAddBlobbyTextureCycle(), st.linesAddBlobbyTextureScale(),
                                   std::trunc(e.size.width), std::trunc(e.size.height));
        if (noise_) {
            const CIImageRef moved =
                noise_->imageByApplyingFilter("CIAffineTile", {{kCIInputTransformKey, CGAffineTransformIdentity}})
                    ->imageByApplyingFilter("CIAffineTransform", {{kCIInputTransformKey, placement}});
            grey = blend("CIOverlayBlendMode", moved, grey)->imageByCroppingToRect(e);
        }
        grey = gammaAdjust(grey, 0.5);
    }
    // The generation's own sharpening (against a blur of 4 pixels, intensity 10) for a style that
    // asks for unsharp masking; a style that asks for none (its line texture must not become
    // lines) is not sharpened, and one that gives its own radius and amount (manual) is
    // sharpened by those, as the live filter sharpens every style.
    switch (st.highFreqPreEnhanceMode()) {
    case kMQLineoPreEnhanceModeNone: return grey;
    case kMQLineoPreEnhanceModeUnsharpMaskManual:
        return K::unsharpMaskWithSource(grey, K::blurImage(grey, st.noiseReductionPreEnhanceAlpha() * fs),
                                        st.noiseReductionPreEnhanceBeta());
    default: return K::unsharpMaskWithSource(grey, K::blurImage(grey, 4 * fs), 10);
    }
}

// ---- tones -------------------------------------------------------------------------------

MQLineoToneLayer MQVideoLineoFilter030::processPipelineLineoRender_ColorizeBlobs(
    const CIImageRef& toneValue, const CIImageRef& source, const CIImageRef& toneSource, const MQLineoTones& tones,
    const MQLineoSettingsV3& st, const MQLineoFrameControls& controls, double fs, double lineBoost) {
    switch (st.blobThresholdMode()) {
    case kMQLineoBlobThresholdModeHalftone1: return halftone1(toneValue, st, halftonePlacementFor(controls));
    case kMQLineoBlobThresholdModeIllustration11: return illustration11(tones.lowerBlur, st, controls);
    default: return stages_.toneLayer(toneValue, source, toneSource, tones, st, controls, fs, lineBoost);
    }
}

// Levels (δ, contrasting edges 1.5) ranged by β − α above α + 0.5 and laid on the ground; the
// turned dot screen subtracted; only pure white stays white; colour A screened over the rest.
CIImageRef MQVideoLineoFilter030::halftone1(const CIImageRef& toneValue, const MQLineoSettingsV3& st,
                                            MQLineoTexturePlacement& halftonePlacement) {
    const double alpha = st.blobThresholdModeAlpha(), beta = st.blobThresholdModeBeta();
    CIImageRef levels = MQLineoKernels::thresholdImageDkAndTransparent(toneValue, st.weightedResultThreshold(), 0.5);
    levels = ::MQCIKernels::quantizeValueImage(levels, st.blobThresholdModeDelta(), 1.5);
    levels = K::scaleRange(levels, beta - alpha, alpha + 0.5);
    CIImageRef screened = levels->imageByApplyingFilter(
        "CISourceAtopCompositing", {{kCIInputBackgroundImageKey, fill(ciColorOf(st.colorBlobsGround()), toneValue)}});
    const CIImageRef screen = MQLineoStages::tiled(halftone_, halftoneName_, st.blobThresholdModeString1());
    const CGRect e = toneValue->extent();
    const CGAffineTransform placement = halftonePlacement.advanceTurned(
        st.postBlobsAddTextureCycle(), 0.75, std::trunc(e.size.width), std::trunc(e.size.height));
    // Without its texture the mode draws the levels alone.
    if (screen) screened = blend("CISubtractBlendMode", screen->imageByApplyingTransform(placement), screened);
    const CIImageRef quantized = K::quantizeValueImage(screened, 1);
    return blend("CIScreenBlendMode", fill(ciColorOf(st.colorBlobsA()), toneValue), quantized);
}

// Illustration09's posterised colour with the levels' gamma, range and the line softening
// taken from the style (γ, ε and δ, ζ and η).
MQLineoToneLayer MQVideoLineoFilter030::illustration11(const CIImageRef& lowerBlur, const MQLineoSettingsV3& st,
                                                       const MQLineoFrameControls& controls) const {
    const double alpha = st.blobThresholdModeAlpha(), beta = st.blobThresholdModeBeta(),
                 gamma = st.blobThresholdModeGamma(), delta = st.blobThresholdModeDelta(),
                 epsilon = st.blobThresholdModeEpsilon();
    CIImageRef adjusted = lowerBlur;
    if (controls.usePostEnhancement) adjusted = gammaAdjust(adjusted, 1 - 0.75 * controls.shadows);
    if (beta > 0 && beta != 1) adjusted = gammaAdjust(adjusted, beta);
    CIImageRef posterized = adjusted->imageByApplyingFilter("CIColorPosterize", {{"inputLevels", alpha}});
    if (gamma > 0 && gamma != 1) posterized = gammaAdjust(posterized, gamma);
    if (delta != 0 || epsilon != 0) posterized = K::scaleRange(posterized, epsilon, delta);
    CIImageRef layer = blend("CIColorBlendMode", lowerBlur, posterized);
    if (const auto& colorize = stages_.colorize()) {
        colorize->setValue(layer, kCIInputImageKey);
        if (auto mapped = colorize->outputImage()) layer = mapped;
    }
    return {layer, st.blobThresholdModeZeta(), st.blobThresholdModeEta()};
}
