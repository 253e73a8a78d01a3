// Crosshatch comic filters 004, 005 and 006: their kernels and operations.
#include "MQVideoComicFilter004_Crosshatch.h"
#include "MQVideoComicFilter005_Crosshatch.h"
#include "MQVideoComicFilter006_Crosshatch_LUT.h"

#include "app/rendering/MQBundleResource.h"

#include <CoreImage/CIKernelDefinition.h>
#include <UIKit/UIImage.h>

#include <cmath>

using cik::Sample;
using cik::Sampler;
using cik::vec2;
using cik::vec4;

namespace {

// Factor on the difference of two neighbouring reds before 0.5 is added. For reds between 0 and 1
// and an amplitude of 1 the result runs from about -0.21 to 1.21, and the kernels do not clamp it.
constexpr float kSlope = 0.70921985815603f;

/// The red channel at a whole-pixel offset from the destination pixel.
inline float red(const cik::GeneralPixel& p, int dx, int dy) {
    // The destination point is a pixel centre such as 10.5, so the floor gives pixel 10 and dx =
    // -1 reads pixel 9.
    const vec2 d = p.destCoord();
    return p.sampler(0).pixel(int(cik::floor(d.x)) + dx, int(cik::floor(d.y)) + dy).x;
}
/// The red channel at an offset in pixels, interpolated between pixel centres.
inline float redLinear(const cik::GeneralPixel& p, float dx, float dy) {
    // A whole offset lands on a pixel centre again; an offset of 1.5 mixes two pixels equally.
    const vec2 d = p.destCoord();
    return p.sampler(0).sample(vec2(d.x + dx, d.y + dy)).x;
}
inline vec4 grey(float v) { return vec4(v, v, v, 1.0f); }

// ---- 004 ----
CIK_GENERAL_KERNEL(comic004_convertValueToNormal, (Sampler s), {
    return vec4(kSlope * (red(p, -1, 0) - red(p, 1, 0)) + 0.5f, kSlope * (red(p, 0, -1) - red(p, 0, 1)) + 0.5f, 0.0f,
                1.0f);
})
CIK_GENERAL_KERNEL(comic004_convertValueToNormalAngle, (Sampler s), {
    const vec2 n = cik::normalize(vec2(red(p, -1, 0) - red(p, 1, 0), red(p, 0, -1) - red(p, 0, 1)));
    return grey(std::fabs(n.x));
})
CIK_COLOR_KERNEL(comic004_convertNormalMapToValue, (Sample s), { return grey(200.0f * cik::mod(s.x, 0.05f)); })
CIK_COLOR_KERNEL(comic004_bandImage, (Sample s), { return grey(10.0f * cik::mod(s.x, 0.1f)); })
CIK_COLOR_KERNEL(comic004_bugShadedGrid, (Sample s), { return grey(20.0f * cik::mod(s.x, 0.1f)); })
CIK_COLOR_KERNEL(comic004_bandImageByValue, (Sample s), {
    const float minV = std::max(s.x, 0.1f);
    return grey(cik::fract(1.0f / minV));
})

// ---- 005 ----
CIK_COLOR_KERNEL(comic005_convertNormalMapToValue, (Sample s), { return grey(std::fabs(s.x)); })
CIK_GENERAL_KERNEL(comic005_convertValueToNormalAmplitude, (Sampler s, float amplitude), {
    const float k = kSlope * amplitude;
    return vec4(k * (red(p, -1, 0) - red(p, 1, 0)) + 0.5f, k * (red(p, 0, -1) - red(p, 0, 1)) + 0.5f, 0.0f, 1.0f);
})
CIK_GENERAL_KERNEL(comic005_convertValueToNormal_amplitude_radius, (Sampler s, float amplitude, float radius), {
    const float k = kSlope * amplitude;
    const float L = redLinear(p, -radius, 0), R = redLinear(p, radius, 0);
    const float D = redLinear(p, 0, -radius), U = redLinear(p, 0, radius);
    return vec4(k * (L - R) + 0.5f, k * (D - U) + 0.5f, red(p, 0, 0), 1.0f);
})
CIK_GENERAL_KERNEL(comic005_convertValueToSlopeIntensityMap, (Sampler s), {
    const float S = red(p, 0, 0), L = red(p, -1, 0), D = red(p, 0, -1);
    return grey(std::max({S, L, D}) - std::min({S, L, D}));
})
CIK_GENERAL_KERNEL(comic005_convertValueToSlopeIntensityMap_s_r, (Sampler s, float radius), {
    const float S = red(p, 0, 0), L = redLinear(p, -radius, 0), R = redLinear(p, radius, 0);
    const float D = redLinear(p, 0, -radius), U = redLinear(p, 0, radius);
    return grey(std::max({S, L, R, D, U}) - std::min({S, L, R, D, U}));
})
CIK_GENERAL_KERNEL(comic005_convertValueToEdgyMap, (Sampler s), {
    const float S = red(p, 0, 0), L = red(p, -1, 0), D = red(p, 0, -1);
    return grey(S == L && S == D ? 1.0f : 0.0f);
})
CIK_GENERAL_KERNEL(comic005_convertValueToEdgyMap_s_threshold, (Sampler s, float threshold), {
    const float S = red(p, 0, 0), L = red(p, -1, 0), D = red(p, 0, -1);
    const float range = std::max({S, L, D}) - std::min({S, L, D});
    return grey(range < threshold && S == L && S == D ? 1.0f : 0.0f);
})
CIK_COLOR_KERNEL(comic005_quantizeImageLevels, (Sample s, float levels),
                 { return grey(levels == 0.0f ? 0.0f : cik::floor(s.x * levels) / levels); })
CIK_COLOR_KERNEL(comic005_quantizeValueImage_s_minLevels_levelsRange,
                 (Sample s, Sample d, float minLevels, float levelsRange), {
                     const float n = minLevels + (1.0f - d.x) * levelsRange;
                     return grey(n == 1.0f ? 0.0f : cik::floor(s.x * n) / (n - 1.0f));
                 })
CIK_COLOR_KERNEL(comic005_quantizeImageLevelsBySlope, (Sample s, Sample d, float levels), {
    const float n = levels * (1.0f - d.x);
    return grey(n == 0.0f ? 0.0f : cik::floor(s.x * n) / n);
})
CIK_COLOR_KERNEL(comic005_bandImage_s_sliceFraction, (Sample s, float sliceFraction), {
    return grey(sliceFraction == 0.0f || !std::isfinite(sliceFraction)
                    ? 0.0f
                    : cik::mod(s.x, sliceFraction) * (1.0f / sliceFraction));
})

// ---- 006 ----
CIK_GENERAL_KERNEL(comic006_convertValueToUVPatches, (Sampler s, float amplitude, float radius), {
    const float k = kSlope * amplitude;
    const float L = redLinear(p, -radius, 0), R = redLinear(p, radius, 0);
    const float D = redLinear(p, 0, -radius), U = redLinear(p, 0, radius);
    const vec2 n = cik::normalize(vec2(k * (L - R), k * (D - U)));
    const float angle = 0.5f * n.y + 0.5f;
    return vec4(4.0f * cik::mod(red(p, 0, 0), 0.25f), 4.0f * cik::mod(angle, 0.25f), 0.0f, 1.0f);
})
CIK_GENERAL_KERNEL(comic006_convertNormalMapToTextureLookup_s_t, (Sampler s, Sampler t), {
    const vec2 d = p.destCoord();
    const vec4 n = p.sampler(0).pixel(int(cik::floor(d.x)), int(cik::floor(d.y)));
    return vec4(n.x, n.y, 10.0f * cik::mod(n.z, 0.1f), 1.0f);
})

CIImageRef neighbours(const cik::KernelDefinition& def, const CIImageRef& image, std::vector<CIValue> args,
                      double reach) {
    // Checked first because the extent is read below. The output keeps the input's extent, so at
    // the border the kernels also read outside it.
    if (!image) return nullptr;
    // The kernels take their sampler as the first argument, so the image goes in front of the
    // numbers.
    args.insert(args.begin(), image);
    return comic::applyGeneralKernel(def, image->extent(), comic::reachROI({reach}), args);
}
/// What a kernel reading at ±radius asks of its input: the radius rounded up,
/// and one pixel more for the interpolation between pixels.
double radiusReach(double radius) {
    // A radius of 2.3 gives 4 and a radius of 4 gives 5. The sign is dropped because the kernels
    // read on both sides.
    return std::isfinite(radius) ? std::ceil(std::fabs(radius)) + 1.0 : 1.0;
}

}  // namespace

// ---- 004 ----

CIImageRef MQVideoComicFilter004_Crosshatch::convertValueToNormalMap(const CIImageRef& image) const {
    // Red holds left minus right and green lower minus upper, both centred on 0.5: a left of 0.8
    // and a right of 0.3 give a red of about 0.855, and flat ground gives 0.5 in both.
    return neighbours(comic004_convertValueToNormal, image, {}, 1);
}
// A sawtooth of the red channel that restarts every 0.05 and climbs from 0 towards 10, not 1: a
// red of 0.512 leaves 0.012 and gives 2.4.
CIImageRef MQVideoComicFilter004_Crosshatch::convertNormalMapToValue(const CIImageRef& image) const {
    return comic::applyColorKernel(comic004_convertNormalMapToValue, {image});
}
// Runs the same kernel as convertNormalMapToValue, so the two results are identical.
CIImageRef MQVideoComicFilter004_Crosshatch::convertNormalMapToValue_old(const CIImageRef& image) const {
    return comic::applyColorKernel(comic004_convertNormalMapToValue, {image});
}
// Only the horizontal share of the slope's direction is kept, without its sign or strength:
// differences of 0.3 across and 0.4 upwards normalise to a grey of 0.6.
CIImageRef MQVideoComicFilter004_Crosshatch::convertValueToNormalAngle(const CIImageRef& image) const {
    return neighbours(comic004_convertValueToNormalAngle, image, {}, 1);
}
// Ten rising ramps between 0 and 1: a value of 0.37 leaves 0.07 and gives 0.7.
CIImageRef MQVideoComicFilter004_Crosshatch::bandImage(const CIImageRef& image) const {
    return comic::applyColorKernel(comic004_bandImage, {image});
}
// The ramps of bandImage at twice the height, so 0.37 gives 1.4.
CIImageRef MQVideoComicFilter004_Crosshatch::bug_shadedGrid(const CIImageRef& image) const {
    return comic::applyColorKernel(comic004_bugShadedGrid, {image});
}
// Bands follow the reciprocal, so they get narrower towards the dark: 0.4 gives 2.5 and then 0.5.
// Values under 0.1 are raised to 0.1, which keeps the division away from zero.
CIImageRef MQVideoComicFilter004_Crosshatch::bandImageByValue(const CIImageRef& image) const {
    return comic::applyColorKernel(comic004_bandImageByValue, {image});
}

CIImageRef MQVideoComicFilter004_Crosshatch::outputImage() const {
    Stages st;
    // The stages below are used without further checks, so a failed build has to end the call
    // here.
    if (!buildStages(st, false)) return nullptr;
    // The order matters: slopes are taken from the smooth blobs first, and the two sawtooths then
    // cut those slopes into stripes.
    const CIImageRef banded = bandImage(convertNormalMapToValue(convertValueToNormalMap(st.blobs)));
    const double hf = weightedResultHighFrequencyStrength(), lf = weightedResultLowFrequencyStrength();
    // The offset is minus half the line weight: for a weight of 0.6 it is -0.3, which in a
    // weighted sum cancels a line value of 0.5.
    const CIImageRef merged = addWeighted(banded, st.lines, hf, lf, -0.5 * lf);
    const CIImageRef result = thresholdImage(merged, threshold(), 1.0);
    makePixelMapOnce(st.input->extent().size);
    return result;
}

// ---- 005 ----

CIImageRef MQVideoComicFilter005_Crosshatch::convertNormalMapToValue(const CIImageRef& image) const {
    // Unlike the 004 version this makes no bands; it only folds negative reds back, so -0.2
    // becomes 0.2.
    return comic::applyColorKernel(comic005_convertNormalMapToValue, {image});
}
CIImageRef MQVideoComicFilter005_Crosshatch::convertValueToNormalMap(const CIImageRef& image, double amplitude) const {
    // The amplitude multiplies the slope but not the 0.5 centre: a left-right difference of 0.1 at
    // amplitude 2 gives a red of about 0.642.
    return neighbours(comic005_convertValueToNormalAmplitude, image, {amplitude}, 1);
}
CIImageRef MQVideoComicFilter005_Crosshatch::convertValueToNormalMap(const CIImageRef& image, double amplitude,
                                                                     double radius) const {
    // Neighbours are read at the radius instead of one pixel away, and blue carries the centre's
    // own value, where the shorter overload writes 0.
    return neighbours(comic005_convertValueToNormal_amplitude_radius, image, {amplitude, radius}, radiusReach(radius));
}
CIImageRef MQVideoComicFilter005_Crosshatch::convertValueToSlopeIntensityMap(const CIImageRef& image) const {
    // Largest minus smallest of the pixel, its left and its lower neighbour: 0.5, 0.2 and 0.6 give
    // 0.4. The right and upper neighbours do not count.
    return neighbours(comic005_convertValueToSlopeIntensityMap, image, {}, 1);
}
CIImageRef MQVideoComicFilter005_Crosshatch::convertValueToSlopeIntensityMap(const CIImageRef& image,
                                                                             double radius) const {
    // Here all four neighbours at the radius count along with the centre.
    return neighbours(comic005_convertValueToSlopeIntensityMap_s_r, image, {radius}, radiusReach(radius));
}
CIImageRef MQVideoComicFilter005_Crosshatch::convertValueToEdgyMap(const CIImageRef& image) const {
    // White only where the pixel exactly equals its left and lower neighbours; the slightest
    // gradient gives black.
    return neighbours(comic005_convertValueToEdgyMap, image, {}, 1);
}
CIImageRef MQVideoComicFilter005_Crosshatch::convertValueToEdgyMap(const CIImageRef& image, double threshold) const {
    // White needs the same exact equality and also a range below the threshold. Equal values have
    // a range of 0, so a threshold of 0 or less turns everything black.
    return neighbours(comic005_convertValueToEdgyMap_s_threshold, image, {threshold}, 1);
}
CIImageRef MQVideoComicFilter005_Crosshatch::quantizeValueImage(const CIImageRef& image, double levels) const {
    // Rounds down to a step: 0.6 at 4 levels becomes 2 ÷ 4 = 0.5. Zero levels give black instead
    // of a division by zero.
    return comic::applyColorKernel(comic005_quantizeImageLevels, {image, levels});
}
CIImageRef MQVideoComicFilter005_Crosshatch::quantizeValueImage(const CIImageRef& image, double minLevels,
                                                                double maxLevels, const CIImageRef& slope) const {
    if (!slope) return nullptr;
    // The slope picks the number of levels, from maxLevels on flat ground down to minLevels at
    // slope 1. With 2 to 6 levels and a slope of 0.25, n is 5, and a value of 0.7 becomes 3 ÷ 4 =
    // 0.75. The divisor is n - 1, so n = 1 is answered with black.
    return comic::applyColorKernel(comic005_quantizeValueImage_s_minLevels_levelsRange,
                                   {image, slope, minLevels, maxLevels - minLevels});
}
CIImageRef MQVideoComicFilter005_Crosshatch::quantizeValueImage_very_interesting(const CIImageRef& image, double levels,
                                                                                 const CIImageRef& slope) const {
    if (!slope) return nullptr;
    // Levels shrink towards 0 as the slope nears 1, and the divisor is n itself: 8 levels at slope
    // 0.5 leave 4, so 0.6 becomes 0.5. A slope of 1 gives black.
    return comic::applyColorKernel(comic005_quantizeImageLevelsBySlope, {image, slope, levels});
}
CIImageRef MQVideoComicFilter005_Crosshatch::bandImage(const CIImageRef& image, double slices) const {
    // Four slices make a fraction of 0.25, so 0.6 leaves 0.1 and gives 0.4. Zero slices are passed
    // as a fraction of 0, which the kernel answers with black.
    return comic::applyColorKernel(comic005_bandImage_s_sliceFraction, {image, slices == 0 ? 0.0 : 1.0 / slices});
}

CIImageRef MQVideoComicFilter005_Crosshatch::outputImage() const {
    Stages st;
    if (!buildStages(st, false)) return nullptr;
    // The normal map itself is the output, read 4 pixels to each side; the line stage is not mixed
    // in.
    const CIImageRef result = convertValueToNormalMap(st.blobs, 1.0, 4.0);
    makePixelMapOnce(st.input->extent().size);
    return result;
}

// ---- 006 ----

CIImageRef MQVideoComicFilter006_Crosshatch_LUT::convertValueToUVPatches(const CIImageRef& image, double amplitude,
                                                                         double radius) const {
    // Red is the value and green the vertical direction of the slope, each repeated four times
    // over 0 to 1: a value of 0.6 gives 0.4, and a direction of 0.6 becomes 0.8 and then 0.2.
    // Normalising removes the size of the amplitude, so only its sign can change the direction.
    return neighbours(comic006_convertValueToUVPatches, image, {amplitude, radius}, radiusReach(radius));
}
CIImageRef MQVideoComicFilter006_Crosshatch_LUT::convertNormalMapToTextureLookup(const CIImageRef& image,
                                                                                 const CIImageRef& texture) const {
    // The extent is taken from the image, and both images go into the argument list.
    if (!image || !texture) return nullptr;
    // The texture is an argument the kernel does not read: one pixel of it is asked for.
    auto roi = [](int i, CGRect r) { return i == 0 ? r : CGRectMake(r.origin.x, r.origin.y, 1, 1); };
    return comic::applyGeneralKernel(comic006_convertNormalMapToTextureLookup_s_t, image->extent(), roi,
                                     {image, texture});
}

CIImageRef MQVideoComicFilter006_Crosshatch_LUT::outputImage() const {
    // Loaded on first use and kept. After a failed load the pointer stays null, so the next call
    // tries again, and the output below is still made.
    if (!shadeTexture01_) {
        const std::string path = MQBundleResourcePathReportingMissing(kShadeTextureName);
        const auto ui = path.empty() ? nullptr : UIImage::imageWithContentsOfFile(path);
        if (ui && ui->CGImage()) {
            shadeTexture01_ = CIImage::imageWithCGImage(ui->CGImage());
            // Tiling with the identity repeats the texture endlessly at its own size, so a lookup
            // beyond its edges still finds a pixel.
            shadeTexture01_ = shadeTexture01_->imageByApplyingFilter(
                "CIAffineTile", {{kCIInputTransformKey, CGAffineTransformIdentity}});
        }
    }
    Stages st;
    if (!buildStages(st, false)) return nullptr;
    // The patches come from the blobs alone; the shade texture loaded above does not enter this
    // result.
    const CIImageRef result = convertValueToUVPatches(st.blobs, 2.0, 1.0);
    makePixelMapOnce(st.input->extent().size);
    return result;
}
