/*
 * Defines three per-pixel kernels and passes each method's arguments straight to one of them; the
 * unsharp mask and high pass expect the caller to supply the blurred image.
 */
#include "MQCIKernels.h"

#include "MQLineoKernelFormulas.h"

#include <CoreImage/CIKernelDefinition.h>

#include <cmath>

namespace app {

namespace {
using cik::Sample;
using cik::vec4;

CIK_COLOR_KERNEL(mqUnsharpMaskClamped, (Sample s, Sample u, float k),
                 { return cik::clamp((s - u) * k + s, 0.0f, 1.0f); })

CIK_COLOR_KERNEL(mqHighPassBlurredMinusSource, (Sample s, Sample u, float k),
                 { return vec4((u.rgb() - s.rgb()) * k + 0.5f, 1.0f); })

// A level count below 1 counts as one level, so the kernel never divides by zero.
CIK_COLOR_KERNEL(mqQuantizeValue, (Sample s, float levels), {
    const float v = lineo::quantised(s.x, levels);
    return vec4(v, v, v, s.w);
})
}  // namespace

CIImageRef MQCIKernels::unsharpMaskWithSource(const CIImageRef& source, const CIImageRef& blurredSource,
                                              double intensity) {
    return mqUnsharpMaskClamped(source, blurredSource, intensity);
}

CIImageRef MQCIKernels::highPassWithSource(const CIImageRef& source, const CIImageRef& blurredSource,
                                           double intensity) {
    return mqHighPassBlurredMinusSource(source, blurredSource, intensity);
}

// With 4 levels, 0.6 becomes floor(2.4) / 4 = 0.5; only red is read.
CIImageRef MQCIKernels::quantizeValueImage(const CIImageRef& image, double levels) {
    return mqQuantizeValue(image, levels);
}

}  // namespace app
