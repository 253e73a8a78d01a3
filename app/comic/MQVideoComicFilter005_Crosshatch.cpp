/*
 * Outputs the blobs as a normal map and offers further operations on value images. Those
 * operations are independent of one another and of outputImage: each wraps one kernel that works
 * on the red channel. Kernels that look at neighbours go through neighbours() with the distance
 * they read, while the others are applied pixel by pixel. Divisors that can reach zero are tested,
 * in the kernel or before it is called, so that such pixels come out 0.
 */
#include "MQVideoComicFilter005_Crosshatch.h"

#include "MQComicCrosshatchKernels.h"

using namespace comic::crosshatch;

namespace {

// Red can be negative where a normal map holds a steep slope: a difference of −1 at amplitude 1 is
// stored as −0.209 and comes out as 0.209.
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

}  // namespace

CIImageRef MQVideoComicFilter005_Crosshatch::convertNormalMapToValue(const CIImageRef& image) const {
    return comic005_convertNormalMapToValue(image);
}
// The amplitude scales the slope before 0.5 is added, so flat areas stay at 0.5 whatever its
// value. A difference of 0.1 at amplitude 2 gives 0.709 × 2 × 0.1 + 0.5 ≈ 0.642.
CIImageRef MQVideoComicFilter005_Crosshatch::convertValueToNormalMap(const CIImageRef& image, double amplitude) const {
    return neighbours(comic005_convertValueToNormalAmplitude, image, {amplitude}, 1);
}
// The difference is not divided by the distance, so a larger radius strengthens the same gradient.
// A ramp rising 0.01 per pixel to the right, at radius 4 and amplitude 1, gives 0.709 × −0.08 +
// 0.5 ≈ 0.443. The reach passed on has to follow the radius, since the kernel samples that far
// out.
CIImageRef MQVideoComicFilter005_Crosshatch::convertValueToNormalMap(const CIImageRef& image, double amplitude,
                                                                     double radius) const {
    return neighbours(comic005_convertValueToNormal_amplitude_radius, image, {amplitude, radius}, radiusReach(radius));
}
// Only the left and lower neighbours are compared, so an edge is marked on one side. If column 9
// holds 0.2 and column 10 holds 0.9, column 10 gives 0.7 and column 9 gives 0.
CIImageRef MQVideoComicFilter005_Crosshatch::convertValueToSlopeIntensityMap(const CIImageRef& image) const {
    return neighbours(comic005_convertValueToSlopeIntensityMap, image, {}, 1);
}
// Looking both ways marks an edge on both of its sides, in a band that widens with the radius.
CIImageRef MQVideoComicFilter005_Crosshatch::convertValueToSlopeIntensityMap(const CIImageRef& image,
                                                                             double radius) const {
    return neighbours(comic005_convertValueToSlopeIntensityMap_s_r, image, {radius}, radiusReach(radius));
}
// The comparison is exact, so even a very faint gradient gives 0; only areas of identical values
// give 1.
CIImageRef MQVideoComicFilter005_Crosshatch::convertValueToEdgyMap(const CIImageRef& image) const {
    return neighbours(comic005_convertValueToEdgyMap, image, {}, 1);
}
CIImageRef MQVideoComicFilter005_Crosshatch::convertValueToEdgyMap(const CIImageRef& image, double threshold) const {
    return neighbours(comic005_convertValueToEdgyMap_s_threshold, image, {threshold}, 1);
}
// Values round down: 0.6 at 4 levels gives floor(2.4) / 4 = 0.5, and 1 is reached only by an input
// of 1 or more.
CIImageRef MQVideoComicFilter005_Crosshatch::quantizeValueImage(const CIImageRef& image, double levels) const {
    return comic005_quantizeImageLevels(image, levels);
}
// Flat areas (slope 0) get maxLevels and the steepest (slope 1) get minLevels. With limits 2 and 6
// and a slope of 0.5, n is 4, and 0.6 becomes floor(2.4) / 3 ≈ 0.67. Dividing by n − 1 brings the
// band from 0.75 up to 1, while an input of exactly 1 gives 4/3.
CIImageRef MQVideoComicFilter005_Crosshatch::quantizeValueImage(const CIImageRef& image, double minLevels,
                                                                double maxLevels, const CIImageRef& slope) const {
    if (!slope) return nullptr;
    return comic005_quantizeValueImage_s_minLevels_levelsRange(image, slope, minLevels, maxLevels - minLevels);
}
// The level count is not rounded to a whole number, so the band edges shift smoothly as the slope
// changes. With 8 levels, 0.7 becomes 5/8 = 0.625 where flat and 2/4 = 0.5 at a slope of 0.5.
CIImageRef MQVideoComicFilter005_Crosshatch::quantizeValueImage_very_interesting(const CIImageRef& image, double levels,
                                                                                 const CIImageRef& slope) const {
    if (!slope) return nullptr;
    return comic005_quantizeImageLevelsBySlope(image, slope, levels);
}
CIImageRef MQVideoComicFilter005_Crosshatch::bandImage(const CIImageRef& image, double slices) const {
    // A count of 0 is passed on as a fraction of 0, which the kernel turns into black; its finite
    // test covers counts so small that the reciprocal overflows. With 4 slices, 0.6 leaves 0.1 of
    // a 0.25 slice and gives 0.4.
    return comic005_bandImage_s_sliceFraction(image, slices == 0 ? 0.0 : 1.0 / slices);
}

CIImageRef MQVideoComicFilter005_Crosshatch::outputImage() const {
    Stages st;
    if (!buildStages(st, false)) return nullptr;
    // Radius 4 compares samples eight pixels apart, and this overload also keeps the blob value in
    // blue.
    const CIImageRef result = convertValueToNormalMap(st.blobs, 1.0, 4.0);
    makePixelMapOnce(st.input->extent().size);
    return result;
}
