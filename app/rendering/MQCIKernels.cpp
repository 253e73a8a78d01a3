#include "MQCIKernels.h"

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/CoreImage/MQCIKernelBodies.h"

#include <CoreImage/CIKernel.h>

namespace app {

namespace {
CIImageRef applyColor(const std::shared_ptr<CIColorKernel>& kernel, const std::vector<CIValue>& args) {
    if (!kernel || !args[0].image()) return nullptr;
    return kernel->applyWithExtent(args[0].image()->extent(), args);
}
}  // namespace

CIImageRef MQCIKernels::unsharpMaskWithSource(const CIImageRef& source, const CIImageRef& blurredSource,
                                              double intensity) {
    static auto k = mqck::colorKernelWithString(
        "kernel vec4 mqUnsharpMaskClamped(__sample s, __sample u, float k) { return clamp((s - u) * k + s, 0.0, 1.0); "
        "}");
    return applyColor(k, {source, blurredSource, intensity});
}

CIImageRef MQCIKernels::highPassWithSource(const CIImageRef& source, const CIImageRef& blurredSource,
                                           double intensity) {
    static auto k = mqck::colorKernelWithString(
        "kernel vec4 mqHighPassBlurredMinusSource(__sample s, __sample u, float k) "
        "{ return vec4((u.rgb - s.rgb) * k + 0.5, 1.0); }");
    return applyColor(k, {source, blurredSource, intensity});
}

CIImageRef MQCIKernels::quantizeValueImage(const CIImageRef& image, double levels) {
    static auto k = mqck::colorKernelWithString(
        "kernel vec4 mqQuantizeValue(__sample s, float L) { float v = floor(s.r * L) / L; return vec4(v, v, v, s.a); "
        "}");
    return applyColor(k, {image, levels});
}

}  // namespace app
