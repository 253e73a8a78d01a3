// The line half of the render: the line source, the difference of two small
// blurs that finds dark and light strokes, the removal of small components (on the
// CPU, or on the GPU when the frame's switches say so) and the accent marks.
#include "MQLineoStages.h"

#include "MQBundleResource.h"
#include "MQCIKernels.h"
#include "MQConnectedComponentBuffer.h"
#include "MQGPUConnectedComponentRemovalApp.h"
#include "MQLineoKernels.h"
#include "MQLineoTexturePlacement.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIFilter.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
using K = app::MQCIKernels;

/// The image continued past its extent by point reflection through its edge pixels, far enough
/// for a Gaussian of the given radius (the blur's whole reach). Repeated edge pixels would make a
/// brightness ramp running into the edge a flat band there, and blurs of different radii
/// would disagree over it: a line drawn along the edge where the picture has none.
CIImageRef continuedPastEdge(const CIImageRef& image, double radius) {
    const CGSize size = image->extent().size;
    if (!(radius > 0) || !(size.width > 0) || !(size.height > 0)) return image;
    // Past one frame's size the continuation only repeats what it already holds.
    const double margin = std::min(std::ceil(5 * radius) + 1, std::ceil(std::max(size.width, size.height)));
    auto reflected = CIFilter::filterWithName(kWMPointReflectedFilterName);
    if (!reflected) return image;
    reflected->setValue(image, kCIInputImageKey);
    const CIImageRef out = reflected->outputImage();
    return out ? out->imageByCroppingToRect(CGRectInset(image->extent(), -margin, -margin)) : image;
}
}  // namespace

CIImageRef MQLineoStages::lineSource(const CIImageRef& source, const MQLineoSettingsV3& style, double filterScale,
                                     MQLineoTexturePlacement& linesPlacement) {
    CIImageRef grey = K::grayscaleEnhanceLips(source);
    const CGRect sourceExtent = source->extent();
    bool plainGrey = true;  // grey is the source's grey as it stands
    if (style.linesAddBlobbyTexture()) {
        if (!noise_ || noiseName_ != style.linesAddBlobbyTextureName()) {
            noiseName_ = style.linesAddBlobbyTextureName();
            noise_ = MQBundleImageNamed(noiseName_);
        }
        const CGAffineTransform placement =
            linesPlacement.advance(style.linesAddBlobbyTextureCycle(), style.linesAddBlobbyTextureScale(),
                                   std::trunc(sourceExtent.size.width), std::trunc(sourceExtent.size.height));
        if (noise_) {
            CIImageRef moved =
                noise_->imageByApplyingFilter("CIAffineTile", {{kCIInputTransformKey, CGAffineTransformIdentity}})
                    ->imageByApplyingFilter("CIAffineTransform", {{kCIInputTransformKey, placement}});
            // The texture laid over the grey in the grey's own pass: with a grey texture the
            // result is grey again, and the sharpening below keeps it one plane.
            grey = MQLineoKernels::texturedLipsGrey(source, moved)->imageByCroppingToRect(sourceExtent);
            plainGrey = false;
        }
    }
    const int32_t pre = style.highFreqPreEnhanceMode();
    if (pre == kMQLineoPreEnhanceModeUnsharpMask || pre == kMQLineoPreEnhanceModeUnsharpMaskManual) {
        const double radius = style.noiseReductionPreEnhanceAlpha() * filterScale,
                     intensity = style.noiseReductionPreEnhanceBeta();
        // Sharpened over the grey continued past its edges, then cut back to the picture. The
        // grey is sharpened as its blur is written, one grey plane in and one out where it is
        // grey (a textured one is unless its texture has colour), with the operations of the two
        // kernels it stands for (clamped, as theirs is).
        const CIImageRef wide = continuedPastEdge(grey, radius);
        if (auto sharpened = CIFilter::filterWithName(kWMSharpenedFilterName)) {
            sharpened->setValue(wide, kCIInputImageKey);
            sharpened->setValue(radius, kCIInputRadiusKey);
            sharpened->setValue(intensity, kCIInputIntensityKey);
            if (auto out = sharpened->outputImage()) return out->imageByCroppingToRect(sourceExtent);
        }
        const CIImageRef blurred = K::blurImage(wide, radius)->imageByCroppingToRect(sourceExtent);
        if (plainGrey) return MQLineoKernels::unsharpLipsGrey(source, blurred, intensity);
        grey = K::unsharpMaskWithSource(grey, blurred, intensity);
    }
    return grey;
}

MQLineoLines MQLineoStages::lines(const CIImageRef& lineSource, const MQLineoSettingsV3& style,
                                  const MQLineoFrameControls& controls, double filterScale) {
    const CGSize size = lineSource->extent().size;
    double lowerRadius = style.highFreqBlurRadiusLower() * filterScale;
    const double styleUpperRadius = style.highFreqBlurRadiusUpper() * filterScale;
    // A picture enlarged k times holds no detail finer than k pixels: the smallest line and the
    // largest speck are measured in its source's pixels, as a camera's shot of the scene at the
    // frame's size would be measured in its own.
    const double enlargement = std::max(controls.sourceEnlargement, 1.0);
    double upperRadius = std::max(styleUpperRadius, 0.75 * enlargement);
    // An upper radius of 0 leaves the minimum radius with no scale-up to measure.
    double adjust = styleUpperRadius > 0 ? upperRadius / styleUpperRadius : 1.0;
    const double captureHeight = controls.switches.captureHeight;
    if (captureHeight > 0) adjust *= std::max(std::sqrt(std::min(size.width, size.height) / captureHeight), 1.0);
    const double lowLightGain = 1 + 0.5 * controls.lowLight;
    adjust *= lowLightGain * enlargement;
    const double lineWeight = controls.lineWeight;
    if (controls.usePostEnhancement && lineWeight != 0) {
        const double weightScale = lineWeight > 0 ? 1 + lineWeight : 1 + 0.25 * lineWeight;
        adjust *= weightScale;
        upperRadius *= weightScale;
        lowerRadius *= weightScale;
    }
    MQLineoLines out;
    out.detailScaleAdjust = adjust;
    out.lowerRadius = lowerRadius;
    out.upperRadius = upperRadius;
    // The blurs read the source continued past its edges (linesInFrame's too) and are cut back
    // to it.
    const CGRect extent = lineSource->extent();
    const double reference = style.highFreqLineReference();
    const CIImageRef measured =
        reference > 0 ? MQLineoKernels::relativeGrey(lineSource, kRelativeLineFloor) : lineSource;
    out.source = continuedPastEdge(measured, std::max(lowerRadius, upperRadius));
    out.lowerBlur = lowerRadius > 0 ? K::blurImage(out.source, lowerRadius)->imageByCroppingToRect(extent) : measured;
    out.upperBlur = K::blurImage(out.source, upperRadius)->imageByCroppingToRect(extent);
    // The relative grey's step between brightnesses x and x + d is d ÷ (x · (1 − ln floor)).
    const double relativeScale = reference > 0 ? reference * (1 - std::log(kRelativeLineFloor)) : 1.0;
    const double strength = style.highFreqUnsharpMaskStrength() * relativeScale, gain = style.highFreqUnsharpMaskGain();
    out.lowerWeight = strength * lowLightGain;
    out.upperWeight = gain - strength * lowLightGain;
    out.value = MQLineoKernels::lineValue(out.lowerBlur, out.upperBlur, out.lowerWeight, out.upperWeight, 0.5);
    return out;
}

bool MQLineoStages::linesFillFrame(const MQLineoLines& lines, const CGRect& frame, const CIImageRef& fadeMask) {
    return CGRectEqualToRect(lines.value->extent(), frame) && CGRectContainsRect(fadeMask->extent(), frame);
}

CIImageRef MQLineoStages::linesInFrame(const MQLineoLines& lines, const CGRect& frame, const CIImageRef& fadeMask,
                                       bool onePass) {
    const CIColor noLine(0.5, 0.5, 0.5, 1);
    if (onePass) {
        // The fade mask's rect leaves the lines whole: both blurs, the value and its ground made
        // together (a grey source is read once and the value written as the lower blur is).
        if (auto together = CIFilter::filterWithName(kWMGaussianLinesFilterName)) {
            together->setValue(lines.source, kCIInputImageKey);
            together->setValue(std::max(lines.lowerRadius, 0.0), "inputLowerRadius");
            together->setValue(lines.upperRadius, "inputUpperRadius");
            together->setValue(lines.lowerWeight, "inputLowerWeight");
            together->setValue(lines.upperWeight, "inputUpperWeight");
            together->setValue(0.5, "inputBias");
            together->setValue(noLine, "inputGroundColor");
            if (auto value = together->outputImage()) return value->imageByCroppingToRect(frame);
        }
        return MQLineoKernels::lineValueOnGround(lines.lowerBlur, lines.upperBlur, lines.lowerWeight, lines.upperWeight,
                                                 0.5, noLine);
    }
    return lines.value->imageByCroppingToRect(fadeMask->extent())
        ->imageByApplyingFilter(
            "CISourceAtopCompositing",
            {{kCIInputBackgroundImageKey, CIImage::imageWithColor(noLine)->imageByCroppingToRect(frame)}});
}

CIImageRef MQLineoStages::removeSpecks(const CIImageRef& lines, const CGRect& frame, const MQLineoSettingsV3& style,
                                       const MQLineoFrameControls& controls, double filterScale,
                                       double detailScaleAdjust) {
    double detailScale = 1;
    const double detail = controls.detail;
    if (controls.usePostEnhancement && detail != 0) detailScale = detail > 0 ? 1 - 0.25 * detail : 1 - 0.5 * detail;
    auto limit = [&](double factor) {
        const float side = float(factor * detailScale * filterScale * detailScaleAdjust);
        return int64_t(controls.switches.detailReductionScale * double(side * side));
    };
    const int64_t lightLimit = limit(style.noiseReductionFactorLt()), darkLimit = limit(style.noiseReductionFactorDk());
    if (controls.switches.gpuDetailReduction)
        return app::MQGPUConnectedComponentRemoval::removeDetail(lines, long(darkLimit), long(lightLimit));

    const int64_t rowWidth = int64_t(std::ceil(frame.size.width / 16)) * 16, rows = int64_t(frame.size.height);
    return specks_.removeSpecks(*ciContext_, lines, rowWidth, rows, frame.origin, lightLimit, darkLimit);
}

namespace {
/// The lines with their difference strengthened `boost` times (the larger blur's weight keeps
/// the style's gain beside it).
MQLineoLines strengthened(const MQLineoLines& lines, double boost) {
    MQLineoLines out = lines;
    const double gain = lines.lowerWeight + lines.upperWeight;
    out.lowerWeight = lines.lowerWeight * boost;
    out.upperWeight = gain - out.lowerWeight;
    out.value = MQLineoKernels::lineValue(out.lowerBlur, out.upperBlur, out.lowerWeight, out.upperWeight, 0.5);
    return out;
}
}  // namespace

CIImageRef MQLineoStages::cleanedLines(const MQLineoLines& lines, const CGRect& frame, const CIImageRef& fadeMask,
                                       const MQLineoSettingsV3& style, const MQLineoFrameControls& controls,
                                       double filterScale, double* lineBoost) {
    double notAsked = 1;
    double& drawnWith = lineBoost ? *lineBoost : notAsked;  // the strength the lines are drawn with
    drawnWith = 1;
    auto draw = [&](const MQLineoLines& l) {
        const CIImageRef inFrame = linesInFrame(l, frame, fadeMask, linesFillFrame(l, frame, fadeMask));
        if (!style.noiseReductionEnabled()) return inFrame;
        return removeSpecks(inFrame, frame, style, controls, filterScale, l.detailScaleAdjust);
    };
    const double floor = style.highFreqLineFloor();
    const bool measured = floor > 0 && style.noiseReductionEnabled() && !controls.switches.gpuDetailReduction;
    if (!measured) return draw(lines);

    MQLineoLineFloorCarry none;
    MQLineoLineFloorCarry& carry = controls.lineFloorCarry ? *controls.lineFloorCarry : none;
    const MQLineoLineFloorCarry::Measure measure = {frame.size.width,  frame.size.height,      floor,
                                                    lines.lowerWeight, lines.upperWeight,      lines.lowerRadius,
                                                    lines.upperRadius, lines.detailScaleAdjust};
    const bool carried = controls.live && carry.framesLeft > 0 && carry.measuredFor == measure;
    if (carried) {
        --carry.framesLeft;
        drawnWith = carry.boost;
        const CIImageRef drawn = draw(strengthened(lines, carry.boost));
        const double share = specks_.darkShare();
        if (!drawn || share > 2 * carry.boostedShare || share < 0.5 * carry.boostedShare) carry.framesLeft = 0;
        return drawn;
    }

    // The cleaned lines hold only 0 (dark), 128 and 255: the dark ones counted where the speck
    // pass left them.
    CIImageRef drawn = draw(lines);
    carry = {};
    if (!drawn) return drawn;
    const double share = specks_.darkShare();
    if (share >= floor) return drawn;
    const double boost = std::min(kMaxLineBoost, floor / std::max(share, floor / kMaxLineBoost));
    drawn = nullptr;
    specks_.takeBack();
    drawnWith = boost;
    drawn = draw(strengthened(lines, boost));
    if (drawn && controls.live) carry = {measure, boost, specks_.darkShare(), kLiveFramesPerLineFloorMeasure - 1};
    return drawn;
}

CIImageRef MQLineoStages::accents(const CIImageRef& toneSource, const CIImageRef& target,
                                  const MQLineoSettingsV3& style, double filterScale, const CIImageRef& toneLowerBlur,
                                  bool onePass) {
    if (!style.accentMarks()) return target;
    const double lowerRadius =
        style.accentMarksRadiusLower() > 0 ? style.accentMarksRadiusLower() : style.noiseReductionPreEnhanceAlpha();
    const CIImageRef lower = K::blurImage(toneSource, lowerRadius * filterScale);
    const CIImageRef upper = style.accentMarksRadiusUpper() > 0
                                 ? K::blurImage(toneSource, style.accentMarksRadiusUpper() * filterScale)
                                 : toneLowerBlur;
    const double lowerWeight = style.accentMarksStrength(),
                 upperWeight = style.accentMarksGain() - style.accentMarksStrength(), mid = style.lowFreqMidValue();
    if (onePass) return MQLineoKernels::mergeLineValue(target, lower, upper, lowerWeight, upperWeight, mid);
    return MQLineoKernels::mergeMultichannelLines(
        target, MQLineoKernels::lineValue(lower, upper, lowerWeight, upperWeight, mid));
}
