/*
 * Builds new images from existing ones by applying kernels that come from three places: bodies
 * defined here by macro, functions in a bundle's metallib, and source text read from a bundle's
 * files. A colour kernel sees samples at one position, while a general kernel may read neighbours
 * and so needs a region-of-interest callback covering every pixel its body reads. The enlargers
 * first move their input to the origin, where destination and source coordinates differ only by
 * the factor. gLibraryMutex guards the two shared maps behind the by-name path; other methods keep
 * their kernel in a function static. Failure is passed on as a null image.
 */
#include "MQCIKernels.h"

#include "KernelStrings.h"
#include "MQCIKernelBodies.h"
#include "MQCoreImageUtilities.h"

#include <CoreImage/CIFilter.h>
#include <CoreImage/CIKernel.h>
#include <CoreImage/CIKernelDefinition.h>
#include <Foundation/MachineClones.h>
#include <Foundation/NSData.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

using cik::Color;
using cik::Sample;
using cik::Sampler;
using cik::vec2;
using cik::vec3;
using cik::vec4;
using mqck::atLeastOne;
using mqck::grey;
using mqck::quantized;
using mqck::redAt;

namespace {

// ---- Helpers of the kernels below ----------------------------------------------

inline float max3(vec4 s) { return std::max({s.x, s.y, s.z}); }
inline float min3(vec4 s) { return std::min({s.x, s.y, s.z}); }

/// White or black with alpha a.
vec4 saturationMask(bool white, float a) { return white ? vec4(1, 1, 1, a) : vec4(0, 0, 0, a); }

/// Lightness, the two chroma components and their length (the saturation).
struct Chroma {
    float lgt, u, v, sat;
};
// The weights of u and of v each sum to zero, so a grey pixel has u = v = 0 and saturation 0
// whatever its lightness. Pure red gives lgt 0.299, u −0.147, v 0.615 and sat about 0.632, which
// together with cyan is the largest saturation a colour with channels in 0 … 1 can have.
Chroma chroma(vec4 s) {
    Chroma c;
    c.lgt = 0.299f * s.x + 0.587f * s.y + 0.114f * s.z;
    c.u = -0.1471376975169300226f * s.x - 0.2888623024830699774f * s.y + 0.436f * s.z;
    c.v = 0.615f * s.x - 0.514985734664764622f * s.y - 0.100014265335235378f * s.z;
    c.sat = std::sqrt(c.u * c.u + c.v * c.v);
    return c;
}

/// 0 below the lower bound, 1 above the upper one, else one half.
float band(float c, float lo, float hi) { return c < lo ? 0.0f : c > hi ? 1.0f : 0.5f; }

/// The mean of the four EPX sub-pixels of a value c with its neighbours at x − 1 (L),
/// x + 1 (R), y − 1 (T) and y + 1 (B).
inline float epxMean(float c, float L, float R, float T, float B) {
    // Each sub-pixel starts as c and takes a neighbour's value only if the two neighbours at its
    // corner are equal and neither equals the one opposite it. With c = 0, L = T = 1 and R = B =
    // 0, only A becomes 1 and the mean is 0.25. The comparisons are exact, so interpolated input
    // would hardly ever match. The four tests must stay in step with kEPXOffsets, which states the
    // same rule by parity.
    float A = c, Bq = c, C = c, D = c;
    if (L == T && L != B && T != R) A = T;
    if (T == R && T != L && R != B) Bq = R;
    if (R == B && R != T && B != L) D = B;
    if (B == L && B != R && L != T) C = L;
    return (A + Bq + C + D) * 0.25f;
}

/// The mean of the four EPX sub-pixels of the destination pixel's value.
float epxMean(const cik::GeneralPixel& p) {
    // The arguments follow the order c, L, R, T, B; T is the neighbour at y − 1, so swapping the
    // last two would mirror the corners, though the mean would come out the same.
    return epxMean(redAt(p, 0, 0, 0), redAt(p, 0, -1, 0), redAt(p, 0, 1, 0), redAt(p, 0, 0, -1), redAt(p, 0, 0, 1));
}

/// One sub-pixel of the twofold EPX: Q where the neighbours P and Q (see kEPXOffsets)
/// agree and S and U do not join them, else the source pixel c.
inline float epxSubPixel(float P, float Q, float S, float U, float c) { return P == Q && P != S && Q != U ? Q : c; }

/// The source neighbours the twofold EPX compares, by the destination pixel's parity.
constexpr int kEPXOffsets[4][4][2] = {
    {{-1, 0}, {0, -1}, {0, 1}, {1, 0}},  // x even, y even
    {{0, -1}, {1, 0}, {-1, 0}, {0, 1}},  // x odd, y even
    {{0, 1}, {-1, 0}, {1, 0}, {0, -1}},  // x even, y odd
    {{1, 0}, {0, 1}, {0, -1}, {-1, 0}},  // x odd, y odd
};

/// Region of interest of a kernel that reads `reach` pixels around the destination.
CIKernelROICallback reachROI(double reach) {
    // Negative insets grow the rectangle: reach 1 turns (0, 0, 10, 10) into (−1, −1, 12, 12). The
    // image index is ignored, so every input is requested over the same grown area. The reach must
    // be at least the largest offset the kernel reads, or pixels at the border of a rendered tile
    // would lack their neighbours.
    return [reach](int, CGRect r) { return CGRectInset(r, -reach, -reach); };
}

// The first argument must hold an image; a missing kernel, an empty list or a null first image
// gives null before anything is applied. Later arguments are not checked here.
CIImageRef applyGeneral(const std::shared_ptr<CIKernel>& kernel, CGRect extent, const CIKernelROICallback& roi,
                        const std::vector<CIValue>& args) {
    if (!kernel || args.empty() || !args[0].image()) return nullptr;
    return kernel->applyWithExtent(extent, roi, args);
}

// The output takes the extent of the first argument, so the result is as large as its source, and
// its outermost pixels read up to `reach` beyond it. The test for an image is needed here as well
// as in applyGeneral, because the extent is taken before that call is made.
CIImageRef applyNeighbourKernel(const std::shared_ptr<CIKernel>& kernel, const std::vector<CIValue>& args,
                                double reach = 1) {
    if (args.empty() || !args[0].image()) return nullptr;
    return applyGeneral(kernel, args[0].image()->extent(), reachROI(reach), args);
}

// ---- Kernel library and kernel files ---------------------------------------

std::mutex gLibraryMutex;
// Library files already read, by bundle path. Use it only with gLibraryMutex held; the map lives
// in a function so that it exists at its first use, whatever the order of static initialisation.
std::map<std::string, NSData>& libraryBytes() {
    static std::map<std::string, NSData> bytes;
    return bytes;
}
// Kernels that applyMetalKernelNamed has loaded, by cacheKey. It needs gLibraryMutex like
// libraryBytes, and nothing here removes an entry, so a kernel found once is kept for the life of
// the process.
std::map<std::string, std::shared_ptr<CIKernel>>& appliedKernels() {
    static std::map<std::string, std::shared_ptr<CIKernel>> kernels;
    return kernels;
}
// The newline keeps path and name apart, so that "ab" with "c" and "a" with "bc" give different
// keys. A null bundle counts as an empty path.
std::string cacheKey(const std::string& name, const NSBundleRef& bundle) {
    return (bundle ? bundle->bundlePath() : std::string()) + '\n' + name;
}

}  // namespace

std::shared_ptr<CIKernel> MQCIKernels::loadMetalCIKernel(const std::string& name) {
    return loadMetalCIKernel(name, MQCoreImageUtilities::frameworkBundle());
}

// The bytes are read from disk once per bundle path, under the lock, and the kernel is made from
// them after the lock is released. If the file is missing or unreadable the map entry stays empty,
// so the next call tries to read it again. The kernel itself is not cached: each call makes one,
// and callers keep it in a static or in appliedKernels.
std::shared_ptr<CIKernel> MQCIKernels::loadMetalCIKernel(const std::string& name, const NSBundleRef& bundle) {
    if (!bundle) return nullptr;
    NSData data;
    {
        std::lock_guard<std::mutex> lock(gLibraryMutex);
        auto& bytes = libraryBytes()[bundle->bundlePath()];
        if (bytes.empty()) {
            const std::string path = bundle->pathForResource("default", "metallib");
            if (!path.empty())
                if (auto read = NSDataContentsOfFile(path)) bytes = std::move(*read);
        }
        // Taken while the lock is held, because `bytes` refers into the shared map and another
        // thread could be filling the same entry.
        data = bytes;
    }
    return MQCoreImageUtilities::kernelFromLibraryData(name, data);
}

CIImageRef MQCIKernels::applyMetalKernelNamed(const std::string& name, CGRect rect,
                                              const std::vector<CIValue>& arguments) {
    return applyMetalKernelNamed(name, rect, arguments, MQCoreImageUtilities::frameworkBundle());
}

// Looks for the kernel in the cache, loads it on a miss and stores it under the same key. A failed
// load returns null and is not stored, so a later call tries again. The kernel is applied without
// a region-of-interest callback.
CIImageRef MQCIKernels::applyMetalKernelNamed(const std::string& name, CGRect rect,
                                              const std::vector<CIValue>& arguments, const NSBundleRef& bundle) {
    const std::string key = cacheKey(name, bundle);
    std::shared_ptr<CIKernel> kernel;
    {
        std::lock_guard<std::mutex> lock(gLibraryMutex);
        auto it = appliedKernels().find(key);
        if (it != appliedKernels().end()) kernel = it->second;
    }
    if (!kernel) {
        // The lock must be free here: loadMetalCIKernel takes the same mutex, which is not
        // recursive, so holding it would deadlock. Two threads that miss together may both load
        // the kernel; the later one replaces the entry, and each goes on with the kernel it
        // loaded.
        kernel = loadMetalCIKernel(name, bundle);
        if (!kernel) return nullptr;
        std::lock_guard<std::mutex> lock(gLibraryMutex);
        appliedKernels()[key] = kernel;
    }
    return kernel->applyWithExtent(rect, nullptr, arguments);
}

// True once applyMetalKernelNamed has loaded this name from this bundle. Kernels fetched with
// loadMetalCIKernel alone do not count.
bool MQCIKernels::hasCachedMetalKernel(const std::string& name, const NSBundleRef& bundle) {
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    return appliedKernels().count(cacheKey(name, bundle)) > 0;
}

// loadKernelSource passes this text and its length to xorString, so it has to stay as it was when
// the "enc" files were written; a changed character would alter the text read from them.
const std::string& MQCIKernels::kernelFileKey() {
    static const std::string key =
        "q7Lm#Vx2!Rk9@Tz4$Wp6%Yb8^Nd3&Hf5*Jg1(Cs0)Ue7-Ai2+Ol4=Kr6[Mt8]Qv1{Xw3}Bz5;Dn9:Ep0<Fy2>Gh";
    return key;
}

// Prefers a plain "glsl" file and turns to the "enc" file when the plain one is absent or cannot
// be read. An empty "enc" file needs the test for zero, since size() − 1 would wrap around in
// unsigned arithmetic. Without a bundle or a readable file the result is nullopt, which loadKernel
// turns into a null kernel.
std::optional<std::string> MQCIKernels::loadKernelSource(const std::string& name, const NSBundleRef& bundle) {
    if (!bundle) return std::nullopt;
    const std::string plain = bundle->pathForResource(name, "glsl");
    if (!plain.empty())
        if (auto data = NSDataContentsOfFile(plain)) return std::string(data->begin(), data->end());
    const std::string scrambled = bundle->pathForResource(name, "enc");
    if (scrambled.empty()) return std::nullopt;
    auto data = NSDataContentsOfFile(scrambled);
    if (!data) return std::nullopt;
    // The file's last byte is not part of the text.
    const int32_t n = data->empty() ? 0 : int32_t(data->size() - 1);
    const std::string& key = kernelFileKey();
    // The returned buffer belongs to this function: it is copied into a string first and then
    // released with free, so the order of the next lines matters. Because the copy ends at the
    // first zero byte, such a byte inside the text would cut the source short.
    char* text = xorString(reinterpret_cast<const char*>(data->data()), n, key.data(), int32_t(key.size()));
    std::string out(text);  // up to the first zero byte
    std::free(text);
    return out;
}

std::shared_ptr<CIKernel> MQCIKernels::loadKernel(const std::string& name) {
    return loadKernel(name, MQCoreImageUtilities::frameworkBundle());
}

// Reads the file and builds the kernel on each call; unlike the metallib path, nothing is kept, so
// a caller that applies the kernel often should hold on to it.
std::shared_ptr<CIKernel> MQCIKernels::loadKernel(const std::string& name, const NSBundleRef& bundle) {
    auto source = loadKernelSource(name, bundle);
    return source ? CIKernel::kernelWithString(*source) : nullptr;
}

// ---- Blend, blur and grey conversion ----------------------------------------

CIK_COLOR_KERNEL(mqScaleRange, (Sample s, float scale, float shift), { return vec4(s.rgb() * scale + shift, s.w); })

CIImageRef MQCIKernels::scaleRange(const CIImageRef& image, double sourceScale, double sourceShift) {
    return mqScaleRange(image, sourceScale, sourceShift);
}

// Only the colour is clamped to 0 … 1; the alpha comes from the first image and the second image's
// alpha has no effect.
CIK_COLOR_KERNEL(mqAddWeighted, (Sample s, Sample t, float alpha, float beta, float gamma),
                 { return vec4(cik::clamp(s.rgb() * alpha + t.rgb() * beta + gamma, 0.0f, 1.0f), s.w); })

CIImageRef MQCIKernels::addWeighted(const CIImageRef& image, const CIImageRef& secondImage, double alpha, double beta,
                                    double gamma) {
    return mqAddWeighted(image, secondImage, alpha, beta, gamma);
}

CIK_COLOR_KERNEL(mqAddWeightedValueImage, (Sample s, Sample t, float alpha, float beta, float gamma),
                 { return grey(cik::clamp(s.x * alpha + t.x * beta + gamma, 0.0f, 1.0f), s.w); })

CIImageRef MQCIKernels::addWeightedValueImage(const CIImageRef& image, const CIImageRef& secondImage, double alpha,
                                              double beta, double gamma) {
    return mqAddWeightedValueImage(image, secondImage, alpha, beta, gamma);
}

CIK_COLOR_KERNEL(mqMakeAlphaOpaque, (Sample s), { return vec4(s.rgb(), 1.0f); })

CIImageRef MQCIKernels::makeAlphaOpaque(const CIImageRef& image) { return mqMakeAlphaOpaque(image); }

// Clamping repeats the edge pixels outwards, so the blur does not mix transparent surroundings
// into the border. The clamped image is unbounded, which is why the result is cropped to the
// original extent.
CIImageRef MQCIKernels::blurImage(const CIImageRef& image, double radius) {
    if (!image) return nullptr;
    auto blurred =
        image->imageByClampingToExtent()->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, radius}});
    return blurred ? blurred->imageByCroppingToRect(image->extent()) : nullptr;
}

// Both blurs start from the same clamped image, so their borders agree. The difference is weight ·
// (a − b) + gain + 0.5, clamped by addWeighted: equal blurs give mid grey at gain 0, and a = 0.6,
// b = 0.5 with weight 2 give 0.7. The 0.5 keeps negative differences visible. Alpha is that of the
// image blurred with lowerRadius.
CIImageRef MQCIKernels::differenceOfGaussians(const CIImageRef& image, double lowerRadius, double upperRadius,
                                              double weight, double gain) {
    if (!image) return nullptr;
    auto clamped = image->imageByClampingToExtent();
    auto a = clamped->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, lowerRadius}});
    auto b = clamped->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, upperRadius}});
    if (!a || !b) return nullptr;
    a = a->imageByCroppingToRect(image->extent());
    b = b->imageByCroppingToRect(image->extent());
    auto d = addWeighted(a, b, weight, -weight, gain + 0.5);
    return d ? d->imageByCroppingToRect(image->extent()) : nullptr;
}

CIImageRef MQCIKernels::differenceOfGaussians(const CIImageRef& image, double lowerRadius, double upperRadius) {
    return differenceOfGaussians(image, lowerRadius, upperRadius, 1, 0);
}

// Works on all four channels and does not clamp, so results may leave 0 … 1: s = 0.6, u = 0.5, k =
// 2 gives 0.8, while s = 0.9 with the same u and k gives 1.7. Alpha is kept only where source and
// blur have the same alpha.
CIK_COLOR_KERNEL(mqUnsharpMask, (Sample s, Sample u, float k), { return (s - u) * k + s; })

CIImageRef MQCIKernels::unsharpMaskWithSource(const CIImageRef& source, const CIImageRef& blurredSource,
                                              double intensity) {
    return mqUnsharpMask(source, blurredSource, intensity);
}

// Where source and blur agree the result is 0.5, so detail shows as a deviation from mid grey. The
// colour is clamped and the alpha is set to 1, unlike the unsharp mask.
CIK_COLOR_KERNEL(mqHighPass, (Sample s, Sample u, float k),
                 { return vec4(cik::clamp((s.rgb() - u.rgb()) * k + 0.5f, 0.0f, 1.0f), 1.0f); })

CIImageRef MQCIKernels::highPassWithSource(const CIImageRef& source, const CIImageRef& blurredSource,
                                           double intensity) {
    return mqHighPass(source, blurredSource, intensity);
}

CIK_COLOR_KERNEL(mqPowerRGB, (Sample s, float power), { return vec4(cik::pow(s.rgb(), power), s.w); })

CIImageRef MQCIKernels::powerMultichannelImageRGB(const CIImageRef& image, double power) {
    return mqPowerRGB(image, power);
}

CIK_COLOR_KERNEL(mqMeanValue, (Sample s), { return grey((s.x + s.y + s.z) * 0.333333f, s.w); })

CIImageRef MQCIKernels::meanValue(const CIImageRef& image) { return mqMeanValue(image); }

CIK_COLOR_KERNEL(mqMaxValue, (Sample s), { return grey(max3(s), s.w); })

CIImageRef MQCIKernels::maxValue(const CIImageRef& image) { return mqMaxValue(image); }

// The green channel mixes the largest and the smallest channel: high green gives nearly the
// largest, low green nearly the smallest. For (0.8, 0.3, 0.4) this is 0.3 · 0.8 + 0.7 · 0.3 =
// 0.45, so a reddish pixel ends up darker than its maximum of 0.8.
CIK_COLOR_KERNEL(mqGrayscaleEnhanceLips, (Sample s), { return grey(s.y * max3(s) + (1.0f - s.y) * min3(s), s.w); })

CIImageRef MQCIKernels::grayscaleEnhanceLips(const CIImageRef& image) { return mqGrayscaleEnhanceLips(image); }

CIK_COLOR_KERNEL(mqMergeChannels, (Sample s, float wr, float wg, float wb, float inverseSum),
                 { return grey((s.x * wr + s.y * wg + s.z * wb) * inverseSum, s.w); })

CIImageRef MQCIKernels::mergeChannels(const CIImageRef& image, double weightR, double weightG, double weightB) {
    // The division is done once here instead of at each pixel. Weights 1, 1, 2 turn (0.4, 0.8,
    // 0.2) into 1.6 / 4 = 0.4. When the weights cancel out, as 1, 0, −1 do, the factor is 0 and
    // the colour becomes 0 rather than infinite.
    const double sum = weightR + weightG + weightB;
    return mqMergeChannels(image, weightR, weightG, weightB, sum != 0 ? 1.0 / sum : 0.0);
}

CIK_COLOR_KERNEL(mqLuminenceRG, (Sample s), { return grey(s.y * (0.587f / 0.299f) + s.x, s.w); })

CIImageRef MQCIKernels::luminenceRG(const CIImageRef& image) { return mqLuminenceRG(image); }

CIK_COLOR_KERNEL(mqMeanRG, (Sample s), { return grey((s.x + s.y) * 0.5f, s.w); })

CIImageRef MQCIKernels::meanRG(const CIImageRef& image) { return mqMeanRG(image); }

CIK_GENERAL_KERNEL(mqBilateralBlurValue, (Sampler src), {
    float sum = redAt(p, 0, 0, 0), weight = 1.0f;
    const int offsets[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (auto& o : offsets) {
        const float n = redAt(p, 0, o[0], o[1]);
        const float w = 1.0f - std::fabs(sum - n);
        weight += w;
        sum += w * n;
    }
    return grey(sum / weight, 1.0f);
})

CIImageRef MQCIKernels::bilateralBlurValue(const CIImageRef& image) {
    // The kernel is built from the macro's text on the first call and kept; initialising a
    // function static is thread-safe, so concurrent first calls need no lock. The other general
    // kernels defined here are kept in the same way.
    static auto k = CIKernel::kernelWithString(mqBilateralBlurValue.text);
    auto out = applyNeighbourKernel(k, {image});
    return out ? out->imageByCroppingToRect(image->extent()) : nullptr;
}

namespace {
// For an image at the origin, the kernel makes each output pixel from a 2 × 2 block starting at
// twice its coordinates, so the region of interest is the rectangle doubled. Odd sizes are rounded
// down: 5 × 3 becomes 2 × 1, and the last column and row are not used, which keeps every block
// inside the image.
CIImageRef halfSize(const std::shared_ptr<CIKernel>& k, const CIImageRef& image) {
    if (!k || !image) return nullptr;
    const CGRect e = image->extent();
    const CGRect half = CGRectMake(e.origin.x, e.origin.y, std::floor(e.size.width / 2), std::floor(e.size.height / 2));
    auto roi = [](int, CGRect r) {
        return CGRectMake(2 * r.origin.x, 2 * r.origin.y, 2 * r.size.width, 2 * r.size.height);
    };
    auto out = k->applyWithExtent(half, roi, {image});
    return out ? out->imageByCroppingToRect(e) : nullptr;
}
}  // namespace

CIK_GENERAL_KERNEL(mqAreaAverage2x2, (Sampler src), {
    const vec2 d = p.destCoord();
    const int x = 2 * int(std::floor(d.x)), y = 2 * int(std::floor(d.y));
    return (src.pixel(x, y) + src.pixel(x + 1, y) + src.pixel(x, y + 1) + src.pixel(x + 1, y + 1)) * 0.25f;
})

CIImageRef MQCIKernels::areaAverage2x2(const CIImageRef& image) {
    static auto k = CIKernel::kernelWithString(mqAreaAverage2x2.text);
    return halfSize(k, image);
}

CIK_GENERAL_KERNEL(mqScaleDownMax, (Sampler src), {
    const vec2 d = p.destCoord();
    const int x = 2 * int(std::floor(d.x)), y = 2 * int(std::floor(d.y));
    return cik::max(cik::max(src.pixel(x, y), src.pixel(x + 1, y)),
                    cik::max(src.pixel(x, y + 1), src.pixel(x + 1, y + 1)));
})

CIImageRef MQCIKernels::scaleDownMax(const CIImageRef& image) {
    static auto k = CIKernel::kernelWithString(mqScaleDownMax.text);
    // Nearest sampling hands the kernel unblended source pixels, so the maximum is a value that
    // really occurs in the block.
    return halfSize(k, image ? image->imageBySamplingNearest() : nullptr);
}

// ---- Thresholds and transparency --------------------------------------------

CIK_COLOR_KERNEL(mqThresholdValue, (Sample s, float t), { return grey(s.x > t ? 1.0f : 0.0f, s.w); })

CIImageRef MQCIKernels::thresholdValueImage(const CIImageRef& image, double threshold) {
    return mqThresholdValue(image, threshold);
}

CIK_COLOR_KERNEL(mqThresholdValueLowerUpper, (Sample s, float lo, float hi),
                 { return grey(mqck::threeLevelValue(s, lo, hi), s.w); })

CIImageRef MQCIKernels::thresholdValueImage(const CIImageRef& image, double lowerThreshold, double upperThreshold) {
    return mqThresholdValueLowerUpper(image, lowerThreshold, upperThreshold);
}

// Pixels with alpha above the threshold become the flat grey `value`. The others are laid over
// white by adding 1 − alpha, which is right for premultiplied colour: 0.2 at alpha 0.4 becomes
// 0.8. The result is opaque in both cases.
CIK_COLOR_KERNEL(mqRemoveAlphaFade, (Sample s, float t, float value), {
    if (s.w > t) return grey(value, 1.0f);
    return vec4(s.rgb() + (1.0f - s.w), 1.0f);
})

CIImageRef MQCIKernels::removeAlphaWithThresholdAndLeaveFadeValue(const CIImageRef& image, double threshold,
                                                                  double value) {
    return mqRemoveAlphaFade(image, threshold, value);
}

// Pixels below the threshold become the flat grey, and the others have their premultiplied colour
// divided by alpha: 0.2 at alpha 0.4 gives 0.5. The test for alpha ≤ 0 prevents a division by zero
// when the threshold is 0 or less.
CIK_COLOR_KERNEL(mqRemoveAlphaHard, (Sample s, float t, float value), {
    if (s.w < t || s.w <= 0.0f) return grey(value, 1.0f);
    return vec4(cik::min(s.rgb() / s.w, 1.0f), 1.0f);
})

CIImageRef MQCIKernels::removeAlphaWithThresholdAndLeaveHardValue(const CIImageRef& image, double threshold,
                                                                  double value) {
    return mqRemoveAlphaHard(image, threshold, value);
}

// The threshold applies to the sum of the three channels and so runs from 0 to 3, not 1: mid grey
// sums to 1.5. Pixels at or above it become opaque white. mqEraseDarkColors mirrors the test, and
// a sum equal to the threshold turns white there too.
CIK_COLOR_KERNEL(mqEraseLightColors, (Sample s, float t), { return s.x + s.y + s.z < t ? s : vec4(1.0f); })

CIImageRef MQCIKernels::eraseLightColors(const CIImageRef& image, double aboveThreshold) {
    return mqEraseLightColors(image, aboveThreshold);
}

CIK_COLOR_KERNEL(mqEraseDarkColors, (Sample s, float t), { return s.x + s.y + s.z > t ? s : vec4(1.0f); })

CIImageRef MQCIKernels::eraseDarkColors(const CIImageRef& image, double belowThreshold) {
    return mqEraseDarkColors(image, belowThreshold);
}

CIK_COLOR_KERNEL(mqThresholdMultichannel, (Sample s, float t),
                 { return vec4(s.x > t ? 1.f : 0.f, s.y > t ? 1.f : 0.f, s.z > t ? 1.f : 0.f, s.w); })

CIImageRef MQCIKernels::thresholdMultichannelImage(const CIImageRef& image, double threshold) {
    return mqThresholdMultichannel(image, threshold);
}

// The channels of c are 0 or 1, so for a threshold from 0 up to but not including 1 the alpha is 0
// only when all three channels exceed it. At 0.5, (0.9, 0.8, 0.7) becomes transparent, and (0.9,
// 0.8, 0.3) becomes opaque yellow.
CIK_COLOR_KERNEL(mqThresholdMultichannelToAlpha, (Sample s, float t), {
    const vec3 c(s.x > t ? 1.f : 0.f, s.y > t ? 1.f : 0.f, s.z > t ? 1.f : 0.f);
    return vec4(c, t >= std::min({c.x, c.y, c.z}) ? 1.0f : 0.0f);
})

CIImageRef MQCIKernels::thresholdMultichannelImageToAlpha(const CIImageRef& image, double threshold) {
    return mqThresholdMultichannelToAlpha(image, threshold);
}

CIK_COLOR_KERNEL(mqThresholdMultichannelRGB, (Sample s, float tr, float tg, float tb),
                 { return vec4(s.x > tr ? 1.f : 0.f, s.y > tg ? 1.f : 0.f, s.z > tb ? 1.f : 0.f, s.w); })

CIImageRef MQCIKernels::thresholdMultichannelImage(const CIImageRef& image, double redThreshold, double greenThreshold,
                                                   double blueThreshold) {
    return mqThresholdMultichannelRGB(image, redThreshold, greenThreshold, blueThreshold);
}

CIK_COLOR_KERNEL(mqThresholdMultichannelLowerUpper,
                 (Sample s, float rl, float ru, float gl, float gu, float bl, float bu),
                 { return vec4(band(s.x, rl, ru), band(s.y, gl, gu), band(s.z, bl, bu), s.w); })

CIImageRef MQCIKernels::thresholdMultichannelImage(const CIImageRef& image, double redThresholdLower,
                                                   double redThresholdUpper, double greenThresholdLower,
                                                   double greenThresholdUpper, double blueThresholdLower,
                                                   double blueThresholdUpper) {
    return mqThresholdMultichannelLowerUpper(image, redThresholdLower, redThresholdUpper, greenThresholdLower,
                                             greenThresholdUpper, blueThresholdLower, blueThresholdUpper);
}

// The exact complement of mqThresholdMultichannel in the colour channels: a channel equal to the
// threshold gives 1 here and 0 there.
CIK_COLOR_KERNEL(mqThresholdSpotColorChannels, (Sample s, float t),
                 { return vec4(s.x <= t ? 1.f : 0.f, s.y <= t ? 1.f : 0.f, s.z <= t ? 1.f : 0.f, s.w); })

CIImageRef MQCIKernels::thresholdSpotColorChannels(const CIImageRef& image, double threshold) {
    return mqThresholdSpotColorChannels(image, threshold);
}

// Only the upper end is limited, to 1; a negative factor would give a negative channel. The alpha
// is left alone.
CIK_COLOR_KERNEL(mqMultiplyRGB, (Sample s, float r, float g, float b),
                 { return vec4(cik::min(s.rgb() * vec3(r, g, b), 1.0f), s.w); })

CIImageRef MQCIKernels::multiplyRGB(const CIImageRef& image, double redFactor, double greenFactor, double blueFactor) {
    return mqMultiplyRGB(image, redFactor, greenFactor, blueFactor);
}

// For channels in 0 … 1 the saturation does not exceed about 0.632, so a threshold of 0.64 makes
// the whole mask black, and greys stay black for any threshold above 0 beyond rounding. The mask
// is opaque, while the variants that include lightness keep the source's alpha.
CIK_COLOR_KERNEL(mqThresholdSaturation, (Sample s, float t), { return saturationMask(chroma(s).sat > t, 1.0f); })

CIImageRef MQCIKernels::thresholdSaturation(const CIImageRef& image, double threshold) {
    return mqThresholdSaturation(image, threshold);
}

// The product is (saturation · lightness) raised to `power`, so dark pixels need more saturation
// to pass. Pure red gives 0.632 · 0.299 ≈ 0.189 at power 1 and about 0.036 at power 2; the
// threshold has to be chosen together with the power.
CIK_COLOR_KERNEL(mqThresholdSaturationLightness, (Sample s, float t, float power), {
    const Chroma c = chroma(s);
    return saturationMask(std::pow(c.sat, power) * std::pow(c.lgt, power) > t, s.w);
})

CIImageRef MQCIKernels::thresholdSaturationAndLightness(const CIImageRef& image, double threshold, double power) {
    return mqThresholdSaturationLightness(image, threshold, power);
}

CIK_COLOR_KERNEL(mqThresholdSaturationLightness02, (Sample s, float t, float power), {
    const Chroma c = chroma(s);
    return saturationMask(std::pow(c.sat, power) * c.lgt > t, s.w);
})

CIImageRef MQCIKernels::thresholdSaturationAndLightness02(const CIImageRef& image, double threshold, double power) {
    return mqThresholdSaturationLightness02(image, threshold, power);
}

CIK_COLOR_KERNEL(mqThresholdSaturationLightness03, (Sample s, float t, float power), {
    const Chroma c = chroma(s);
    return saturationMask(c.sat * (1.0f - c.v) > t, s.w);
})

CIImageRef MQCIKernels::thresholdSaturationAndLightness03(const CIImageRef& image, double threshold, double power) {
    return mqThresholdSaturationLightness03(image, threshold, power);
}

CIK_COLOR_KERNEL(mqThresholdSaturationLightness04, (Sample s, float t, float satThresh),
                 { return saturationMask(chroma(s).lgt > t, s.w); })

CIImageRef MQCIKernels::thresholdSaturationAndLightness04(const CIImageRef& image, double threshold, double satThresh) {
    return mqThresholdSaturationLightness04(image, threshold, satThresh);
}

// ---- Colour-channel pickers --------------------------------------------------

CIK_COLOR_KERNEL(mqMaxChannelColor, (Sample s), {
    if (s.x > s.y && s.x > s.z) return vec4(s.x, 0, 0, 1);
    if (s.y > s.z) return vec4(0, s.y, 0, 1);
    return vec4(0, 0, s.z, 1);
})

CIImageRef MQCIKernels::maxChannelColor(const CIImageRef& image) { return mqMaxChannelColor(image); }

// Keeps the smallest channel and raises the other two to 1. The comparisons are strict and green
// is the fallback, so ties for the minimum end there: grey 0.3 becomes (1, 0.3, 1).
CIK_COLOR_KERNEL(mqMinChannelColor, (Sample s), {
    if (s.x < s.z && s.x < s.y) return vec4(s.x, 1, 1, 1);
    if (s.z < s.y && s.z < s.x) return vec4(1, 1, s.z, 1);
    return vec4(1, s.y, 1, 1);
})

CIImageRef MQCIKernels::minChannelColor(const CIImageRef& image) { return mqMinChannelColor(image); }

// Rounding to steps of 1/50 makes channels that differ by less than a step mostly compare equal,
// so slight noise does not decide the colour. Red is tested first, then blue. Green remains only
// when R and B are equal and G is not above them, which includes every grey.
CIK_COLOR_KERNEL(mqMinChannelSpotColor, (Sample s), {
    const float R = std::floor(50 * s.x), G = std::floor(50 * s.y), B = std::floor(50 * s.z);
    if (R < std::max(B, G)) return vec4(1, 0, 0, 1);
    if (B < std::max(G, R)) return vec4(0, 0, 1, 1);
    return vec4(0, 1, 0, 1);
})

CIImageRef MQCIKernels::minChannelSpotColor(const CIImageRef& image) { return mqMinChannelSpotColor(image); }

CIK_COLOR_KERNEL(mqMaxTwoChannelsColor, (Sample s), {
    if (s.x > s.z) return s.z > s.y ? vec4(s.x, 1, 0, 1) : vec4(s.x, 0, 1, 1);
    if (s.z > s.y) return s.w > s.y ? vec4(1, s.y, 0, 1) : vec4(0, s.y, 1, 1);
    return s.w > s.z ? vec4(1, 0, s.z, 1) : vec4(1, 1, s.z, 1);
})

CIImageRef MQCIKernels::maxTwoChannelsColor(const CIImageRef& image) { return mqMaxTwoChannelsColor(image); }

CIK_COLOR_KERNEL(mqMaxChannelColorGreenCyan, (Sample s), {
    if (s.x > s.z) return vec4(s.x, 1, 1, 1);
    if (s.z > s.y) return vec4(0, s.y, 0, 1);
    return vec4(1, 1, s.z, 1);
})

CIImageRef MQCIKernels::maxChannelColor_prettyGreenCyanBathroomSink(const CIImageRef& image) {
    return mqMaxChannelColorGreenCyan(image);
}

// Sets each channel equal to the minimum to 0: (0.8, 0.5, 0.2) becomes (0.8, 0.5, 0). All channels
// of a grey equal the minimum, so greys turn black; the early return keeps white from doing the
// same.
CIK_COLOR_KERNEL(mqPurifyColors, (Sample s), {
    const float m = min3(s);
    if (m == 1.0f) return s;
    return vec4(s.x == m ? 0 : s.x, s.y == m ? 0 : s.y, s.z == m ? 0 : s.z, s.w);
})

CIImageRef MQCIKernels::purifyColors(const CIImageRef& image) { return mqPurifyColors(image); }

CIImageRef MQCIKernels::purifyColors02(const CIImageRef& image) { return purifyColors(image); }

CIK_COLOR_KERNEL(mqInvertValueIfNotWhite, (Sample s), {
    if (s.x > 0.9f && s.y > 0.9f && s.z > 0.9f) return s;
    return vec4(1 - s.x, 1 - s.y, 1 - s.z, s.w);
})

CIImageRef MQCIKernels::invertValueIfNotWhite(const CIImageRef& image) { return mqInvertValueIfNotWhite(image); }

CIK_COLOR_KERNEL(mqDarkenLightValues, (Sample s), {
    if (s.x > 0.9f && s.y > 0.9f && s.z > 0.9f) return s;
    if (s.x < 0.75f && s.y < 0.75f && s.z < 0.75f) return vec4(1.0f);
    return vec4(s.x < 1 ? 0 : s.x, s.y < 1 ? 0 : s.y, s.z < 1 ? 0 : s.z, s.w);
})

CIImageRef MQCIKernels::darkenLightValues(const CIImageRef& image) { return mqDarkenLightValues(image); }

CIK_COLOR_KERNEL(mqFlatColorUnderlay01, (Sample s),
                 { return s.x > 0.9f && s.y > 0.9f && s.z > 0.9f ? vec4(1.0f) : vec4(0.5f, 0.5f, 0.5f, 1.0f); })

CIImageRef MQCIKernels::setFlatColorUnderlay01(const CIImageRef& image) { return mqFlatColorUnderlay01(image); }

CIK_COLOR_KERNEL(mqFlatColorUnderlay02, (Sample s), {
    if (s.x < 0.1f && s.y < 0.1f && s.z < 0.1f) return vec4(0.75f, 0.75f, 0.75f, 1.0f);
    return vec4(1.0f);
})

CIImageRef MQCIKernels::setFlatColorUnderlay02(const CIImageRef& image) { return mqFlatColorUnderlay02(image); }

// ---- Quantising ----------------------------------------------------------------

CIImageRef MQCIKernels::quantizeValueImage(const CIImageRef& image, double levels) {
    // This kernel comes from the metallib through a function static, so it is loaded once and a
    // null from that first load stays. applyMetalKernelNamed differs in trying again after a
    // failure.
    static auto k = loadMetalCIKernel("quantizeValueImage_levels");
    if (!k || !image) return nullptr;
    return k->applyWithExtent(image->extent(), nullptr, {image, levels});
}

CIK_COLOR_KERNEL(mqQuantizeRGB, (Sample s, float levels), {
    const float L = atLeastOne(levels);
    return vec4(quantized(s.x, L), quantized(s.y, L), quantized(s.z, L), s.w);
})

CIImageRef MQCIKernels::quantizeRGBImage(const CIImageRef& image, double levels) {
    return mqQuantizeRGB(image, levels);
}

CIImageRef MQCIKernels::quantizeValueImageWithOverlap(const CIImageRef& image, double levels) {
    // The third argument selects the overload that uses mqQuantizeValueOverlap, not the metallib
    // kernel of the two-argument one.
    return quantizeValueImage(image, levels, 0.5);
}

// The bump runs from −k / 2L at the bottom of a band to almost +k / 2L at its top and is
// subtracted, so values are lifted just after a step and lowered just before the next, which
// strengthens the edge. With L = 4, k = 0.5 and s.x = 0.3, mod gives 0.05, the bump is −0.0375 and
// the quantised value rises by 0.0375. The clamp catches what this pushes out of range.
CIK_COLOR_KERNEL(mqQuantizeValueOverlap, (Sample s, float levels, float k), {
    const float L = atLeastOne(levels);
    const float bump = (cik::mod(s.x, 1.0f / L) - 0.5f / L) * k;
    return grey(cik::clamp(quantized(s.x, L) - bump, 0.0f, 1.0f), s.w);
})

CIImageRef MQCIKernels::quantizeValueImage(const CIImageRef& image, double levels, double contrastingEdgesStrength) {
    return mqQuantizeValueOverlap(image, levels, contrastingEdgesStrength);
}

CIK_COLOR_KERNEL(mqQuantizeValueOverlapSoft, (Sample s, float levels, float k), {
    const float L = atLeastOne(levels);
    const float c = s.x * L, f = std::floor(c);
    return grey(f / L + (c - f) * k, s.w);
})

CIImageRef MQCIKernels::quantizeValueImageWithOverlap_SOFT(const CIImageRef& image, double levels) {
    return mqQuantizeValueOverlapSoft(image, levels, 0.2);
}

CIImageRef MQCIKernels::quantizeValueImageWithOverlap_NEAT(const CIImageRef& image, double levels) {
    return mqQuantizeValueOverlapSoft(image, levels, 0.1);
}

// Lowers the first tenth of each band by 0.2, which draws a dark line along each step: with L = 4,
// 0.26 gives c = 1.04 and so 0.05, while 0.3 gives c = 1.2 and so 0.25.
CIK_COLOR_KERNEL(mqQuantizeValueOverlapFirstTest, (Sample s, float levels), {
    const float L = atLeastOne(levels);
    const float c = s.x * L, f = std::floor(c);
    return grey(c - f < 0.1f ? f / L - 0.2f : f / L, s.w);
})

CIImageRef MQCIKernels::quantizeValueImageWithOverlap_FirstTest(const CIImageRef& image, double levels) {
    return mqQuantizeValueOverlapFirstTest(image, levels);
}

CIK_COLOR_KERNEL(mqBandImage, (Sample s, float f), { return grey(cik::mod(s.x, f) * (1.0f / f), 1.0f); })

CIImageRef MQCIKernels::bandImage(const CIImageRef& image, double slices) {
    return mqBandImage(image, 1.0 / (slices >= 1 ? slices : 1.0));
}

CIK_COLOR_KERNEL(mqReplaceNotColor, (Sample s, Color keep, Color other), { return s == keep ? keep : other; })

CIImageRef MQCIKernels::replaceNotColor(const CIColor& color, const CIImageRef& image, const CIColor& withColor) {
    return mqReplaceNotColor(image, color, withColor);
}

CIK_COLOR_KERNEL(mqReplaceNotColorWithImage, (Sample s, Color keep, Color other, Sample t),
                 { return s == keep ? t : vec4(other); })

CIImageRef MQCIKernels::replaceNotColor(const CIColor& color, const CIImageRef& image, const CIColor& withColor,
                                        const CIImageRef& orElseWithImage) {
    return mqReplaceNotColorWithImage(image, color, withColor, orElseWithImage);
}

// ---- Normal maps, EPX and enlargement ----------------------------------------

CIK_GENERAL_KERNEL(mqValueToNormalMap, (Sampler src, float amplitude), {
    const float k = 0.70921985815603f * amplitude;
    const float L = redAt(p, 0, -1, 0), R = redAt(p, 0, 1, 0), T = redAt(p, 0, 0, -1), B = redAt(p, 0, 0, 1);
    return vec4((L - R) * k + 0.5f, (T - B) * k + 0.5f, 0.0f, 1.0f);
})

CIImageRef MQCIKernels::convertValueToNormalMap(const CIImageRef& image, double amplitude) {
    static auto k = CIKernel::kernelWithString(mqValueToNormalMap.text);
    return applyNeighbourKernel(k, {image, amplitude});
}

// Red and green hold the slopes across 2r pixels, centred on 0.5, and blue carries the unfiltered
// centre value, where the variant without a radius writes 0. The slope is not divided by the
// distance, so a larger radius gives stronger values on a steady gradient. At radius 0 both slopes
// vanish.
CIK_GENERAL_KERNEL(mqValueToNormalMapRadius, (Sampler src, float amplitude, double radius), {
    const float k = 0.70921985815603f * amplitude;
    const int r = int(std::lround(radius));
    const float L = redAt(p, 0, -r, 0), R = redAt(p, 0, r, 0), T = redAt(p, 0, 0, -r), B = redAt(p, 0, 0, r);
    return vec4((L - R) * k + 0.5f, (T - B) * k + 0.5f, redAt(p, 0, 0, 0), 1.0f);
})

CIImageRef MQCIKernels::convertValueToNormalMap(const CIImageRef& image, double amplitude, double radius) {
    static auto k = CIKernel::kernelWithString(mqValueToNormalMapRadius.text);
    // The reach is rounded up while the kernel rounds to the nearest pixel, so it covers the
    // offsets read: radius 2.4 reads 2 pixels away with reach 3, and 2.5 reads 3 with reach 3.
    // fabs covers negative radii, which only swap the sides.
    return applyNeighbourKernel(k, {image, amplitude, radius}, std::ceil(std::fabs(radius)));
}

CIK_GENERAL_KERNEL(mqValueToNormalizedNormalMap, (Sampler src), {
    const vec2 n = cik::normalize(vec2(redAt(p, 0, -1, 0) - redAt(p, 0, 1, 0), redAt(p, 0, 0, -1) - redAt(p, 0, 0, 1)));
    return vec4(n.x + 0.5f, n.y + 0.5f, 0.0f, 1.0f);
})

CIImageRef MQCIKernels::convertValueToNormalizedNormalMap(const CIImageRef& image) {
    static auto k = CIKernel::kernelWithString(mqValueToNormalizedNormalMap.text);
    return applyNeighbourKernel(k, {image});
}

CIK_GENERAL_KERNEL(mqAntiAliasValueEPX2x, (Sampler src), { return grey(epxMean(p), 1.0f); })

CIImageRef MQCIKernels::antiAliasValueEPX2x(const CIImageRef& image) {
    static auto k = CIKernel::kernelWithString(mqAntiAliasValueEPX2x.text);
    return applyNeighbourKernel(k, {image});
}

// Taking the larger of the centre and the mean means that smoothing can brighten a pixel but not
// darken it, so light shapes grow at their corners and are not eaten away.
CIK_GENERAL_KERNEL(mqAntiAliasValueEPX2xLighten, (Sampler src),
                   { return grey(std::max(redAt(p, 0, 0, 0), epxMean(p)), 1.0f); })

CIImageRef MQCIKernels::antiAliasValueEPX2xLighten(const CIImageRef& image) {
    static auto k = CIKernel::kernelWithString(mqAntiAliasValueEPX2xLighten.text);
    return applyNeighbourKernel(k, {image});
}

// Two output pixels per axis share a source pixel, and their parity picks the corner. Output pixel
// (5, 2) has its centre at (5.5, 2.5), reads source pixel (2, 1) and uses entry 1, the one for x
// odd and y even. This assumes that the source starts at the origin, which epxSource arranges.
CIK_GENERAL_KERNEL(mqUpscaleValueEPX2x, (Sampler src), {
    const vec2 d = p.destCoord();
    const int dx = int(std::floor(d.x)), dy = int(std::floor(d.y));
    const int sx = int(std::floor(d.x * 0.5f)), sy = int(std::floor(d.y * 0.5f));
    const auto& o = kEPXOffsets[(dx & 1) + 2 * (dy & 1)];
    auto v = [&](int i) { return src.pixel(sx + o[i][0], sy + o[i][1]).x; };
    return grey(epxSubPixel(v(0), v(1), v(2), v(3), src.pixel(sx, sy).x), 1.0f);
})

namespace {

/// The source of the twofold EPX: the image moved to the origin, sampled nearest.
CIImageRef epxSource(const CIImageRef& image) {
    // The move is needed because the EPX kernels halve destination coordinates directly. Nearest
    // sampling matters too: the rule tests neighbours for exact equality, and blended values would
    // not match.
    if (!image) return nullptr;
    CIImageRef src = image;
    const CGRect e = image->extent();
    if (e.origin.x != 0 || e.origin.y != 0)
        src = image->imageByApplyingFilter(
            "CIAffineTransform", {{kCIInputTransformKey, CGAffineTransformMakeTranslation(-e.origin.x, -e.origin.y)}});
    return src ? src->imageBySamplingNearest() : nullptr;
}

// ---- EPX doubling and anti-aliasing in one tiled pass ----------------------------
//
// upscaleValueEPX2x followed by an EPX anti-aliasing writes a frame of RGBA floats at
// twice the size for the second kernel to read. This kernel gives the second's bits
// directly: for each block of the output it makes the doubled values of the block
// grown by one pixel (0 outside the doubled extent, as the anti-aliasing reads there)
// in a plane of single floats, from the source's red over the matching source rect
// (0 outside what the source holds, as the doubling reads there), then anti-aliases
// the block from that plane. Both steps are the kernels' own functions.

constexpr int kEPXBlock = 256;

// Two working planes, reused from block to block. Each is refilled with zeros by assign, which
// keeps the memory it already has when the next block is no larger.
struct EPXScratch {
    std::vector<float> source, doubled;
};

/// n sub-pixels of one parity, every other float of `out`, from the rows holding
/// each one's P, Q, S, U and source pixel.
WEMBLE_CLONES("avx2", "default")
void doubleRow(const float* P, const float* Q, const float* S, const float* U, const float* C, float* out, int n) {
    // Writes one parity only; the slots between belong to the caller's second pass, which shifts
    // `out` by one. All five input pointers already point at the first pixel to use, so one index
    // serves them.
    for (int i = 0; i < n; ++i) out[2 * i] = epxSubPixel(P[i], Q[i], S[i], U[i], C[i]);
}

/// n anti-aliased pixels (RGBA) from a doubled row and the rows below and above it.
WEMBLE_CLONES("avx2", "default")
void antiAliasRow(const float* row, const float* down, const float* up, float* out, int n, bool lighten) {
    // Reads row[−1] and row[n], so the row needs a valid float on both sides. `down` takes the
    // place of T and must be the row at y − 1, and `up` the row at y + 1, to agree with epxMean
    // for a single pixel.
    for (int i = 0; i < n; ++i) {
        const float c = row[i];
        const float m = epxMean(c, row[i - 1], row[i + 1], down[i], up[i]);
        const float v = lighten ? std::max(c, m) : m;
        out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = v;
        out[4 * i + 3] = 1.0f;
    }
}

/// Output block `b` (rows of dst, RGBA) of the doubled image W2 × H2 at the origin.
void upscaleAndAntiAliasBlock(const cik::SamplerView& src, int w2, int h2, bool lighten, int bx, int by, int bw, int bh,
                              float* dst, size_t dstStride, EPXScratch& s) {
    // The doubled plane over the block grown by one: columns gx0 … gx0 + gw − 1.
    const int gx0 = bx - 1, gy0 = by - 1, gw = bw + 2, gh = bh + 2;
    // Source columns sx0 … sx0 + sw − 1 hold every source pixel those read.
    const int sx0 = (gx0 >> 1) - 1, sy0 = (gy0 >> 1) - 1;
    // One source pixel is added on each side for the neighbours. For a block at 0 of width 256,
    // the grown columns are −1 … 256, sx0 is −2, the last column needed is 128 + 1 = 129 and sw is
    // 132. The shifts round down for negative columns, as floor does, where −1 / 2 would give 0
    // and lose a column.
    const int sw = ((gx0 + gw - 1) >> 1) + 2 - sx0, sh = ((gy0 + gh - 1) >> 1) + 2 - sy0;
    s.source.assign(size_t(sw) * size_t(sh), 0.0f);
    for (int j = 0; j < sh; ++j) {
        const int y = sy0 + j;
        if (y < src.y0 || y >= src.y0 + src.h) continue;
        // Clips the copy to the columns the source really holds, as indexes into the plane. What
        // lies outside keeps the zeros from assign, and an empty overlap is skipped before any
        // pointer is formed.
        const int i0 = std::max(0, src.x0 - sx0), i1 = std::min(sw, src.x0 + src.w - sx0);
        if (i0 >= i1) continue;
        // The source has four floats per pixel and its stride counts floats; only the first, red,
        // is copied, which shrinks the data to read to a quarter.
        const float* from = src.data + size_t(y - src.y0) * src.stride + size_t(sx0 + i0 - src.x0) * 4;
        float* to = s.source.data() + size_t(j) * size_t(sw) + size_t(i0);
        for (int i = 0; i < i1 - i0; ++i) to[i] = from[size_t(i) * 4];
    }
    s.doubled.assign(size_t(gw) * size_t(gh), 0.0f);
    // Doubled pixels outside 0 … w2 and 0 … h2 are left at 0 and not computed, even where a source
    // value would exist, because the separate anti-aliasing kernel finds nothing there.
    const int lo = std::max(0, gx0), hi = std::min(w2, gx0 + gw);
    for (int j = 0; j < gh; ++j) {
        const int y = gy0 + j;
        if (y < 0 || y >= h2) continue;
        // The columns are split by parity because the neighbours to compare depend on it; within
        // one parity the offsets are constant and the row becomes a plain loop.
        for (int px = 0; px < 2; ++px) {
            // Doubled columns x = 2 sx + px in [lo, hi), sx from `first`.
            const int first = (lo - px + 1) >> 1, end = (hi - px + 1) >> 1;
            // Both bounds are ceilings of half the distance, so they select exactly the columns of
            // this parity. With lo = 0 and hi = 257, px = 0 runs over 0 … 128 for columns 0 … 256,
            // and px = 1 over 0 … 127 for columns 1 … 255, which makes 257 together.
            if (first >= end) continue;
            // The source pixel (first + dx, y / 2 + dy).
            auto at = [&](int dx, int dy) {
                return s.source.data() + size_t((y >> 1) + dy - sy0) * size_t(sw) + size_t(first + dx - sx0);
            };
            const auto& o = kEPXOffsets[px + 2 * (y & 1)];
            // The four entries go in as P, Q, S and U in the table's order, followed by the source
            // pixel itself. The output starts at doubled column 2 · first + px, taken relative to
            // the plane's left edge gx0.
            doubleRow(at(o[0][0], o[0][1]), at(o[1][0], o[1][1]), at(o[2][0], o[2][1]), at(o[3][0], o[3][1]), at(0, 0),
                      s.doubled.data() + size_t(j) * size_t(gw) + size_t(2 * first + px - gx0), end - first);
        }
    }
    for (int j = 0; j < bh; ++j) {
        // Skips the margin row and column, so the index 0 is the block's own first pixel and the
        // neighbours on all four sides lie inside the plane.
        const float* row = s.doubled.data() + size_t(j + 1) * size_t(gw) + 1;
        antiAliasRow(row, row - gw, row + gw, dst + size_t(j) * dstStride, bw, lighten);
    }
}

/// Arguments: the source, the doubled width and height, and 1 for the lightening variant.
void upscaleAndAntiAliasSpan(const cik::GeneralSpan& span) {
    // One set of planes per thread, so spans rendered at the same time do not share them and later
    // spans need not allocate again.
    thread_local EPXScratch scratch;
    const cik::KernelArgs& args = *span.args;
    const int w2 = int(args.number(1)), h2 = int(args.number(2));
    const bool lighten = args.number(3) != 0;
    const int x0 = int(std::floor(span.x)), y0 = int(std::floor(span.y));
    // Blocks of at most 256 × 256 keep the planes small, however large the span is: a width of 600
    // is split into 256, 256 and 88. Each block computes its own margin, so no block depends on
    // another and no seam appears between them.
    for (int by = 0; by < span.rows; by += kEPXBlock)
        for (int bx = 0; bx < span.count; bx += kEPXBlock)
            upscaleAndAntiAliasBlock(span.samplers[0], w2, h2, lighten, x0 + bx, y0 + by,
                                     std::min(kEPXBlock, span.count - bx), std::min(kEPXBlock, span.rows - by),
                                     span.out + size_t(by) * span.outStride + size_t(bx) * 4, span.outStride, scratch);
}

// Runs during static initialisation and makes the span body known under the name that the kernel
// text in upscaleAndAntiAliasValueEPX2x declares. The two names must match. That method tests this
// flag before it builds its kernel, so a failed registration ends in a null image.
const bool kUpscaleAndAntiAliasRegistered = [] {
    cik::KernelBody body;
    body.kind = cik::KernelKind::General;
    body.general = upscaleAndAntiAliasSpan;
    return cik::registerKernelBody("mqUpscaleAndAntiAliasValueEPX2x", std::move(body));
}();

}  // namespace

// Gives the result of upscaleValueEPX2x followed by one of the two anti-aliasing kernels without
// rendering the doubled image in between. The output lies at the origin, wherever the input lay.
// The doubled size travels as arguments because the body must know where the doubled image ends.
CIImageRef MQCIKernels::upscaleAndAntiAliasValueEPX2x(const CIImageRef& image, bool lighten) {
    // The text names the span body registered above; that body has no per-pixel form.
    static auto k = kUpscaleAndAntiAliasRegistered ? CIKernel::kernelWithString(
                                                         "kernel vec4 mqUpscaleAndAntiAliasValueEPX2x(sampler src, "
                                                         "float width2, float height2, float lighten)")
                                                   : nullptr;
    const CIImageRef src = epxSource(image);
    if (!k || !src) return nullptr;
    const CGRect e = image->extent();
    const double w2 = 2 * e.size.width, h2 = 2 * e.size.height;
    // Whole pixels only: otherwise the two kernels in turn.
    if (w2 != std::floor(w2) || h2 != std::floor(h2) || !(w2 < 1 << 28 && h2 < 1 << 28)) {
        // Reached for sizes that stay fractional after doubling, such as 2.25 → 4.5, and for very
        // large or infinite extents, which would not fit the integer arithmetic of the span body.
        // A width of 2.5 doubles to 5 and takes the fast way.
        const CIImageRef doubled = upscaleValueEPX2x(image);
        return lighten ? antiAliasValueEPX2xLighten(doubled) : antiAliasValueEPX2x(doubled);
    }
    const CGRect out = CGRectMake(0, 0, w2, h2);
    auto roi = [](int, CGRect r) {
        // Source pixels x/2 − 1 … x/2 + 1 of the doubled pixels one beyond the rect.
        const double x0 = std::floor((r.origin.x - 1) / 2) - 1, y0 = std::floor((r.origin.y - 1) / 2) - 1;
        // Must cover what upscaleAndAntiAliasBlock reads. For output columns 0 … 255, x0 is −2 and
        // x1 is 130, which is 132 columns, the same as the block's sx0 and sw.
        const double x1 = std::floor((r.origin.x + r.size.width) / 2) + 2,
                     y1 = std::floor((r.origin.y + r.size.height) / 2) + 2;
        return CGRectMake(x0, y0, x1 - x0, y1 - y0);
    };
    auto result = k->applyWithExtent(out, roi, {src, w2, h2, lighten ? 1.0 : 0.0});
    return result ? result->imageByCroppingToRect(out) : nullptr;
}

CIImageRef MQCIKernels::upscaleValueEPX2x(const CIImageRef& image) {
    static auto k = CIKernel::kernelWithString(mqUpscaleValueEPX2x.text);
    const CIImageRef src = epxSource(image);
    if (!k || !src) return nullptr;
    const CGRect e = image->extent();
    const CGRect out = CGRectMake(0, 0, 2 * e.size.width, 2 * e.size.height);
    auto roi = [](int, CGRect r) {
        // Only the doubling is done here, so one source pixel around is enough. The extra 3 in the
        // size pays for the margin on both sides and for an odd origin: columns 1 and 2 read
        // source pixels −1 … 2, and the rectangle runs from −1 to 3.
        return CGRectMake(std::floor(r.origin.x / 2) - 1, std::floor(r.origin.y / 2) - 1, r.size.width / 2 + 3,
                          r.size.height / 2 + 3);
    };
    auto result = k->applyWithExtent(out, roi, {src});
    return result ? result->imageByCroppingToRect(out) : nullptr;
}

CIImageRef MQCIKernels::antiAliasValueFXAA(const CIImageRef& image) { return image; }

namespace {
/// The input clamped to its extent and sampled nearest, as the enlargers read it.
CIImageRef prepared(const CIImageRef& image) {
    // The image must not be null; callers test it first. The clamped result is unbounded, so they
    // take the size from the original image instead of from this one.
    const CGPoint o = image->extent().origin;
    auto atOrigin = image->imageByApplyingTransform(CGAffineTransformMakeTranslation(-o.x, -o.y));
    return atOrigin->imageByClampingToExtent()->imageBySamplingNearest();
}
/// An enlarger's output, computed at the origin, moved back to the input's origin.
CIImageRef backToOrigin(const CIImageRef& out, const CIImageRef& input) {
    // The shift is by the input's origin as it stands, not multiplied by the factor: an input at
    // (10, 0) enlarged twofold starts at (10, 0) again, not at (20, 0).
    if (!out) return nullptr;
    const CGPoint o = input->extent().origin;
    if (o.x == 0 && o.y == 0) return out;
    return out->imageByApplyingTransform(CGAffineTransformMakeTranslation(o.x, o.y));
}
}  // namespace

// Works in two steps: the kernel enlarges the height, then a plain scale stretches the width. With
// factor 3, 100 × 50 becomes 100 × 150 and then 300 × 150. The nearest sampling before the scale
// repeats columns instead of blending them, so a thresholded image keeps its hard values. The
// factor may be fractional, but must be above 0.
CIImageRef MQCIKernels::upscaleThresholdImageHAxis(const CIImageRef& image, double factor) {
    if (!image || factor <= 0) return nullptr;
    static auto k = loadMetalCIKernel("MQCIEdgeUpscale_VAxis");
    if (!k) return nullptr;
    const CGRect e = image->extent();
    const CGRect out = CGRectMake(0, 0, e.size.width, e.size.height * factor);
    auto roi = [factor](int, CGRect r) {
        return CGRectInset(CGRectMake(r.origin.x, r.origin.y, r.size.width, r.size.height / factor), 0, -16);
    };
    auto v = k->applyWithExtent(out, roi, {prepared(image), factor, 16.0});
    if (!v) return nullptr;
    return backToOrigin(v->imageByInsertingIntermediate()->imageBySamplingNearest()->imageByApplyingTransform(
                            CGAffineTransformMakeScale(factor, 1)),
                        image);
}

namespace {
/// The image enlarged by a whole factor with an enlarger whose arguments are the prepared input, the factor and
/// `more`; each output pixel reads its source pixel and `reach` around it.
CIImageRef enlargedWholly(const std::shared_ptr<CIKernel>& k, const CIImageRef& image, unsigned factor, double reach,
                          std::initializer_list<CIValue> more) {
    if (!k) return nullptr;
    const double f = factor;
    const CGRect e = image->extent();
    const CGRect out = CGRectMake(0, 0, e.size.width * f, e.size.height * f);
    auto roi = [f, reach](int, CGRect r) {
        return CGRectInset(CGRectMake(r.origin.x, r.origin.y, r.size.width / f, r.size.height / f), -reach, -reach);
    };
    // The fixed order is the contract with the kernels: prepared input, factor, then the
    // enlarger's own values. upscaleThresholdImage passes 8 both as the reach and as such a value,
    // and upscaleImage passes none.
    std::vector<CIValue> arguments{prepared(image), f};
    arguments.insert(arguments.end(), more);
    auto result = k->applyWithExtent(out, roi, arguments);
    return result ? backToOrigin(result->imageByInsertingIntermediate(), image) : nullptr;
}
}  // namespace

CIImageRef MQCIKernels::upscaleThresholdImage(const CIImageRef& image, unsigned factor) {
    if (!image || factor == 0) return nullptr;
    static auto k = loadMetalCIKernel("MQCIEdgeUpscaleSimple_OLD");
    return enlargedWholly(k, image, factor, 8, {8.0});
}

CIImageRef MQCIKernels::upscaleImage(const CIImageRef& image, unsigned factor) {
    if (!image || factor == 0) return nullptr;
    static auto k = loadMetalCIKernel("MQCIEdgeUpscaleInProgress");
    return enlargedWholly(k, image, factor, 1, {});
}

// ---- Textures, dither and scaling ----------------------------------------------

CIImageRef MQCIKernels::makeTile(const CIImageRef& tile, CGRect extent, bool withJitter) {
    return MQCoreImageUtilities::makeTileNoPadding(tile, extent, withJitter);
}

CIImageRef MQCIKernels::randomMapWithExtent(CGRect extent, bool withJitter) {
    auto texture = MQCoreImageUtilities::cachedMQCommonImageNamed("texture_random_rgb.png");
    return texture ? makeTile(texture, extent, withJitter) : nullptr;
}

// The kernel receives the clamped image, so reads beyond the border find edge colours, while the
// output keeps the original extent. The random map covers that same extent; if its texture cannot
// be found there is no map and the result is null.
CIImageRef MQCIKernels::PSDiffuse(const CIImageRef& image, bool jitter) {
    if (!image) return nullptr;
    auto map = randomMapWithExtent(image->extent(), jitter);
    if (!map) return nullptr;
    return applyMetalKernelNamed("PSDiffuse", image->extent(), {image->imageByClampingToExtent(), map});
}

CIImageRef MQCIKernels::PSDiffuse(const CIImageRef& image) { return PSDiffuse(image, true); }

CIImageRef MQCIKernels::CILanczosScaleImage(const CIImageRef& image, CGSize toSize) {
    return MQCoreImageUtilities::CILanczosScaleImage(image, toSize);
}

// Prepares three maps at source size, the background, the edge strength and the centres, and then
// renders the enlarged image from them and the source. The maps are computed over a rectangle at
// the origin because `prepared` moves the image there; only the final result is moved back.
CIImageRef MQCIKernels::parametricImage(const CIImageRef& image, unsigned factor) {
    if (!image || factor == 0) return nullptr;
    static auto background = loadMetalCIKernel("MQCIParametricBitmapPrecomputeBackground");
    static auto edges = loadMetalCIKernel("MQCIParametricBitmapPrecomputeEdgeStrength");
    static auto initial = loadMetalCIKernel("MQCIParametricBitmapPrecomputeInitalizeCentermap");
    static auto relax = loadMetalCIKernel("MQCIParametricBitmapPrecomputeRelaxCentermap");
    static auto render = loadMetalCIKernel("MQCIParametricBitmapRenderImplicitPixels");
    if (!background || !edges || !initial || !relax || !render) return nullptr;
    const double f = factor;
    const CGRect e = image->extent();
    const CGRect at0 = CGRectMake(0, 0, e.size.width, e.size.height);
    auto p = prepared(image);
    const auto reach = reachROI(1);
    auto bg = background->applyWithExtent(at0, reach, {p});
    auto strength = edges->applyWithExtent(at0, reach, {p});
    auto centres = initial->applyWithExtent(at0, nullptr, {p});
    // Each pass refines the centres of the one before, so the order cannot change. A pass reads
    // one pixel around, so after five a centre can depend on cells up to five away. A null from
    // any pass ends the loop and is caught by the test after it.
    for (int i = 0; i < 5 && centres && strength; ++i)
        centres = relax->applyWithExtent(at0, reach, {centres, strength->imageBySamplingNearest()});
    if (!bg || !strength || !centres) return nullptr;
    const CGRect out = CGRectMake(0, 0, e.size.width * f, e.size.height * f);
    // Each destination rectangle reads its own source cells and their neighbours.
    auto roi = [f](int, CGRect r) {
        // The origin and the size are both divided, then one cell is added on each side: with
        // factor 4, the rectangle (8, 8, 8, 8) becomes (2, 2, 2, 2) and then (1, 1, 4, 4).
        return CGRectInset(CGRectMake(r.origin.x / f, r.origin.y / f, r.size.width / f, r.size.height / f), -1, -1);
    };
    // The maps are sampled nearest, so the renderer reads each cell's own centre, strength and
    // background and not a blend with the cells beside it.
    auto result = render->applyWithExtent(
        out, roi,
        {p, centres->imageBySamplingNearest(), strength->imageBySamplingNearest(), bg->imageBySamplingNearest(), f});
    return result ? backToOrigin(result->imageByInsertingIntermediate(), image) : nullptr;
}
