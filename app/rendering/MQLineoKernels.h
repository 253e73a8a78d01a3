#pragma once
// MQLineoKernels: the line renderer's own per-pixel operations, used by its
// stages, by the live filter and by the earlier generations. Each is an inline
// kernel built once per process (several fuse a chain of steps into one pass).
// Value images carry their value in red: 0 a dark line, 1 a light line, 0.5 no
// line.
#include <CoreImage/CIVector.h>
#include <CoreImage/CIImage.h>

#include <cstdint>

/// How a drawing is laid on the paper colour (MQLineoSettingsV3.h).
enum MQLineoPaperCompositeMode : int32_t;

/// Banded tones: the colour image with the value image's three levels (thresholdValueImage with
/// the lower and upper thresholds) merged into it as mergeMultichannelLines merges lines. With
/// `soft` above 0 the step up to the light level is a smooth ramp over upper ± soft instead (the
/// value's three colour channels summed, as the thresholds read it). With `light` between 0 and 1
/// (and `soft` above 0) the light level is a tint, the colour taken that share of the way to white,
/// reached over upper ± soft of three times the darkest channel (how pale it is) of `lit`, the
/// picture the colour is mapped from (the value when none is given).
struct MQLineoBandedTones {
    CIImageRef value, colour;
    double lower, upper;
    double soft = 0;
    double light = 1;
    CIImageRef lit = nullptr;
};

class MQLineoKernels {
public:
    MQLineoKernels() = delete;

    static CIImageRef maskInRange(const CIImageRef& image, double lower, double upper, double value);
    /// maskInRange(addWeightedValueImage(lower, upper, a, b, g), 0, 1, 0.5) in one pass.
    static CIImageRef lineValue(const CIImageRef& lower, const CIImageRef& upper, double a, double b, double g);
    /// The grey's red on a logarithmic scale (0 at white, equal ratios equal steps), its slope
    /// held at 1 / `floor` below `floor`; grey out.
    static CIImageRef relativeGrey(const CIImageRef& grey, double floor);
    /// `value` where some colour channel differs from `earlier` by more than `band`, else `earlier`.
    static CIImageRef heldValue(const CIImageRef& value, const CIImageRef& earlier, double band);
    /// Opaque white where some colour channel of `value` differs from `before` by more than
    /// `moved`, opaque black elsewhere.
    static CIImageRef movedMask(const CIImageRef& value, const CIImageRef& before, double moved);
    /// `value` where the red of `moving` is above `threshold` or some colour channel of `value`
    /// differs from `held` by more than `drifted`, else `held`.
    static CIImageRef heldWhereStill(const CIImageRef& value, const CIImageRef& held, const CIImageRef& moving,
                                     double threshold, double drifted);
    /// `value` darkened toward its region's tone, gain × `region` + `mid` (channel by channel), by
    /// at most `band`; where the region's tone is lighter the value stays as it is.
    static CIImageRef darkenedTowardRegion(const CIImageRef& value, const CIImageRef& region, double gain, double mid,
                                           double band);
    /// mergeMultichannelLines(lines, lineValue(lower, upper, a, b, g)) in one pass.
    static CIImageRef mergeLineValue(const CIImageRef& lines, const CIImageRef& lower, const CIImageRef& upper,
                                     double a, double b, double g);
    /// lineValue laid atop the opaque colour `ground` (CISourceAtopCompositing) in one pass.
    static CIImageRef lineValueOnGround(const CIImageRef& lower, const CIImageRef& upper, double a, double b, double g,
                                        const CIColor& ground);
    /// A threshold of 0 (or less) makes everything above 0 transparent and leaves black at 0.
    static CIImageRef thresholdImageDkAndTransparent(const CIImageRef& image, double threshold, double maxValue);
    static CIImageRef copyImageRtoGB(const CIImageRef& image);
    static CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs);
    static CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs,
                                             const CIImageRef& lightDarkMask);
    /// mergeMultichannelLines(lines', blobs, mask) with lines' the red of `lines` as grey, the
    /// colour screened over it (CIScreenBlendMode with the colour as the source), in one pass.
    static CIImageRef mergeColouredLines(const CIImageRef& lines, const CIImageRef& blobs, const CIImageRef& mask,
                                         const CIColor& colour);
    /// mergeColouredLines laid on the paper colour by the blend `mode` (Multiply CIMultiplyBlendMode,
    /// Screen CIScreenBlendMode, Overlay CIOverlayBlendMode, the drawing the source), in one pass.
    static CIImageRef mergeColouredLinesOnPaper(const CIImageRef& lines, const CIImageRef& blobs,
                                                const CIImageRef& mask, const CIColor& colour, const CIColor& paper,
                                                MQLineoPaperCompositeMode mode);
    /// mergeColouredLines with the texture laid over it (CIOverlayBlendMode, the texture the
    /// source), then laid on the paper colour as mergeColouredLinesOnPaper lays it, in one pass.
    static CIImageRef mergeColouredLinesOnTexturedPaper(const CIImageRef& lines, const CIImageRef& blobs,
                                                        const CIImageRef& mask, const CIImageRef& texture,
                                                        const CIColor& colour, const CIColor& paper,
                                                        MQLineoPaperCompositeMode mode);
    /// mergeColouredLines, mergeColouredLinesOnPaper and mergeColouredLinesOnTexturedPaper over
    /// banded tones `bands` (mergeMultichannelLines(thresholdValueImage(value, lower, upper), colour))
    /// as the tone layer, in one pass.
    static CIImageRef mergeColouredLinesOver(const CIImageRef& lines, const MQLineoBandedTones& bands,
                                             const CIImageRef& mask, const CIColor& lineColour);
    static CIImageRef mergeColouredLinesOverOnPaper(const CIImageRef& lines, const MQLineoBandedTones& bands,
                                                    const CIImageRef& mask, const CIColor& lineColour,
                                                    const CIColor& paper, MQLineoPaperCompositeMode mode);
    static CIImageRef mergeColouredLinesOverOnTexturedPaper(const CIImageRef& lines, const MQLineoBandedTones& bands,
                                                            const CIImageRef& mask, const CIImageRef& texture,
                                                            const CIColor& lineColour, const CIColor& paper,
                                                            MQLineoPaperCompositeMode mode);
    /// The Levels tone layer in one pass: the image darkened to transparent above `threshold`
    /// (maximum 0.5), quantised in `levels` levels, ranged by scale and shift, laid atop the
    /// ground colour, with the spot colour screened over it. With `soft` above 0 (0 … 1) each
    /// step between two levels, and the edge of the ground, is a smooth ramp over that part of a
    /// level's width centred on the step (lineo::softlyQuantised).
    static CIImageRef levelsOverGround(const CIImageRef& image, double threshold, double levels, double scale,
                                       double shift, double soft, const CIColor& ground, const CIColor& spot);
    /// The banded tones as one image (the tone layer the merges above compute in their pass).
    static CIImageRef bandedTones(const MQLineoBandedTones& tones);
    /// The image's colour over the luminance of the image posterised in `levels` steps
    /// (CIColorBlendMode with the image as the source over CIColorPosterize of it), in one pass
    /// that reads the image once.
    static CIImageRef colourOverPosterized(const CIImageRef& image, double levels);
    /// The colour of `colour` over the luminance of `image` posterised in `levels` steps, each step
    /// a smooth ramp over `soft` of a level's width (lineo::softlyPosterised), in one pass.
    static CIImageRef colourOverSoftlyPosterized(const CIImageRef& colour, const CIImageRef& image, double levels,
                                                 double soft);
    /// 1 where red is above `threshold`, 0 below, the step a smooth ramp over threshold ± halfWidth
    /// (lineo::softStep), on the colour channels; alpha kept.
    static CIImageRef softThreshold(const CIImageRef& image, double threshold, double halfWidth);
    /// The texture laid over grayscaleEnhanceLips(picture) (CIOverlayBlendMode, the texture the
    /// source) in one pass, over the picture's extent.
    static CIImageRef texturedLipsGrey(const CIImageRef& picture, const CIImageRef& texture);
    /// unsharpMaskWithSource(grayscaleEnhanceLips(picture), blurredGrey, intensity) in one pass.
    static CIImageRef unsharpLipsGrey(const CIImageRef& picture, const CIImageRef& blurredGrey, double intensity);
    static CIImageRef thresholdImageDk(const CIImageRef& image, double threshold, double maxValue);
    static CIImageRef thresholdImageDkAndOpaque(const CIImageRef& image, double threshold, double maxValue);
    static CIImageRef makeTransparent(const CIImageRef& image, const CIImageRef& usingMidRValue);
    static CIImageRef makeMidRValueTransparent(const CIImageRef& image);
    static CIImageRef copyImageRtoGBA(const CIImageRef& image);
    /// The picture sharpened by its luminance as CISharpenLuminance does (the blur of radius
    /// `radius` taken of the luminance alone).
    static CIImageRef sharpenLuminance(const CIImageRef& image, double sharpness, double radius = 1.69);
};
