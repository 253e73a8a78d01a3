#pragma once
// Image operations the comic filters share, each over the extent of its first
// image. Kernels of the same name in the filters' descriptions that compute
// differently have their own names here (an inclusive and a strict
// maskInRange); those that compute alike are written once. None clamps its
// result unless it says so.

#include <CoreImage/CIImage.h>
#include <CoreImage/CIKernel.h>

#include <memory>
#include <vector>

namespace cik {
struct KernelDefinition;
}

namespace comic {

/// Applies a colour kernel definition over the extent of the first argument (an
/// image); nullptr when that image is missing. The kernel is built once.
CIImageRef applyColorKernel(const cik::KernelDefinition& definition, const std::vector<CIValue>& arguments);
/// Applies a general kernel definition over `extent`, asking each input for `roi`.
CIImageRef applyGeneralKernel(const cik::KernelDefinition& definition, CGRect extent, const CIKernelROICallback& roi,
                              const std::vector<CIValue>& arguments);
/// Region of interest of input i: the destination grown by reach[i] pixels on every side.
CIKernelROICallback reachROI(std::vector<double> reach);

/// rgb = s × alpha + t × beta + gamma (not clamped), alpha 1.
CIImageRef addWeighted(const CIImageRef& s, const CIImageRef& t, double alpha, double beta, double gamma);
/// (value, value, value, 1) where lower ≤ s.r < upper; s elsewhere.
CIImageRef maskInRangeInclusive(const CIImageRef& image, double lower, double upper, double value);
/// (value, value, value, 1) where lower < s.r < upper; s elsewhere.
CIImageRef maskInRangeStrict(const CIImageRef& image, double lower, double upper, double value);
/// (maxVal, maxVal, maxVal, 1) where s.r > thresh, opaque black elsewhere.
CIImageRef threshold(const CIImageRef& image, double thresh, double maxValue);
/// Opaque white where s.r > thresh, else (rgb × maxValue / thresh, 1).
CIImageRef thresholdDk(const CIImageRef& image, double thresh, double maxValue);
/// Transparent where s.r > thresh, else (rgb × maxValue / thresh, 1).
CIImageRef thresholdDkAndTransparent(const CIImageRef& image, double thresh, double maxValue);
/// (s.r, s.r, s.r, s.a).
CIImageRef copyRtoGB(const CIImageRef& image);
/// v = blobs.r + 2 × lines.r − 1 in r, g, b; alpha 1; over the lines' extent.
CIImageRef mergeLines(const CIImageRef& lines, const CIImageRef& blobs);
/// Per channel blobs.c + 2 × lines.c − 1; alpha 1; over the lines' extent.
CIImageRef mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs);
/// rgb × scale + shift, alpha kept.
CIImageRef scaleRange(const CIImageRef& image, double scale, double shift);
/// Clamped to its extent, Gaussian-blurred by the radius, cropped back.
CIImageRef blurImage(const CIImageRef& image, double radius);
/// "CIColorClamp" with every component between min and max (alpha too).
CIImageRef clampGrayscale(const CIImageRef& image, double minimum, double maximum);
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
/// "CIMaximumComponent".
CIImageRef maximumComponent(const CIImageRef& image);
/// "CIUnsharpMask" with the radius and intensity.
CIImageRef unsharpMask(const CIImageRef& image, double radius, double intensity);
/// The image moved by (dx, dy) ("CIAffineTransform").
CIImageRef translate(const CIImageRef& image, double dx, double dy);
/// The image moved so that its extent starts at the origin.
CIImageRef moveToOrigin(const CIImageRef& image);

/// (s.rgb, 1) and the white-to-black kernel (opaque black where r, g, b > 0.99).
std::shared_ptr<CIColorKernel> restoreAlphaKernel();
/// The kernels of addWeighted, maskInRangeInclusive, threshold and copyRtoGB.
std::shared_ptr<CIColorKernel> addWeightedKernel();
std::shared_ptr<CIColorKernel> maskInRangeInclusiveKernel();
std::shared_ptr<CIColorKernel> thresholdKernel();
std::shared_ptr<CIColorKernel> copyRtoGBKernel();
std::shared_ptr<CIColorKernel> whiteToBlackKernel();

/// Both frames' value images are in range for an integer conversion: false for
/// NaN, infinities and magnitudes an int64 cannot hold.
bool isFiniteForInteger(double v);

}  // namespace comic
