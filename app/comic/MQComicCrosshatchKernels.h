#pragma once
// The crosshatch filters' strokes (hatching by tone, contour strokes) and the
// helpers of their kernels: reads of the red channel around the destination
// pixel, and general kernels applied with the reach they read.

#include "app/rendering/MQImageOperations.h"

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
inline CIImageRef neighbours(const cik::GeneralKernelDefinition& def, const CIImageRef& image,
                             std::initializer_list<double> numbers, double reach) {
    if (!image) return nullptr;
    std::vector<CIValue> args{CIValue(image)};
    for (double n : numbers) args.emplace_back(n);
    return imageops::applyGeneralKernel(def, image->extent(), imageops::reachROI({reach}), args);
}

/// Pen hatching of a tone image (its red channel): paper (1) where the tone is 0.5 or
/// lighter, strokes (0.1) `period` pixels apart below it, a second layer across them below
/// 0.4, a third below 0.3, solid below 0.2. The strokes lie at 45° unless `slopes` (a normal
/// map: slopes in red and green about 0.5) is given; then they follow the contours of the
/// slope, their direction taken in steps of 45°, and at 45° where the slope is flat.
/// Paper and strokes stay apart by a threshold at 0.5 after the lines are added (1 + light or
/// dark line − 0.5 stays white; 0.1 + a light line − 0.5 turns white, so light lines cut strokes).
CIImageRef hatch(const CIImageRef& tone, const CIImageRef& slopes, double period);
/// Contour strokes (0.1 on paper 1) where the red channel crosses a multiple of 1/`count`
/// between a pixel and one of its four neighbours: the lines of equal value, two pixels wide.
CIImageRef contourStrokes(const CIImageRef& image, double count);

/// What a kernel reading at ±radius asks of its input: the radius rounded up,
/// and one pixel more for the interpolation between pixels.
inline double radiusReach(double radius) { return std::isfinite(radius) ? std::ceil(std::fabs(radius)) + 1.0 : 1.0; }

/// What a crosshatch filter's kernels are written in: the kernel language's types and the
/// helpers above (`using namespace comic::crosshatch;` in the filter's file).
namespace crosshatch {
using cik::Sample;
using cik::Sampler;
using cik::vec2;
using cik::vec4;
using comic::grey;
using comic::kSlope;
using comic::neighbours;
using comic::radiusReach;
using comic::red;
using comic::redLinear;
}  // namespace crosshatch

}  // namespace comic
