/*
 * Supplies the comic filters' per-pixel arithmetic, masks, strokes and wrappers around built-in
 * Core Image filters. The kernel definitions come first; a public function picks one, gets its
 * built kernel and applies it to the arguments. Built kernels are the only shared state, kept in
 * two ways: a locked map for definitions handed in by callers, and a static at each place that
 * names its definition directly. The image functions return nullptr when an image they need is
 * missing, so a chain of them passes the failure on to its end.
 */
#include "MQComicOperations.h"

#include "app/rendering/MQCIKernels.h"

#include <CoreImage/CIFilter.h>
#include <CoreImage/CIKernelDefinition.h>

#include <cmath>
#include <map>
#include <mutex>

using cik::Sample;
using cik::vec4;

namespace comic {
namespace {

// The range masks and thresholds below test red alone, so on a colour image the other channels do
// not affect the choice; whiteToBlack tests all three.
CIK_COLOR_KERNEL(comic_addWeighted, (Sample s, Sample t, float alpha, float beta, float gamma),
                 { return vec4(s.rgb() * alpha + t.rgb() * beta + gamma, 1.0f); })
CIK_COLOR_KERNEL(comic001_maskInRange, (Sample s, float lowerBound, float upperBound, float value),
                 { return (s.x >= lowerBound && s.x < upperBound) ? vec4(value, value, value, 1.0f) : s; })
CIK_COLOR_KERNEL(comic018_maskInRange, (Sample s, float lowerBound, float upperBound, float value),
                 { return (s.x > lowerBound && s.x < upperBound) ? vec4(value, value, value, 1.0f) : s; })
CIK_COLOR_KERNEL(comic_threshold, (Sample s, float thresh, float maxVal),
                 { return s.x > thresh ? vec4(maxVal, maxVal, maxVal, 1.0f) : vec4(0.0f, 0.0f, 0.0f, 1.0f); })
CIK_COLOR_KERNEL(comic_thresholdImageDk, (Sample s, float thresh, float scaleDk),
                 { return s.x > thresh ? vec4(1.0f, 1.0f, 1.0f, 1.0f) : vec4(s.rgb() * scaleDk, 1.0f); })
CIK_COLOR_KERNEL(comic_thresholdImageDkAndTransparent, (Sample s, float thresh, float scaleDk),
                 { return s.x > thresh ? vec4(0.0f, 0.0f, 0.0f, 0.0f) : vec4(s.rgb() * scaleDk, 1.0f); })
CIK_COLOR_KERNEL(comic_copyRtoGB, (Sample s), { return vec4(s.x, s.x, s.x, s.w); })
CIK_COLOR_KERNEL(comic_mergeLines_withBlobs, (Sample lines, Sample blobs), {
    const float v = blobs.x + 2.0f * lines.x - 1.0f;
    return vec4(v, v, v, 1.0f);
})
CIK_COLOR_KERNEL(comic_mergeMultichannelLines_withMultichannelBlobs, (Sample lines, Sample blobs),
                 { return vec4(blobs.rgb() + lines.rgb() * 2.0f - 1.0f, 1.0f); })
CIK_COLOR_KERNEL(comic_scaleRange, (Sample s, float sScale, float sShift),
                 { return vec4(s.rgb() * sScale + sShift, s.w); })
CIK_COLOR_KERNEL(comic_restoreAlphaKernel, (Sample s), { return vec4(s.rgb(), 1.0f); })
CIK_COLOR_KERNEL(comic_whiteToBlack, (Sample s),
                 { return (s.x > 0.99f && s.y > 0.99f && s.z > 0.99f) ? vec4(0.0f, 0.0f, 0.0f, 1.0f) : s; })

std::shared_ptr<CIKernel> kernelFor(const cik::KernelDefinition& def) {
    // Kept for the whole process: render workers may still ask while it exits.
    static std::mutex m;
    // The key is the definition's address, not its text, so a definition must outlive every later
    // call; a different one at the same address would get the old kernel.
    static auto& kernels = *new std::map<const cik::KernelDefinition*, std::shared_ptr<CIKernel>>;
    std::lock_guard<std::mutex> lock(m);
    // The lock is held while the kernel is built, so two threads asking for the same definition
    // build it once. A failed build leaves the slot null and is tried again on the next call.
    auto& slot = kernels[&def];
    if (!slot) slot = CIKernel::kernelWithString(def.text);
    return slot;
}

// Only the first argument is checked, as it gives the extent; functions with a second image check
// that one themselves.
CIImageRef applyColor(const std::shared_ptr<CIColorKernel>& k, const std::vector<CIValue>& args) {
    if (!k || args.empty() || !args[0].image()) return nullptr;
    return k->applyWithExtent(args[0].image()->extent(), args);
}

// Each expansion is a lambda of its own with its own static, built on first use under C++'s
// thread-safe initialisation. addWeighted and addWeightedKernel therefore hold separate kernel
// objects of the same text. Unlike in kernelFor, a null result stays.
#define COMIC_KERNEL(def)                                                \
    []() {                                                               \
        static const auto k = CIColorKernel::kernelWithString(def.text); \
        return k;                                                        \
    }()

// A stroke of one hatching layer: the pixel lies within the first 0.35 of a
// period along the direction (cx, cy).
bool onStroke(cik::vec2 d, float cx, float cy, float period) {
    // The projection on the direction is counted in periods: at period 10 distances 0 to just
    // under 3.5 are stroke, the rest up to 10 is paper.
    const float c = (d.x * cx + d.y * cy) / period;
    return c - std::floor(c) < 0.35f;
}

CIK_GENERAL_KERNEL(comic_hatch, (cik::Sampler s, cik::Sampler slopes, float period, float withSlopes), {
    const cik::vec2 d = p.destCoord();
    const float v = p.sampler(0).pixel(int(std::floor(d.x)), int(std::floor(d.y))).x;
    if (v >= 0.5f) return cik::vec4(1.0f, 1.0f, 1.0f, 1.0f);
    if (v < 0.2f) return cik::vec4(0.1f, 0.1f, 0.1f, 1.0f);
    // The first layer's direction: 45°, or across the slope in steps of 45°.
    float angle = 0.78539816f;
    if (withSlopes > 0.5f) {
        const cik::vec4 n = p.sampler(1).pixel(int(std::floor(d.x)), int(std::floor(d.y)));
        const float gx = n.x - 0.5f, gy = n.y - 0.5f;
        // Rounding to whole eighths of a turn keeps neighbouring strokes parallel: gx = 0.1, gy =
        // 0.03 is about 0.29 rad, or 0.37 steps, which rounds to angle 0 and gives vertical
        // strokes.
        if (gx * gx + gy * gy > 1.6e-5f) angle = 0.78539816f * std::round(std::atan2(gy, gx) / 0.78539816f);
    }
    bool stroke = onStroke(d, std::cos(angle), std::sin(angle), period);
    if (v < 0.4f) stroke = stroke || onStroke(d, -std::sin(angle), std::cos(angle), period);
    if (v < 0.3f) stroke = stroke || onStroke(d, std::cos(angle + 0.78539816f), std::sin(angle + 0.78539816f), period);
    const float g = stroke ? 0.1f : 1.0f;
    return cik::vec4(g, g, g, 1.0f);
})
CIK_GENERAL_KERNEL(comic_contourStrokes, (cik::Sampler s, float count), {
    const cik::vec2 d = p.destCoord();
    const int x = int(std::floor(d.x)), y = int(std::floor(d.y));
    const float k = std::floor(p.sampler(0).pixel(x, y).x * count);
    const bool edge = std::floor(p.sampler(0).pixel(x - 1, y).x * count) != k ||
                      std::floor(p.sampler(0).pixel(x + 1, y).x * count) != k ||
                      std::floor(p.sampler(0).pixel(x, y - 1).x * count) != k ||
                      std::floor(p.sampler(0).pixel(x, y + 1).x * count) != k;
    const float g = edge ? 0.1f : 1.0f;
    return cik::vec4(g, g, g, 1.0f);
})

}  // namespace

CIImageRef applyColorKernel(const cik::KernelDefinition& definition, const std::vector<CIValue>& arguments) {
    // The cast gives null for a definition that is not a colour kernel, and applyColor turns that
    // into nullptr.
    return applyColor(std::dynamic_pointer_cast<CIColorKernel>(kernelFor(definition)), arguments);
}

CIImageRef applyGeneralKernel(const cik::KernelDefinition& definition, CGRect extent, const CIKernelROICallback& roi,
                              const std::vector<CIValue>& arguments) {
    auto k = kernelFor(definition);
    if (!k || arguments.empty() || !arguments[0].image()) return nullptr;
    return k->applyWithExtent(extent, roi, arguments);
}

// The callback owns its list, because Core Image may call it at render time, after this function
// has returned.
CIKernelROICallback reachROI(std::vector<double> reach) {
    return [reach = std::move(reach)](int i, CGRect r) {
        // An input past the end of the list takes the last reach, so the list needs at least one
        // entry. The negative inset grows the rectangle: reach 2 turns 100 × 100 at (0, 0) into
        // 104 × 104 at (-2, -2).
        const double d = i >= 0 && size_t(i) < reach.size() ? reach[size_t(i)] : reach.back();
        return CGRectInset(r, -d, -d);
    };
}

CIImageRef addWeighted(const CIImageRef& s, const CIImageRef& t, double alpha, double beta, double gamma) {
    if (!t) return nullptr;
    return applyColor(COMIC_KERNEL(comic_addWeighted), {s, t, alpha, beta, gamma});
}
// With lower = 0.25 a pixel of exactly 0.25 is replaced here and kept by maskInRangeStrict; the
// upper bound is left out by both.
CIImageRef maskInRangeInclusive(const CIImageRef& image, double lower, double upper, double value) {
    return applyColor(COMIC_KERNEL(comic001_maskInRange), {image, lower, upper, value});
}
CIImageRef maskInRangeStrict(const CIImageRef& image, double lower, double upper, double value) {
    return applyColor(COMIC_KERNEL(comic018_maskInRange), {image, lower, upper, value});
}
CIImageRef threshold(const CIImageRef& image, double thresh, double maxValue) {
    return applyColor(COMIC_KERNEL(comic_threshold), {image, thresh, maxValue});
}
CIImageRef thresholdDk(const CIImageRef& image, double thresh, double maxValue) {
    return applyColor(COMIC_KERNEL(comic_thresholdImageDk), {image, thresh, maxValue / thresh});
}
CIImageRef thresholdDkAndTransparent(const CIImageRef& image, double thresh, double maxValue) {
    return applyColor(COMIC_KERNEL(comic_thresholdImageDkAndTransparent), {image, thresh, maxValue / thresh});
}
CIImageRef copyRtoGB(const CIImageRef& image) { return applyColor(COMIC_KERNEL(comic_copyRtoGB), {image}); }
// A line value of 0.5 is neutral: blob 0.8 stays 0.8, while a line of 0.2 lowers it to 0.2.
// Results can leave 0 to 1, for example 1.8 for a line of 1.
CIImageRef mergeLines(const CIImageRef& lines, const CIImageRef& blobs) {
    if (!blobs) return nullptr;
    return applyColor(COMIC_KERNEL(comic_mergeLines_withBlobs), {lines, blobs});
}
CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs) {
    if (!blobs) return nullptr;
    return applyColor(COMIC_KERNEL(comic_mergeMultichannelLines_withMultichannelBlobs), {lines, blobs});
}
CIImageRef scaleRange(const CIImageRef& image, double scale, double shift) {
    return applyColor(COMIC_KERNEL(comic_scaleRange), {image, scale, shift});
}
CIImageRef blurImage(const CIImageRef& image, double radius) {
    return image ? app::MQCIKernels::blurImage(image, radius) : nullptr;
}
// Alpha is limited as well, so a maximum below 1 makes an opaque image partly transparent.
CIImageRef clampGrayscale(const CIImageRef& image, double minimum, double maximum) {
    if (!image) return nullptr;
    return image->imageByApplyingFilter("CIColorClamp",
                                        {{"inputMinComponents", CIVector({minimum, minimum, minimum, minimum})},
                                         {"inputMaxComponents", CIVector({maximum, maximum, maximum, maximum})}});
}
CIImageRef hatch(const CIImageRef& tone, const CIImageRef& slopes, double period) {
    if (!tone) return nullptr;
    // Both samplers are read at the destination pixel itself, hence the reach of 0 for each.
    return applyGeneralKernel(comic_hatch, tone->extent(), reachROI({0, 0}),
                              {CIValue(tone), CIValue(slopes ? slopes : tone), period, slopes ? 1.0 : 0.0});
}
CIImageRef contourStrokes(const CIImageRef& image, double count) {
    if (!image) return nullptr;
    // Two pixels on either side of a step see each other: at count 4, tones 0.24 and 0.30 fall in
    // steps 0 and 1, so both turn dark.
    return applyGeneralKernel(comic_contourStrokes, image->extent(), reachROI({1}), {CIValue(image), count});
}
CIImageRef maximumComponent(const CIImageRef& image) {
    return image ? image->imageByApplyingFilter("CIMaximumComponent") : nullptr;
}
CIImageRef unsharpMask(const CIImageRef& image, double radius, double intensity) {
    if (!image) return nullptr;
    return image->imageByApplyingFilter("CIUnsharpMask",
                                        {{kCIInputRadiusKey, radius}, {kCIInputIntensityKey, intensity}});
}
CIImageRef translate(const CIImageRef& image, double dx, double dy) {
    if (!image) return nullptr;
    return image->imageByApplyingFilter("CIAffineTransform",
                                        {{kCIInputTransformKey, CGAffineTransformMakeTranslation(dx, dy)}});
}
CIImageRef moveToOrigin(const CIImageRef& image) {
    if (!image) return nullptr;
    const CGRect e = image->extent();
    // An image already at the origin is returned as it is, without another filter step; one
    // starting at (12, -3) moves by (-12, 3).
    if (e.origin.x == 0 && e.origin.y == 0) return image;
    return translate(image, -e.origin.x, -e.origin.y);
}

std::shared_ptr<CIColorKernel> restoreAlphaKernel() { return COMIC_KERNEL(comic_restoreAlphaKernel); }
std::shared_ptr<CIColorKernel> whiteToBlackKernel() { return COMIC_KERNEL(comic_whiteToBlack); }
std::shared_ptr<CIColorKernel> addWeightedKernel() { return COMIC_KERNEL(comic_addWeighted); }
std::shared_ptr<CIColorKernel> maskInRangeInclusiveKernel() { return COMIC_KERNEL(comic001_maskInRange); }
std::shared_ptr<CIColorKernel> thresholdKernel() { return COMIC_KERNEL(comic_threshold); }
std::shared_ptr<CIColorKernel> copyRtoGBKernel() { return COMIC_KERNEL(comic_copyRtoGB); }

// The limit lies far inside int64's range and just below 2^53, up to which a double holds every
// whole number exactly.
bool isFiniteForInteger(double v) { return std::isfinite(v) && std::fabs(v) < 9.0e15; }

}  // namespace comic
