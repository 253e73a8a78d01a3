// The line renderer's own per-pixel kernels, each written once (name, arguments,
// body and text). Value images carry their value in red: 0 a dark line, 1 a
// light line, 0.5 no line.
#include "MQLineoKernels.h"

#include "MQLineoKernelFormulas.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/CoreImage/MQCIKernelBodies.h"

#include <CoreImage/CIBlendFormulas.h>
#include <CoreImage/CIFilter.h>
#include <CoreImage/CIKernelDefinition.h>

#include <algorithm>
#include <cmath>

namespace {
using cik::Color;
using cik::Sample;
using cik::vec3;
using cik::vec4;

// Threshold factor maxValue / threshold; a threshold of 0 or less would divide by zero, so every
// value above 0 counts as above the threshold and 0 itself maps to 0.
float thresholdFactor(float threshold, float maxValue) { return threshold > 0 ? maxValue / threshold : 0.f; }

CIK_COLOR_KERNEL(lineoMaskInRange, (Sample s, float lo, float hi, float v),
                 { return (s.x > lo && s.x < hi) ? vec4(v, v, v, s.w) : s; })

// A value image from two blurs: red v = clamp(l·a + u·b + g, 0, 1) (addWeightedValueImage),
// then every v strictly between 0 and 1 set to 0.5 (maskInRange 0, 1, 0.5): 0 a dark line,
// 1 a light line, 0.5 none. Alpha is l's.
[[gnu::always_inline]] inline vec4 lineValueOf(vec4 l, vec4 u, float a, float b, float g) {
    const float v = cik::clamp(l.x * a + u.x * b + g, 0.0f, 1.0f);
    const float n = (v > 0.0f && v < 1.0f) ? 0.5f : v;
    return vec4(n, n, n, l.w);
}

CIK_COLOR_KERNEL(lineoLineValue, (Sample l, Sample u, float a, float b, float g),
                 { return lineValueOf(l, u, a, b, g); })

// The grey s on a scale where equal steps are equal ratios of brightness: its natural logarithm,
// its slope held at 1 / f below the floor f (0 < f < 1), divided by 1 - ln f so that black is 0 and
// white 1. A difference of blurs of it measures a dark area's detail against the light it has,
// not against white. Alpha is s's.
CIK_COLOR_KERNEL(lineoRelativeGrey, (Sample s, float f), {
    const float lf = std::log(f), x = cik::clamp(s.x, 0.0f, 1.0f);
    const float v = 1.0f + (x >= f ? std::log(x) : lf + (x - f) / f) / (1.0f - lf);
    return vec4(v, v, v, s.w);
})

// The value v, or the earlier value e where no colour channel moved by more than d (a dead band:
// a value keeps what it showed until it has really changed).
CIK_COLOR_KERNEL(lineoHeldValue, (Sample v, Sample e, float d), {
    const float moved = std::max({std::fabs(v.x - e.x), std::fabs(v.y - e.y), std::fabs(v.z - e.z)});
    return moved <= d ? e : v;
})

// Opaque white where some colour channel of v moved by more than m from b, else opaque black.
CIK_COLOR_KERNEL(lineoMovedMask, (Sample v, Sample b, float m), {
    const float moved = std::max({std::fabs(v.x - b.x), std::fabs(v.y - b.y), std::fabs(v.z - b.z)});
    return moved > m ? vec4(1, 1, 1, 1) : vec4(0, 0, 0, 1);
})

// The value v where the spread mask s is above t or some colour channel of v is more than d from
// the held value e; e elsewhere.
CIK_COLOR_KERNEL(lineoHeldWhereStill, (Sample v, Sample e, Sample s, float t, float d), {
    const float drifted = std::max({std::fabs(v.x - e.x), std::fabs(v.y - e.y), std::fabs(v.z - e.z)});
    return s.x > t || drifted > d ? v : e;
})

// The tone value v darkened toward its region's tone (g·r + m, the value both tone blurs give
// where they are the region blur) by at most `band`: a textured area whose region is darker keeps
// none of the lighter patches its texture left within the band of it.
CIK_COLOR_KERNEL(lineoDarkenedTowardRegion, (Sample v, Sample r, float g, float m, float band), {
    auto toward = [&](float x, float y) { return std::min(x, std::max(g * y + m, x - band)); };
    return vec4(toward(v.x, r.x), toward(v.y, r.y), toward(v.z, r.z), v.w);
})

// s laid atop the backdrop b (CISourceAtopCompositing).
[[gnu::always_inline]] inline vec4 atopOf(vec4 s, vec4 b) { return s * b.w + b * (1.0f - s.w); }

// The source s screened over the backdrop b (CIScreenBlendMode), premultiplied in and out.
[[gnu::always_inline]] inline vec4 screenOf(vec4 s, vec4 b) {
    const float as = s.w, ab = b.w;
    const vec3 cb = cik::unpremultiply(b).rgb(), cs = cik::unpremultiply(s).rgb();
    const vec3 co = s.rgb() * (1.0f - ab) + b.rgb() * (1.0f - as) + (cb + cs - cb * cs) * (as * ab);
    return vec4(co, as + ab * (1.0f - as));
}

// lineoLineValue laid atop the colour q (CISourceAtopCompositing onto q) in one pass.
CIK_COLOR_KERNEL(lineoLineValueOnGround, (Sample l, Sample u, float a, float b, float g, Color q),
                 { return atopOf(lineValueOf(l, u, a, b, g), q); })

// The picture's lip-enhancing grey, g = G·max + (1 − G)·min of its channels, with its alpha
// (grayscaleEnhanceLips).
[[gnu::always_inline]] inline vec4 lipsGreyOf(vec4 s) {
    const float g = s.y * std::max({s.x, s.y, s.z}) + (1.0f - s.y) * std::min({s.x, s.y, s.z});
    return vec4(g, g, g, s.w);
}

// The line source sharpened: the picture's lip-enhancing grey and that grey unsharp-masked
// against its blur u, clamp((g − u)·k + g, 0, 1) on all four components (unsharpMaskWithSource).
CIK_COLOR_KERNEL(lineoUnsharpLipsGrey, (Sample s, Sample u, float k), {
    const vec4 l = lipsGreyOf(s);
    return cik::clamp((l - u) * k + l, 0.0f, 1.0f);
})

// Red above t transparent, the rest scaled by m / t and opaque.
[[gnu::always_inline]] inline vec4 darkToTransparentOf(vec4 s, float t, float m) {
    const float k = thresholdFactor(t, m);
    return s.x > t ? vec4(0, 0, 0, 0) : vec4(s.x * k, s.y * k, s.z * k, 1);
}

CIK_COLOR_KERNEL(lineoThresholdDkAndTransparent, (Sample s, float t, float m), { return darkToTransparentOf(s, t, m); })

CIK_COLOR_KERNEL(lineoThresholdDk, (Sample s, float t, float m), {
    const float k = thresholdFactor(t, m);
    return s.x > t ? vec4(1, 1, 1, 1) : vec4(s.x * k, s.y * k, s.z * k, 1);
})

CIK_COLOR_KERNEL(lineoCopyRtoGB, (Sample s), { return vec4(s.x, s.x, s.x, s.w); })

[[gnu::always_inline]] inline vec4 mergeLinesOf(vec4 s, vec4 t) {
    return vec4(std::min(1.f, t.x + 2 * s.x - 1), std::min(1.f, t.y + 2 * s.y - 1), std::min(1.f, t.z + 2 * s.z - 1),
                1);
}

CIK_COLOR_KERNEL(lineoMergeLines, (Sample s, Sample t), { return mergeLinesOf(s, t); })

// The accent value of two blurs (lineoLineValue) merged into the lines s (lineoMergeLines) in one pass.
CIK_COLOR_KERNEL(lineoMergeLineValue, (Sample s, Sample l, Sample u, float a, float b, float g),
                 { return mergeLinesOf(s, lineValueOf(l, u, a, b, g)); })

// The lines s merged with the tones t by the mask m: multiplied in where m is dark, added where
// it is light, by m's distance from the middle.
[[gnu::always_inline]] inline vec4 mergeLinesMaskOf(vec4 s, vec4 t, vec4 m) {
    const float a = std::fabs(m.x - 0.5f) * 2;
    if (m.x < 0.5f) return vec4(t.x * s.x * a, t.y * s.y * a, t.z * s.z * a, 1);
    return vec4(std::min(1.f, t.x + s.x * a), std::min(1.f, t.y + s.y * a), std::min(1.f, t.z + s.z * a),
                std::min(1.f, t.w + s.w * a));
}

CIK_COLOR_KERNEL(lineoMergeLinesMask, (Sample s, Sample t, Sample m), { return mergeLinesMaskOf(s, t, m); })

CIK_COLOR_KERNEL(lineoMakeTransparent, (Sample s, Sample t), { return vec4(s.x, s.y, s.z, std::fabs(t.x - 0.5f) * 2); })

// Also the red value copied to green, blue and alpha's distance from the middle.
CIK_COLOR_KERNEL(lineoMakeMidRValueTransparent, (Sample s), { return vec4(s.x, s.x, s.x, std::fabs(s.x - 0.5f) * 2); })

// The line image's red as grey, with the line colour k screened over it (the blend of
// CIScreenBlendMode, k the source), merged with the tones t by the mask m as
// lineoMergeLinesMask merges: three passes in one, with the same operations in the same order.
CIK_COLOR_KERNEL(lineoMergeColouredLines, (Sample n, Sample t, Sample m, Color k),
                 { return mergeLinesMaskOf(screenOf(k, vec4(n.x, n.x, n.x, n.w)), t, m); })

// The drawing s laid on the paper colour p as the stock blend modes lay a source on a backdrop
// (mode 0 CIMultiplyBlendMode, 1 CIScreenBlendMode, 2 CIOverlayBlendMode: MQLineoPaperCompositeMode's
// values), premultiplied in
// and out, with their operations in their order.
[[gnu::always_inline]] inline float paperChannelOf(float b, float s, float mode) {
    if (mode == 1) return b + s - b * s;
    if (mode == 2) return b <= 0.5f ? s * 2.0f * b : s + (2.0f * b - 1.0f) - s * (2.0f * b - 1.0f);
    return b * s;
}
[[gnu::always_inline]] inline vec4 onPaperOf(vec4 s, vec4 p, float mode) {
    const float as = s.w, ap = p.w;
    const vec3 cs = cik::unpremultiply(s).rgb(), cp = cik::unpremultiply(p).rgb();
    const vec3 f(paperChannelOf(cp.x, cs.x, mode), paperChannelOf(cp.y, cs.y, mode), paperChannelOf(cp.z, cs.z, mode));
    const vec3 co = s.rgb() * (1 - ap) + p.rgb() * (1 - as) + f * (as * ap);
    return vec4(co, as + ap * (1 - as));
}

// The texture x laid over the picture's lip-enhancing grey as CIOverlayBlendMode lays a source
// on a backdrop: two passes in one. A grey texture over the grey gives a grey, which blurs
// keep as one plane.
CIK_COLOR_KERNEL(lineoTexturedLipsGrey, (Sample s, Sample x), { return onPaperOf(x, lipsGreyOf(s), 2); })

// lineoMergeColouredLines laid on the paper colour p by the blend `mode`: four passes in one.
CIK_COLOR_KERNEL(lineoMergeColouredLinesOnPaper, (Sample n, Sample t, Sample m, Color k, Color paper, float mode),
                 { return onPaperOf(mergeLinesMaskOf(screenOf(k, vec4(n.x, n.x, n.x, n.w)), t, m), paper, mode); })

// lineoMergeColouredLines with the texture x laid over it as CIOverlayBlendMode lays a source on
// a backdrop, then on the paper colour as lineoMergeColouredLinesOnPaper: five passes in one.
CIK_COLOR_KERNEL(lineoMergeColouredLinesOnTexturedPaper,
                 (Sample n, Sample t, Sample m, Sample x, Color k, Color paper, float mode), {
                     const vec4 merged = mergeLinesMaskOf(screenOf(k, vec4(n.x, n.x, n.x, n.w)), t, m);
                     return onPaperOf(onPaperOf(x, merged, 2), paper, mode);
                 })

// Banded tones: the colour c with the three-level value of x (thresholdValueImage with the
// thresholds lo and hi) merged into it as lineoMergeLines merges lines, the value as the lines.
// With `soft` above 0 the step up to the light level is a smooth ramp over hi ± soft (the sum
// of x's colour channels, as the thresholds read it): the colour fades into white where a soft
// gradient crosses hi instead of ending at a hard contour. The step down to the dark level
// stays hard. With `light` between 0 and 1 the light level is a tint, the colour taken that
// share of the way to white, and the ramp up to it reads how pale the picture l is at the pixel
// (three times its darkest channel) over hi ± soft: a pale area whose brightness wanders about
// any one step (an overcast sky, a lit wall) is one even light tone rather than a patch of colour
// beside white, and a lit saturated colour, whose darkest channel stays low, keeps its colour.
// Read on the pixel's own colour, as c is, the tint holds where the picture holds still: x, a
// difference of wide blurs, moves with whatever moves near it. In that mode the dark level is
// black only as far as the pixel's own colour is dark (its luminance from 0.2 down to 0.05): a
// mid-dark area that x darkens against lighter surroundings (a house front, foliage's shadows, a
// dark stripe of paint) keeps its colour, and the picture's real darks are filled.
constexpr float kDarkLevelOwnLight = 0.05f, kDarkLevelOwnMidDark = 0.2f;
[[gnu::always_inline]] inline float bandedValueOf(vec4 x, float lo, float hi, float soft) {
    if (soft <= 0.0f) return mqck::threeLevelValue(x, lo, hi);
    const float v = x.x + x.y + x.z;
    return v < lo ? 0.0f : 0.5f + 0.5f * cik::smoothstep(hi - soft, hi + soft, v);
}
[[gnu::always_inline]] inline vec4 bandedTonesOf(vec4 x, vec4 l, vec4 c, float lo, float hi, float soft, float light) {
    if (light <= 0.0f || light >= 1.0f || soft <= 0.0f)
        return mergeLinesOf(mqck::grey(bandedValueOf(x, lo, hi, soft), x.w), c);
    if (x.x + x.y + x.z < lo) {
        const float ink = 1 - cik::smoothstep(kDarkLevelOwnLight, kDarkLevelOwnMidDark, cik::luminance(l.rgb()));
        return vec4(c.x - ink, c.y - ink, c.z - ink, 1);
    }
    const float pale = 3 * std::min(l.x, std::min(l.y, l.z));
    const float k = light * cik::smoothstep(hi - soft, hi + soft, pale);
    return vec4(c.x + (1 - c.x) * k, c.y + (1 - c.y) * k, c.z + (1 - c.z) * k, 1);
}

CIK_COLOR_KERNEL(lineoBandedTones, (Sample x, Sample l, Sample c, float lo, float hi, float soft, float light),
                 { return bandedTonesOf(x, l, c, lo, hi, soft, light); })

// lineoMergeColouredLines, lineoMergeColouredLinesOnPaper and
// lineoMergeColouredLinesOnTexturedPaper with banded tones (x, c) in place of the tone layer t:
// the tones' two passes in the merge's one.
CIK_COLOR_KERNEL(
    lineoMergeColouredLinesOverBands,
    (Sample n, Sample x, Sample l, Sample c, Sample m, Color k, float lo, float hi, float soft, float light),
    { return mergeLinesMaskOf(screenOf(k, vec4(n.x, n.x, n.x, n.w)), bandedTonesOf(x, l, c, lo, hi, soft, light), m); })
CIK_COLOR_KERNEL(lineoMergeColouredLinesOverBandsOnPaper,
                 (Sample n, Sample x, Sample l, Sample c, Sample m, Color k, Color paper, float mode, float lo,
                  float hi, float soft, float light),
                 {
                     const vec4 t = bandedTonesOf(x, l, c, lo, hi, soft, light);
                     return onPaperOf(mergeLinesMaskOf(screenOf(k, vec4(n.x, n.x, n.x, n.w)), t, m), paper, mode);
                 })
CIK_COLOR_KERNEL(lineoMergeColouredLinesOverBandsOnTexturedPaper,
                 (Sample n, Sample x, Sample l, Sample c, Sample m, Sample tex, Color k, Color paper, float mode,
                  float lo, float hi, float soft, float light),
                 {
                     const vec4 t = bandedTonesOf(x, l, c, lo, hi, soft, light);
                     const vec4 merged = mergeLinesMaskOf(screenOf(k, vec4(n.x, n.x, n.x, n.w)), t, m);
                     return onPaperOf(onPaperOf(tex, merged, 2), paper, mode);
                 })

// The Levels tone layer in one pass, each step as its own kernel or filter computes it:
// red darkened to transparent above t (thresholdImageDkAndTransparent, maximum 0.5), red
// quantised in `levels` levels (quantizeValueImage), ranged by scale and shift (scaleRange),
// laid atop the ground colour (CISourceAtopCompositing) and the spot colour screened over
// it (CIScreenBlendMode with the spot colour as the source).
//
// With `soft` above 0 (and a threshold above 0) every step is a short smooth ramp instead: the
// levels' steps as softlyQuantised spreads them, and the edge of the ground over the same part
// of a level's width around t, the tones fading into the ground.
[[gnu::always_inline]] inline vec4 levelsOverGroundOf(vec4 x, float t, float levels, float scale, float shift,
                                                      float soft, vec4 ground, vec4 spot) {
    if (soft <= 0.0f || t <= 0.0f) {
        const vec4 d = darkToTransparentOf(x, t, 0.5f);
        const float v = lineo::quantised(d.x, levels) * scale + shift;
        return screenOf(spot, atopOf(vec4(v, v, v, d.w), ground));
    }
    const float d = x.x * thresholdFactor(t, 0.5f);
    const float halfStep = 0.5f * soft / (levels >= 1.0f ? levels : 1.0f);
    const float a = 1.0f - cik::smoothstep(0.5f - halfStep, 0.5f + halfStep, d);
    // Under a two-tone ground there is one level: the ramp is the ground's edge alone, even about t.
    const float level = levels < 3.0f ? 0.0f : lineo::softlyQuantised(d, levels, soft);
    const float v = (level * scale + shift) * a;
    return screenOf(spot, atopOf(vec4(v, v, v, a), ground));
}

CIK_COLOR_KERNEL(lineoLevelsOverGround,
                 (Sample x, float t, float levels, float scale, float shift, float soft, Color ground, Color spot),
                 { return levelsOverGroundOf(x, t, levels, scale, shift, soft, ground, spot); })

// The colour of c over the luminance of c posterised (CIColorBlendMode with c as the source
// over CIColorPosterize of c as the backdrop), each step as its filter computes it.
[[gnu::always_inline]] inline vec4 colourOverPosterizedOf(vec4 c, float levels) {
    const vec4 p = cik::adjusted(
        [levels](vec4 u) __attribute__((always_inline)) { return cik::posterized(u, levels); }, c);
    return cik::blended(
        [](vec3 b, vec3 s) __attribute__((always_inline)) { return cik::blendfn::color(b, s); }, c, p);
}

CIK_COLOR_KERNEL(lineoColourOverPosterized, (Sample c, float levels), { return colourOverPosterizedOf(c, levels); })

// The colour of c over the luminance of p posterised with soft steps (lineo::softlyPosterised on
// each channel of the unpremultiplied colour).
[[gnu::always_inline]] inline vec4 colourOverSoftlyPosterizedOf(vec4 c, vec4 p, float levels, float soft) {
    const vec4 stepped = cik::adjusted(
        [ levels, soft ](vec4 u) __attribute__((always_inline)) {
            return vec4(lineo::softlyPosterised(u.x, levels, soft), lineo::softlyPosterised(u.y, levels, soft),
                        lineo::softlyPosterised(u.z, levels, soft), u.w);
        },
        p);
    return cik::blended(
        [](vec3 b, vec3 s) __attribute__((always_inline)) { return cik::blendfn::color(b, s); }, c, stepped);
}

CIK_COLOR_KERNEL(lineoColourOverSoftlyPosterized, (Sample c, Sample s, float levels, float soft),
                 { return colourOverSoftlyPosterizedOf(c, s, levels, soft); })

// The red channel's soft threshold (lineo::softStep) on the colour channels, alpha kept.
CIK_COLOR_KERNEL(lineoSoftThreshold, (Sample x, float t, float halfWidth), {
    const float v = lineo::softStep(x.x, t, halfWidth);
    return vec4(v, v, v, x.w);
})

// Luminance sharpening in two steps: the luminance as a grey plane (WMLuminance), which
// blurs as one plane, and the picture moved by its luminance's distance from that blur.
// Luminance is linear, so the blur of the luminance is the luminance of the blurred picture.
CIK_COLOR_KERNEL(lineoSharpenLuminance, (Sample c, Sample b, float k),
                 { return vec4(c.rgb() + (cik::luminance(c.rgb()) - b.x) * k, c.w); })

}  // namespace

CIImageRef MQLineoKernels::maskInRange(const CIImageRef& image, double lower, double upper, double value) {
    return lineoMaskInRange(image, lower, upper, value);
}
CIImageRef MQLineoKernels::thresholdImageDkAndTransparent(const CIImageRef& image, double threshold, double maxValue) {
    return lineoThresholdDkAndTransparent(image, threshold, maxValue);
}
CIImageRef MQLineoKernels::copyImageRtoGB(const CIImageRef& image) { return lineoCopyRtoGB(image); }
CIImageRef MQLineoKernels::mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs) {
    return lineoMergeLines(lines, blobs);
}
CIImageRef MQLineoKernels::mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs,
                                                  const CIImageRef& mask) {
    return lineoMergeLinesMask(lines, blobs, mask);
}
CIImageRef MQLineoKernels::thresholdImageDk(const CIImageRef& image, double threshold, double maxValue) {
    return lineoThresholdDk(image, threshold, maxValue);
}
CIImageRef MQLineoKernels::thresholdImageDkAndOpaque(const CIImageRef& image, double threshold, double maxValue) {
    return thresholdImageDk(image, threshold, maxValue);
}
CIImageRef MQLineoKernels::makeTransparent(const CIImageRef& image, const CIImageRef& usingMidRValue) {
    return lineoMakeTransparent(image, usingMidRValue);
}
CIImageRef MQLineoKernels::makeMidRValueTransparent(const CIImageRef& image) {
    return lineoMakeMidRValueTransparent(image);
}
CIImageRef MQLineoKernels::copyImageRtoGBA(const CIImageRef& image) {
    // The same formula as makeMidRValueTransparent.
    return lineoMakeMidRValueTransparent(image);
}
CIImageRef MQLineoKernels::sharpenLuminance(const CIImageRef& image, double sharpness, double radius) {
    const CIImageRef grey = image->imageByApplyingFilter(kWMLuminanceFilterName);
    if (!grey) return nullptr;
    const CIImageRef blurred = grey->imageByClampingToExtent()
                                   ->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, radius}})
                                   ->imageByCroppingToRect(image->extent());
    return lineoSharpenLuminance(image, blurred, sharpness);
}
CIImageRef MQLineoKernels::mergeColouredLines(const CIImageRef& lines, const CIImageRef& blobs, const CIImageRef& mask,
                                              const CIColor& colour) {
    return lineoMergeColouredLines(lines, blobs, mask, colour);
}
CIImageRef MQLineoKernels::mergeColouredLinesOnPaper(const CIImageRef& lines, const CIImageRef& blobs,
                                                     const CIImageRef& mask, const CIColor& colour,
                                                     const CIColor& paper, MQLineoPaperCompositeMode mode) {
    return lineoMergeColouredLinesOnPaper(lines, blobs, mask, colour, paper, int(mode));
}
CIImageRef MQLineoKernels::mergeColouredLinesOnTexturedPaper(const CIImageRef& lines, const CIImageRef& blobs,
                                                             const CIImageRef& mask, const CIImageRef& texture,
                                                             const CIColor& colour, const CIColor& paper,
                                                             MQLineoPaperCompositeMode mode) {
    return lineoMergeColouredLinesOnTexturedPaper(lines, blobs, mask, texture, colour, paper, int(mode));
}
namespace {
const CIImageRef& litOf(const MQLineoBandedTones& bands) { return bands.lit ? bands.lit : bands.value; }
}  // namespace
CIImageRef MQLineoKernels::mergeColouredLinesOver(const CIImageRef& lines, const MQLineoBandedTones& bands,
                                                  const CIImageRef& mask, const CIColor& lineColour) {
    return lineoMergeColouredLinesOverBands(lines, bands.value, litOf(bands), bands.colour, mask, lineColour,
                                            bands.lower, bands.upper, bands.soft, bands.light);
}
CIImageRef MQLineoKernels::mergeColouredLinesOverOnPaper(const CIImageRef& lines, const MQLineoBandedTones& bands,
                                                         const CIImageRef& mask, const CIColor& lineColour,
                                                         const CIColor& paper, MQLineoPaperCompositeMode mode) {
    return lineoMergeColouredLinesOverBandsOnPaper(lines, bands.value, litOf(bands), bands.colour, mask, lineColour,
                                                   paper, int(mode), bands.lower, bands.upper, bands.soft, bands.light);
}
CIImageRef MQLineoKernels::mergeColouredLinesOverOnTexturedPaper(const CIImageRef& lines,
                                                                 const MQLineoBandedTones& bands,
                                                                 const CIImageRef& mask, const CIImageRef& texture,
                                                                 const CIColor& lineColour, const CIColor& paper,
                                                                 MQLineoPaperCompositeMode mode) {
    return lineoMergeColouredLinesOverBandsOnTexturedPaper(lines, bands.value, litOf(bands), bands.colour, mask,
                                                           texture, lineColour, paper, int(mode), bands.lower,
                                                           bands.upper, bands.soft, bands.light);
}
CIImageRef MQLineoKernels::levelsOverGround(const CIImageRef& image, double threshold, double levels, double scale,
                                            double shift, double soft, const CIColor& ground, const CIColor& spot) {
    return lineoLevelsOverGround(image, threshold, levels, scale, shift, soft, ground, spot);
}
CIImageRef MQLineoKernels::bandedTones(const MQLineoBandedTones& bands) {
    return lineoBandedTones(bands.value, litOf(bands), bands.colour, bands.lower, bands.upper, bands.soft, bands.light);
}
CIImageRef MQLineoKernels::colourOverPosterized(const CIImageRef& image, double levels) {
    return lineoColourOverPosterized(image, levels);
}
CIImageRef MQLineoKernels::colourOverSoftlyPosterized(const CIImageRef& colour, const CIImageRef& image, double levels,
                                                      double soft) {
    return lineoColourOverSoftlyPosterized(colour, image, levels, soft);
}
CIImageRef MQLineoKernels::softThreshold(const CIImageRef& image, double threshold, double halfWidth) {
    return lineoSoftThreshold(image, threshold, halfWidth);
}
CIImageRef MQLineoKernels::lineValue(const CIImageRef& lower, const CIImageRef& upper, double a, double b, double g) {
    return lineoLineValue(lower, upper, a, b, g);
}
CIImageRef MQLineoKernels::relativeGrey(const CIImageRef& grey, double floor) { return lineoRelativeGrey(grey, floor); }
CIImageRef MQLineoKernels::heldValue(const CIImageRef& value, const CIImageRef& earlier, double band) {
    return lineoHeldValue(value, earlier, band);
}
CIImageRef MQLineoKernels::movedMask(const CIImageRef& value, const CIImageRef& before, double moved) {
    return lineoMovedMask(value, before, moved);
}
CIImageRef MQLineoKernels::heldWhereStill(const CIImageRef& value, const CIImageRef& held, const CIImageRef& moving,
                                          double threshold, double drifted) {
    return lineoHeldWhereStill(value, held, moving, threshold, drifted);
}
CIImageRef MQLineoKernels::darkenedTowardRegion(const CIImageRef& value, const CIImageRef& region, double gain,
                                                double mid, double band) {
    return lineoDarkenedTowardRegion(value, region, gain, mid, band);
}
CIImageRef MQLineoKernels::lineValueOnGround(const CIImageRef& lower, const CIImageRef& upper, double a, double b,
                                             double g, const CIColor& ground) {
    return lineoLineValueOnGround(lower, upper, a, b, g, ground);
}
CIImageRef MQLineoKernels::mergeLineValue(const CIImageRef& lines, const CIImageRef& lower, const CIImageRef& upper,
                                          double a, double b, double g) {
    return lineoMergeLineValue(lines, lower, upper, a, b, g);
}
CIImageRef MQLineoKernels::texturedLipsGrey(const CIImageRef& picture, const CIImageRef& texture) {
    return lineoTexturedLipsGrey(picture, texture);
}
CIImageRef MQLineoKernels::unsharpLipsGrey(const CIImageRef& picture, const CIImageRef& blurredGrey, double intensity) {
    return lineoUnsharpLipsGrey(picture, blurredGrey, intensity);
}
