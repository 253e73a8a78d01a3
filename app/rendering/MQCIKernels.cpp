#include "MQCIKernels.h"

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
    const float L = levels >= 1.0f ? levels : 1.0f;
    const float v = std::floor(s.x * L) / L;
    return vec4(v, v, v, s.w);
})

CIImageRef applyColor(const std::shared_ptr<CIColorKernel>& kernel, const std::vector<CIValue>& args) {
    if (!kernel || !args[0].image()) return nullptr;
    return kernel->applyWithExtent(args[0].image()->extent(), args);
}
}  // namespace

CIImageRef MQCIKernels::unsharpMaskWithSource(const CIImageRef& source, const CIImageRef& blurredSource,
                                              double intensity) {
    static const auto k = CIColorKernel::kernelWithString(mqUnsharpMaskClamped.text);
    return applyColor(k, {source, blurredSource, intensity});
}

CIImageRef MQCIKernels::highPassWithSource(const CIImageRef& source, const CIImageRef& blurredSource,
                                           double intensity) {
    static const auto k = CIColorKernel::kernelWithString(mqHighPassBlurredMinusSource.text);
    return applyColor(k, {source, blurredSource, intensity});
}

CIImageRef MQCIKernels::quantizeValueImage(const CIImageRef& image, double levels) {
    static const auto k = CIColorKernel::kernelWithString(mqQuantizeValue.text);
    return applyColor(k, {image, levels});
}

}  // namespace app
