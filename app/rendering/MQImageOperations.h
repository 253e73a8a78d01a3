#pragma once
// Image operations the comic filters and the earlier line-filter generations
// share, each over the extent of its first image. Operations of the same name
// that compute differently have their own names here (an inclusive and a strict
// maskInRange). Operations that compute as the line renderer's kernels
// (MQLineoKernels) or the kernel library's (MQCIKernels) do are theirs, not
// here. None clamps its result unless it says so.

#include <CoreImage/CIImage.h>
#include <CoreImage/CIKernel.h>

#include <vector>

namespace cik {
struct GeneralKernelDefinition;
}

namespace imageops {

/// Applies a general kernel definition over `extent`, asking each input for `roi`; nullptr
/// when the first argument is not an image. The kernel is built once.
CIImageRef applyGeneralKernel(const cik::GeneralKernelDefinition& definition, CGRect extent,
                              const CIKernelROICallback& roi, const std::vector<CIValue>& arguments);
/// Region of interest of input i: the destination grown by reach[i] pixels on every side.
CIKernelROICallback reachROI(std::vector<double> reach);

/// rgb = first × alpha + second × beta + gamma (not clamped), alpha 1; nullptr without a second.
CIImageRef addWeighted(const CIImageRef& first, const CIImageRef& second, double alpha, double beta, double gamma);
/// (value, value, value, 1) where lower ≤ s.r < upper; s elsewhere.
CIImageRef maskInRangeInclusive(const CIImageRef& image, double lower, double upper, double value);
/// (value, value, value, 1) where lower < s.r < upper; s elsewhere.
CIImageRef maskInRangeStrict(const CIImageRef& image, double lower, double upper, double value);
/// (maxVal, maxVal, maxVal, 1) where s.r > thresh, opaque black elsewhere.
CIImageRef threshold(const CIImageRef& image, double thresh, double maxValue);
/// v = blobs.r + 2 × lines.r − 1 in r, g, b; alpha 1; over the lines' extent.
CIImageRef mergeLines(const CIImageRef& lines, const CIImageRef& blobs);
/// Per channel blobs.c + 2 × lines.c − 1; alpha 1; over the lines' extent.
CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs);
/// "CIColorClamp" with every component between min and max (alpha too).
CIImageRef clampGrayscale(const CIImageRef& image, double minimum, double maximum);
/// "CIMaximumComponent".
CIImageRef maximumComponent(const CIImageRef& image);
/// "CIUnsharpMask" with the radius and intensity.
CIImageRef unsharpMask(const CIImageRef& image, double radius, double intensity);
/// The image moved by (dx, dy) ("CIAffineTransform").
CIImageRef translate(const CIImageRef& image, double dx, double dy);
/// The image moved so that its extent starts at the origin.
CIImageRef moveToOrigin(const CIImageRef& image);

/// Both frames' value images are in range for an integer conversion: false for
/// NaN, infinities and magnitudes an int64 cannot hold.
bool isFiniteForInteger(double v);

}  // namespace imageops
