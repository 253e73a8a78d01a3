/*
 * Provides small image operations built on inline colour kernels, on built-in Core Image filters
 * and on general kernels compiled from text. For the last kind, applyGeneralKernel fetches the
 * compiled kernel from a process-wide cache and runs it with a region callback, which reachROI can
 * build.
 */
#include "MQImageOperations.h"

#include <CoreImage/CIFilter.h>
#include <CoreImage/CIKernelDefinition.h>

#include <cmath>
#include <map>
#include <mutex>

using cik::Sample;
using cik::vec4;

namespace imageops {
namespace {

// Results are not clamped, so sums above 1 or below 0 stay in the image; the output is opaque
// whatever the alpha of the inputs.
CIK_COLOR_KERNEL(comic_addWeighted, (Sample s, Sample t, float alpha, float beta, float gamma),
                 { return vec4(s.rgb() * alpha + t.rgb() * beta + gamma, 1.0f); })
CIK_COLOR_KERNEL(comic001_maskInRange, (Sample s, float lowerBound, float upperBound, float value),
                 { return (s.x >= lowerBound && s.x < upperBound) ? vec4(value, value, value, 1.0f) : s; })
CIK_COLOR_KERNEL(comic018_maskInRange, (Sample s, float lowerBound, float upperBound, float value),
                 { return (s.x > lowerBound && s.x < upperBound) ? vec4(value, value, value, 1.0f) : s; })
CIK_COLOR_KERNEL(comic_threshold, (Sample s, float thresh, float maxVal),
                 { return s.x > thresh ? vec4(maxVal, maxVal, maxVal, 1.0f) : vec4(0.0f, 0.0f, 0.0f, 1.0f); })
CIK_COLOR_KERNEL(comic_mergeLines_withBlobs, (Sample lines, Sample blobs), {
    const float v = blobs.x + 2.0f * lines.x - 1.0f;
    return vec4(v, v, v, 1.0f);
})
CIK_COLOR_KERNEL(comic_mergeMultichannelLines_withMultichannelBlobs, (Sample lines, Sample blobs),
                 { return vec4(blobs.rgb() + lines.rgb() * 2.0f - 1.0f, 1.0f); })

std::shared_ptr<CIKernel> kernelFor(const cik::GeneralKernelDefinition& def) {
    // Kept for the whole process: render workers may still ask while it exits.
    static std::mutex m;
    static auto& kernels = *new std::map<const cik::GeneralKernelDefinition*, std::shared_ptr<CIKernel>>;
    std::lock_guard<std::mutex> lock(m);
    // The key is the definition's address, so a definition must stay in place while kernels are in
    // use. A kernel that failed to build leaves the slot empty and is tried again on the next
    // call.
    auto& slot = kernels[&def];
    if (!slot) slot = CIKernel::kernelWithString(def.text);
    return slot;
}

}  // namespace

CIImageRef applyGeneralKernel(const cik::GeneralKernelDefinition& definition, CGRect extent,
                              const CIKernelROICallback& roi, const std::vector<CIValue>& arguments) {
    auto k = kernelFor(definition);
    if (!k || arguments.empty() || !arguments[0].image()) return nullptr;
    return k->applyWithExtent(extent, roi, arguments);
}

// The list gives the extra pixels each input needs on every side and must not be empty, because
// inputs past its end use the last entry. With {0, 3}, input 0 reads just the region r, while
// later inputs turn a 10 by 10 region into 16 by 16.
CIKernelROICallback reachROI(std::vector<double> reach) {
    return [reach = std::move(reach)](int i, CGRect r) {
        const double d = i >= 0 && size_t(i) < reach.size() ? reach[size_t(i)] : reach.back();
        return CGRectInset(r, -d, -d);
    };
}

CIImageRef addWeighted(const CIImageRef& first, const CIImageRef& second, double alpha, double beta, double gamma) {
    if (!second) return nullptr;
    return comic_addWeighted(first, second, alpha, beta, gamma);
}
CIImageRef maskInRangeInclusive(const CIImageRef& image, double lower, double upper, double value) {
    return comic001_maskInRange(image, lower, upper, value);
}
CIImageRef maskInRangeStrict(const CIImageRef& image, double lower, double upper, double value) {
    return comic018_maskInRange(image, lower, upper, value);
}
CIImageRef threshold(const CIImageRef& image, double thresh, double maxValue) {
    return comic_threshold(image, thresh, maxValue);
}
CIImageRef mergeLines(const CIImageRef& lines, const CIImageRef& blobs) {
    if (!blobs) return nullptr;
    return comic_mergeLines_withBlobs(lines, blobs);
}
CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs) {
    if (!blobs) return nullptr;
    return comic_mergeMultichannelLines_withMultichannelBlobs(lines, blobs);
}
// The bounds apply to alpha as well, so a maximum below 1 also makes opaque pixels partly
// transparent.
CIImageRef clampGrayscale(const CIImageRef& image, double minimum, double maximum) {
    if (!image) return nullptr;
    return image->imageByApplyingFilter("CIColorClamp",
                                        {{"inputMinComponents", CIVector({minimum, minimum, minimum, minimum})},
                                         {"inputMaxComponents", CIVector({maximum, maximum, maximum, maximum})}});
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
    // An image already at the origin is returned without a filter step; one at (5, -3) is moved by
    // (-5, 3).
    if (e.origin.x == 0 && e.origin.y == 0) return image;
    return translate(image, -e.origin.x, -e.origin.y);
}

// The bound lies just under 2^53, about 9.007e15, so a value that passes fits a 64-bit integer;
// NaN and infinities fail.
bool isFiniteForInteger(double v) { return std::isfinite(v) && std::fabs(v) < 9.0e15; }

}  // namespace imageops
