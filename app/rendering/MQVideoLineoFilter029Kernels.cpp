// The filter's own per-pixel kernels. Value images carry their value in red:
// 0 a dark line, 1 a light line, 0.5 no line.
#include "MQVideoLineoFilter029.h"

#include <CoreImage/CIKernel.h>

#include <cmath>
#include <mutex>

namespace {
using cik::vec4;

// One shared set of compiled kernels, filled once by kernels() and then handed to apply() by the
// public methods below. Most entries come with a C++ twin registered under the name their source
// string declares, so a change to a formula, an argument order or a name has to be made in both
// places.
struct LineoKernels {
    std::shared_ptr<CIColorKernel> maskInRange, thresholdDkTransparent, copyRtoGB, mergeLines, mergeLinesMask,
        thresholdDk, makeTransparent, makeMidRTransparent, copyRtoGBA;
};

// Threshold factor maxValue / threshold; a threshold of 0 or less would divide by zero, so every
// value above 0 counts as above the threshold and 0 itself maps to 0.
float thresholdFactor(float threshold, float maxValue) { return threshold > 0 ? maxValue / threshold : 0.f; }

// The static is initialised on first use, and C++ guarantees that this happens once even when
// several threads arrive together. The registrations sit in the same initialiser and run before
// the first kernel is made from its source.
const LineoKernels& kernels() {
    static const LineoKernels k = [] {
        cik::registerColorKernel("lineoMaskInRange", [](const cik::KernelArgs& a) {
            // Argument 0 is the image, so the numbers start at index 1, in the order the public
            // method lists them. They are read once here and captured by value, because the
            // returned pixel function runs after these locals are gone.
            const float lo = a.f(1), hi = a.f(2), v = a.f(3);
            return [=](const cik::ColorPixel& p) {
                vec4 s = p.sample(0);
                // Both bounds are exclusive and red alone is tested. With lo 0.2, hi 0.8 and v
                // 0.5, a red of 0.3 becomes grey 0.5 with its old alpha, while a red of exactly
                // 0.8 passes through with its green and blue untouched.
                return (s.x > lo && s.x < hi) ? vec4(v, v, v, s.w) : s;
            };
        });
        cik::registerColorKernel("lineoThresholdDkAndTransparent", [](const cik::KernelArgs& a) {
            const float t = a.f(1), k = thresholdFactor(t, a.f(2));
            return [=](const cik::ColorPixel& p) {
                vec4 s = p.sample(0);
                // Red decides for the whole pixel, and the factor stretches the kept range up to
                // maxValue. With threshold 0.4 and maxValue 1, red 0.2 becomes 0.5, red 0.4
                // becomes 1, and red 0.5 is cleared to transparent.
                return s.x > t ? vec4(0, 0, 0, 0) : vec4(s.x * k, s.y * k, s.z * k, 1);
            };
        });
        // Same stretch as the transparent variant, but pixels above the threshold turn opaque
        // white. With a maxValue below 1 there is a step at the threshold: for 0.4 and 0.8, red
        // 0.4 gives 0.8 and anything just above it gives 1.
        auto opaqueThreshold = [](const cik::KernelArgs& a) {
            const float t = a.f(1), k = thresholdFactor(t, a.f(2));
            return [=](const cik::ColorPixel& p) {
                vec4 s = p.sample(0);
                return s.x > t ? vec4(1, 1, 1, 1) : vec4(s.x * k, s.y * k, s.z * k, 1);
            };
        };
        cik::registerColorKernel("lineoThresholdDk", opaqueThreshold);
        cik::registerColorKernel("lineoCopyRtoGB", [](const cik::KernelArgs&) {
            return [](const cik::ColorPixel& p) {
                vec4 s = p.sample(0);
                return vec4(s.x, s.x, s.x, s.w);
            };
        });
        cik::registerColorKernel("lineoMergeLines", [](const cik::KernelArgs&) {
            return [](const cik::ColorPixel& p) {
                vec4 s = p.sample(0), t = p.sample(1);
                // The line value acts as a signed offset around 0.5: 2 * 0.5 - 1 is 0 and leaves
                // the blob colour alone, 0.75 adds 0.5 and 0.25 takes 0.5 away. A blob of 0.6
                // under a line of 0.25 comes out as 0.1.
                return vec4(std::min(1.f, t.x + 2 * s.x - 1), std::min(1.f, t.y + 2 * s.y - 1),
                            std::min(1.f, t.z + 2 * s.z - 1), 1);
            };
        });
        cik::registerColorKernel("lineoMergeLinesMask", [](const cik::KernelArgs&) {
            return [](const cik::ColorPixel& p) {
                vec4 s = p.sample(0), t = p.sample(1), m = p.sample(2);
                // Strength is the mask's distance from the middle, stretched to 0..1: a mask of 0
                // or 1 gives 1, and 0.5 gives 0.
                const float a = std::fabs(m.x - 0.5f) * 2;
                // The comparison must stay strict. A mask of exactly 0.5 has strength 0 and falls
                // to the additive branch, where it leaves the blob as it is; in this multiplying
                // branch it would turn the pixel black.
                if (m.x < 0.5f) return vec4(t.x * s.x * a, t.y * s.y * a, t.z * s.z * a, 1);
                return vec4(std::min(1.f, t.x + s.x * a), std::min(1.f, t.y + s.y * a), std::min(1.f, t.z + s.z * a),
                            std::min(1.f, t.w + s.w * a));
            };
        });
        cik::registerColorKernel("lineoMakeTransparent", [](const cik::KernelArgs&) {
            return [](const cik::ColorPixel& p) {
                vec4 s = p.sample(0), t = p.sample(1);
                // Colour comes from the first image and alpha from the second image's red: 0.5
                // gives alpha 0, 0.25 gives 0.5, and 0 or 1 gives full opacity.
                return vec4(s.x, s.y, s.z, std::fabs(t.x - 0.5f) * 2);
            };
        });
        // Uses one image for both roles: red is spread over the three colour channels and also
        // sets the alpha, so red 0.75 becomes grey 0.75 at alpha 0.5.
        auto midAlpha = [](const cik::KernelArgs&) {
            return [](const cik::ColorPixel& p) {
                vec4 s = p.sample(0);
                return vec4(s.x, s.x, s.x, std::fabs(s.x - 0.5f) * 2);
            };
        };
        cik::registerColorKernel("lineoMakeMidRValueTransparent", midAlpha);
        LineoKernels out;
        auto make = [](const char* source) { return CIColorKernel::kernelWithString(source); };
        out.maskInRange = make(
            "kernel vec4 lineoMaskInRange(__sample s, float lo, float hi, float v)"
            " { return (s.r > lo && s.r < hi) ? vec4(v, v, v, s.a) : s; }");
        out.thresholdDkTransparent = make(
            "kernel vec4 lineoThresholdDkAndTransparent(__sample s, float t, float m)"
            " { return s.r > t ? vec4(0.0) : vec4(s.rgb * (m / t), 1.0); }");
        out.thresholdDk = make(
            "kernel vec4 lineoThresholdDk(__sample s, float t, float m)"
            " { return s.r > t ? vec4(1.0) : vec4(s.rgb * (m / t), 1.0); }");
        out.copyRtoGB = make("kernel vec4 lineoCopyRtoGB(__sample s) { return vec4(s.rrr, s.a); }");
        out.mergeLines = make(
            "kernel vec4 lineoMergeLines(__sample s, __sample t)"
            " { return vec4(min(vec3(1.0), t.rgb + 2.0 * s.rgb - 1.0), 1.0); }");
        out.mergeLinesMask = make(
            "kernel vec4 lineoMergeLinesMask(__sample s, __sample t, __sample m)"
            " { float a = abs(m.r - 0.5) * 2.0; return m.r < 0.5 ? vec4(t.rgb * s.rgb * a, 1.0)"
            " : min(vec4(1.0), t + s * a); }");
        out.makeTransparent = make(
            "kernel vec4 lineoMakeTransparent(__sample s, __sample t)"
            " { return vec4(s.rgb, abs(t.r - 0.5) * 2.0); }");
        out.makeMidRTransparent = make(
            "kernel vec4 lineoMakeMidRValueTransparent(__sample s)"
            " { return vec4(s.rrr, abs(s.r - 0.5) * 2.0); }");
        out.copyRtoGBA = out.makeMidRTransparent;  // the same formula
        return out;
    }();
    return k;
}

// The first argument must be an image, since its extent becomes the extent of the result. A
// missing kernel or first image yields null; further images are passed on unchecked.
CIImageRef apply(const std::shared_ptr<CIColorKernel>& kernel, const std::vector<CIValue>& args) {
    if (!kernel || !args[0].image()) return nullptr;
    return kernel->applyWithExtent(args[0].image()->extent(), args);
}
}  // namespace

CIImageRef MQVideoLineoFilter029::maskInRange(const CIImageRef& image, double lower, double upper, double value) {
    return apply(kernels().maskInRange, {image, lower, upper, value});
}
CIImageRef MQVideoLineoFilter029::thresholdImageDkAndTransparent(const CIImageRef& image, double threshold,
                                                                 double maxValue) {
    return apply(kernels().thresholdDkTransparent, {image, threshold, maxValue});
}
CIImageRef MQVideoLineoFilter029::copyImageRtoGB(const CIImageRef& image) {
    return apply(kernels().copyRtoGB, {image});
}
CIImageRef MQVideoLineoFilter029::mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs) {
    return apply(kernels().mergeLines, {lines, blobs});
}
CIImageRef MQVideoLineoFilter029::mergeMultichannelLines(const CIImageRef& lines, const CIImageRef& blobs,
                                                         const CIImageRef& mask) {
    return apply(kernels().mergeLinesMask, {lines, blobs, mask});
}
CIImageRef MQVideoLineoFilter029::thresholdImageDk(const CIImageRef& image, double threshold, double maxValue) {
    return apply(kernels().thresholdDk, {image, threshold, maxValue});
}
CIImageRef MQVideoLineoFilter029::thresholdImageDkAndOpaque(const CIImageRef& image, double threshold,
                                                            double maxValue) {
    return thresholdImageDk(image, threshold, maxValue);
}
CIImageRef MQVideoLineoFilter029::makeTransparent(const CIImageRef& image, const CIImageRef& usingMidRValue) {
    return apply(kernels().makeTransparent, {image, usingMidRValue});
}
CIImageRef MQVideoLineoFilter029::makeMidRValueTransparent(const CIImageRef& image) {
    return apply(kernels().makeMidRTransparent, {image});
}
// Shares its kernel with makeMidRValueTransparent, so alpha is not a copy of red but its distance
// from 0.5: red 0.5 comes out fully transparent.
CIImageRef MQVideoLineoFilter029::copyImageRtoGBA(const CIImageRef& image) {
    return apply(kernels().copyRtoGBA, {image});
}
