#pragma once
// Helpers of the crosshatch filters' kernels and operations: reads of the red
// channel around the destination pixel, and general kernels applied with the
// reach they read.

#include "app/comic/MQComicOperations.h"

#include <CoreImage/CIKernelDefinition.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace comic {

constexpr float kSlope = 0.70921985815603f;

/// The red channel at a whole-pixel offset from the destination pixel.
inline float red(const cik::GeneralPixel& p, int dx, int dy) {
    const cik::vec2 d = p.destCoord();
    return p.sampler(0).pixel(int(cik::floor(d.x)) + dx, int(cik::floor(d.y)) + dy).x;
}
/// The red channel at an offset in pixels, interpolated between pixel centres.
inline float redLinear(const cik::GeneralPixel& p, float dx, float dy) {
    const cik::vec2 d = p.destCoord();
    return p.sampler(0).sample(cik::vec2(d.x + dx, d.y + dy)).x;
}
inline cik::vec4 grey(float v) { return cik::vec4(v, v, v, 1.0f); }

/// Applies a general kernel over the image's extent, asking for `reach` pixels around each tile.
inline CIImageRef neighbours(const cik::KernelDefinition& def, const CIImageRef& image,
                             std::initializer_list<double> numbers, double reach) {
    if (!image) return nullptr;
    std::vector<CIValue> args{CIValue(image)};
    for (double n : numbers) args.emplace_back(n);
    return applyGeneralKernel(def, image->extent(), reachROI({reach}), args);
}

/// What a kernel reading at ±radius asks of its input: the radius rounded up,
/// and one pixel more for the interpolation between pixels.
inline double radiusReach(double radius) { return std::isfinite(radius) ? std::ceil(std::fabs(radius)) + 1.0 : 1.0; }

}  // namespace comic
