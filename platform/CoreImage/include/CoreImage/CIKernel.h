#pragma once
// Kernels. A kernel's body is a C++ per-pixel function registered under the
// kernel's name; CIKernel/CIColorKernel/CIWarpKernel objects bind a name
// (found in kernel-language text, or a function name of a kernel library) to
// its body. Each kernel object is built once per process and shared.
//
// Writing a body (see cik::registerColorKernel and friends below): the
// factory receives the kernel's arguments once per row of pixels and returns
// the per-pixel function, which the template inlines into the row loop:
//
//   cik::registerColorKernel("addWeighted", [](const cik::KernelArgs& a) {
//       float alpha = a.f(2), beta = a.f(3), gamma = a.f(4);
//       return [=](const cik::ColorPixel& p) {
//           return p.sample(0) * alpha + p.sample(1) * beta + gamma;
//       };
//   });
//
// Arguments are indexed as in the kernel's signature (images included);
// p.sample(k) / p.sample(k, point) take the k-th *image* argument.
// Registration is explicit: call it from code that runs before the kernel is
// looked up (static initialisers of a static library may never be linked).
// Kernels whose text is handed around are written once with
// CIK_COLOR_KERNEL / CIK_GENERAL_KERNEL (<CoreImage/CIKernelDefinition.h>).

#include <CoreImage/CIImage.h>
#include <CoreImage/CIKernelMath.h>
#include <Foundation/NSError.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cik {

/// A materialised input as a kernel body samples it: float RGBA rows, row r
/// holding y = y0 + r (y grows upwards). Outside the rows: transparent black.
struct SamplerView {
    const float* data = nullptr;
    int x0 = 0, y0 = 0, w = 0, h = 0;
    size_t stride = 0;  // floats per row
    bool nearest = false;
    vec4 extent;  // the image's extent (x, y, width, height)

    vec4 pixel(int x, int y) const {
        x -= x0;
        y -= y0;
        if (x < 0 || y < 0 || x >= w || y >= h) return {};
        const float* p = data + size_t(y) * stride + size_t(x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    /// Sample at a point in working coordinates (pixel centres at +0.5).
    vec4 sample(vec2 p) const {
        if (nearest) return pixel(int(std::floor(p.x)), int(std::floor(p.y)));
        const float fx = p.x - 0.5f, fy = p.y - 0.5f;
        const float ix = std::floor(fx), iy = std::floor(fy);
        const float tx = fx - ix, ty = fy - iy;
        const int x = int(ix), y = int(iy);
        if (x - x0 >= 0 && y - y0 >= 0 && x + 1 - x0 < w && y + 1 - y0 < h) {
            const float* r0 = data + size_t(y - y0) * stride + size_t(x - x0) * 4;
            const float* r1 = r0 + stride;
            vec4 a{r0[0], r0[1], r0[2], r0[3]}, b{r0[4], r0[5], r0[6], r0[7]};
            vec4 c{r1[0], r1[1], r1[2], r1[3]}, d{r1[4], r1[5], r1[6], r1[7]};
            return mix(mix(a, b, tx), mix(c, d, tx), ty);
        }
        return mix(mix(pixel(x, y), pixel(x + 1, y), tx), mix(pixel(x, y + 1), pixel(x + 1, y + 1), tx), ty);
    }
};

/// The arguments a kernel was applied with, by position in its signature.
class KernelArgs {
public:
    explicit KernelArgs(const std::vector<CIValue>& values) : values_(values) {}
    size_t count() const { return values_.size(); }
    const CIValue& at(size_t i) const;
    double number(size_t i) const { return at(i).number(); }
    float f(size_t i) const { return float(number(i)); }
    vec2 v2(size_t i) const;
    vec3 v3(size_t i) const;
    vec4 v4(size_t i) const;
    /// A colour argument, premultiplied, as kernels receive it.
    vec4 color(size_t i) const;

private:
    const std::vector<CIValue>& values_;
};

/// Colour kernels: the samples of every image at the destination pixel.
/// A span is a block of `rows` rows of `count` pixels; kernel bodies see one
/// row at a time through ColorPixel.
struct ColorSpan {
    const float* const* inputs = nullptr;  // first row of each image, 4 floats a pixel
    const size_t* inputStrides = nullptr;  // floats from one row to the next, per image
    int imageCount = 0;
    float* out = nullptr;
    size_t outStride = 0;
    int count = 0;
    int rows = 1;
    float x = 0, y = 0;  // centre of the first destination pixel (of the first row)
    const KernelArgs* args = nullptr;
    /// Grey output (bodies with ColorForm::greyOutput): one float a pixel, the
    /// red of each result, into `out`; *greyAlpha gets the first pixel's alpha
    /// and *greyVerdict bit 0 when some result is not grey (r, g, b differ, or
    /// are NaN), bit 1 when some alpha is not the first pixel's. Nothing else
    /// of the results is kept.
    bool greyOutput = false;
    float* greyAlpha = nullptr;
    int* greyVerdict = nullptr;
};

/// What a colour kernel's span function gives besides RGBA rows.
struct ColorForm {
    bool greyOutput = false;  // grey planes (ColorSpan::greyOutput)
};

class ColorPixel {
public:
    ColorPixel(const ColorSpan& s, int i) : s_(s), i_(i) {}
    vec4 sample(int k) const {
        const float* p = s_.inputs[k] + size_t(i_) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    vec2 destCoord() const { return {s_.x + float(i_), s_.y}; }

private:
    const ColorSpan& s_;
    int i_;
};

/// The loops colour kernels run their rows in: the plain loop, or copies of it
/// built for wider vector instructions, where the compiler evaluates eight
/// (AVX2) or sixteen (AVX-512) pixels at a time. Every copy performs each
/// pixel's operations in the same order with the same rounding (no fused
/// multiply-adds), so all give the same bits.
enum class RowLoop { Plain, AVX2, AVX512 };
/// The loop colour kernels run in now: the widest the machine has, or the
/// plain one when the environment sets WEMBLE_CI_GENERAL_PATHS.
RowLoop colorRowLoop();
/// Picks the loop, or the widest below it that the machine can run (tests hold
/// the copies against each other); returns the loop now in force.
RowLoop setColorRowLoop(RowLoop loop);
/// The widest loop the machine can run.
RowLoop widestRowLoop();

namespace detail {

/// One span of a colour kernel, row by row: the loop every RowLoop copy is built from.
/// GreyOut: write a grey plane.
template <bool GreyOut, class Body>
inline __attribute__((always_inline)) void colorRows(const Body& body, const ColorSpan& s) {
    // A copy of its own: the output rows cannot alias it, so what the body reads
    // of its arguments (and computes from them alone) stays out of the loop.
    const Body pixel = body;
    const float* rowInputs[8];
    ColorSpan row = s;
    row.inputs = rowInputs;
    [[maybe_unused]] float a0 = 0;
    [[maybe_unused]] int colour = 0, moved = 0;
    for (int r = 0; r < s.rows; ++r) {
        for (int k = 0; k < s.imageCount; ++k) rowInputs[k] = s.inputs[k] + size_t(r) * s.inputStrides[k];
        row.y = s.y + float(r);
        float* out = s.out + size_t(r) * s.outStride;
        int start = 0;
        if constexpr (GreyOut) {
            // A grey plane's verdict holds its pixels against the first one's
            // alpha: that pixel comes first, on its own.
            if (r == 0 && s.count > 0) {
                const vec4 v = pixel(ColorPixel(row, 0));
                out[0] = v.x;
                colour = int(v.x != v.y) | int(v.y != v.z) | int(v.w != v.w) << 1;
                a0 = v.w;
                start = 1;
            }
        }
        for (int i = start; i < s.count; ++i) {
            const vec4 v = pixel(ColorPixel(row, i));
            if constexpr (GreyOut) {
                out[i] = v.x;
                colour |= int(v.x != v.y) | int(v.y != v.z);
                moved |= int(v.w != a0);
            } else {
                out[4 * i] = v.x, out[4 * i + 1] = v.y, out[4 * i + 2] = v.z, out[4 * i + 3] = v.w;
            }
        }
    }
    if constexpr (GreyOut) {
        *s.greyAlpha = a0;
        *s.greyVerdict = colour | moved << 1;
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define CIK_WIDE_ROW_LOOPS 1
// The body inlines into these copies and is vectorised there; contraction
// stays off so no copy rounds differently from the plain loop.
template <bool GreyOut, class Body>
__attribute__((target("avx2"), optimize("fp-contract=off"))) void colorRowsAVX2(const Body& body, const ColorSpan& s) {
    colorRows<GreyOut>(body, s);
}

typedef float RowLanes16 __attribute__((vector_size(64)));
typedef int RowLaneIndex16 __attribute__((vector_size(64)));

/// Pixels j … j + 15 of channel arrays (c[k][j] channel k of pixel j) stored
/// as RGBA at `out`: two rounds of interleaving shuffles.
template <int N>
inline __attribute__((always_inline)) void storeRGBA16(float* out, const float (&c)[4][N], int j) {
    RowLanes16 r, g, b, a;
    __builtin_memcpy(&r, c[0] + j, 64);
    __builtin_memcpy(&g, c[1] + j, 64);
    __builtin_memcpy(&b, c[2] + j, 64);
    __builtin_memcpy(&a, c[3] + j, 64);
    const RowLaneIndex16 pairsLo = {0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23}, pairsHi = pairsLo + 8;
    const RowLanes16 rgLo = __builtin_shuffle(r, g, pairsLo), rgHi = __builtin_shuffle(r, g, pairsHi);
    const RowLanes16 baLo = __builtin_shuffle(b, a, pairsLo), baHi = __builtin_shuffle(b, a, pairsHi);
    const RowLaneIndex16 quadsLo = {0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23}, quadsHi = quadsLo + 8;
    const RowLanes16 q[4] = {__builtin_shuffle(rgLo, baLo, quadsLo), __builtin_shuffle(rgLo, baLo, quadsHi),
                             __builtin_shuffle(rgHi, baHi, quadsLo), __builtin_shuffle(rgHi, baHi, quadsHi)};
    __builtin_memcpy(out, q, sizeof q);
}

/// colorRows for RGBA rows, in blocks: the block's results go into one array
/// per channel, which the compiler writes a vector at a time (four
/// interleaved channels it writes a float at a time), and are then
/// interleaved into the row sixteen pixels at a time. Each pixel's
/// operations are those of colorRows.
template <class Body>
inline __attribute__((always_inline)) void colorRowsByChannel(const Body& body, const ColorSpan& s) {
    const Body pixel = body;
    const float* rowInputs[8];
    ColorSpan row = s;
    row.inputs = rowInputs;
    constexpr int kBlock = 128;
    alignas(64) float c[4][kBlock];
    for (int r = 0; r < s.rows; ++r) {
        for (int k = 0; k < s.imageCount; ++k) rowInputs[k] = s.inputs[k] + size_t(r) * s.inputStrides[k];
        row.y = s.y + float(r);
        float* out = s.out + size_t(r) * s.outStride;
        for (int i = 0; i < s.count; i += kBlock) {
            const int n = s.count - i < kBlock ? s.count - i : kBlock;
            for (int j = 0; j < n; ++j) {
                const vec4 v = pixel(ColorPixel(row, i + j));
                c[0][j] = v.x, c[1][j] = v.y, c[2][j] = v.z, c[3][j] = v.w;
            }
            float* o = out + 4 * size_t(i);
            int j = 0;
            for (; j + 16 <= n; j += 16) storeRGBA16(o + 4 * j, c, j);
            for (; j < n; ++j)
                o[4 * j] = c[0][j], o[4 * j + 1] = c[1][j], o[4 * j + 2] = c[2][j], o[4 * j + 3] = c[3][j];
        }
    }
}

template <bool GreyOut, bool ByChannel, class Body>
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq"), optimize("fp-contract=off"))) void colorRowsAVX512(
    const Body& body, const ColorSpan& s) {
    if constexpr (ByChannel && !GreyOut)
        colorRowsByChannel(body, s);
    else
        colorRows<GreyOut>(body, s);
}
#endif

/// The span in the loop in force (ByChannel: colorRowsByChannel for RGBA rows
/// in the AVX-512 loop).
template <bool GreyOut, bool ByChannel, class Body>
void runColorRows(const Body& body, const ColorSpan& s) {
#if defined(CIK_WIDE_ROW_LOOPS)
    switch (colorRowLoop()) {
    case RowLoop::AVX512: return colorRowsAVX512<GreyOut, ByChannel>(body, s);
    case RowLoop::AVX2: return colorRowsAVX2<GreyOut>(body, s);
    case RowLoop::Plain: break;
    }
#endif
    colorRows<GreyOut>(body, s);
}

}  // namespace detail

/// Wraps a kernel factory into the function the engine calls once per span:
/// the factory runs once, its per-pixel function inlines into the loops,
/// which also write grey planes (ColorForm{true}). ByChannel: the AVX-512 loop
/// writes RGBA rows through channel arrays (detail::colorRowsByChannel), which
/// pays for bodies that treat the channels differently; bodies that do the same
/// to every channel the compiler vectorises well in place.
template <bool ByChannel = false, class Factory>
std::function<void(const ColorSpan&)> colorSpanFunction(Factory factory) {
    return [factory](const ColorSpan& s) {
        if (s.greyOutput)
            detail::runColorRows<true, ByChannel>(factory(*s.args), s);
        else
            detail::runColorRows<false, ByChannel>(factory(*s.args), s);
    };
}

/// General kernels: samplers over the inputs' regions of interest; a span
/// is `rows` rows of `count` pixels.
struct GeneralSpan {
    const SamplerView* samplers = nullptr;
    float* out = nullptr;
    size_t outStride = 0;
    int count = 0;
    int rows = 1;
    float x = 0, y = 0;
    const KernelArgs* args = nullptr;
};

class GeneralPixel {
public:
    GeneralPixel(const GeneralSpan& s, int i) : s_(s), i_(i) {}
    vec2 destCoord() const { return {s_.x + float(i_), s_.y}; }
    /// Sampler space is working space here: samplerCoord is destCoord.
    vec2 samplerCoord(int) const { return destCoord(); }
    vec2 samplerTransform(int, vec2 p) const { return p; }
    vec4 samplerExtent(int k) const { return s_.samplers[k].extent; }
    vec4 sample(int k, vec2 p) const { return s_.samplers[k].sample(p); }
    /// The k-th input exactly at the destination pixel.
    vec4 sampleHere(int k) const {
        vec2 d = destCoord();
        return s_.samplers[k].pixel(int(std::floor(d.x)), int(std::floor(d.y)));
    }
    const SamplerView& sampler(int k) const { return s_.samplers[k]; }

private:
    const GeneralSpan& s_;
    int i_;
};

/// Wraps a general kernel factory into the function the engine calls once per
/// span: the factory runs once, its per-pixel function inlines into the loops.
template <class Factory>
std::function<void(const GeneralSpan&)> generalSpanFunction(Factory factory) {
    return [factory](const GeneralSpan& s) {
        auto body = factory(*s.args);
        GeneralSpan row = s;
        for (int r = 0; r < s.rows; ++r) {
            row.y = s.y + float(r);
            float* out = s.out + size_t(r) * s.outStride;
            for (int i = 0; i < s.count; ++i) {
                const vec4 v = body(GeneralPixel(row, i));
                out[4 * i] = v.x, out[4 * i + 1] = v.y, out[4 * i + 2] = v.z, out[4 * i + 3] = v.w;
            }
        }
    };
}

/// Warp kernels: the source point for each destination point.
struct WarpSpan {
    float* outCoords = nullptr;  // 2 floats a pixel
    int count = 0;
    float x = 0, y = 0;
    const KernelArgs* args = nullptr;
};

enum class KernelKind { Color, General, Warp };

using ColorRowFunction = std::function<void(const ColorSpan&)>;
using GeneralRowFunction = std::function<void(const GeneralSpan&)>;
using WarpRowFunction = std::function<void(const WarpSpan&)>;

struct KernelBody {
    KernelKind kind = KernelKind::Color;
    ColorRowFunction color;
    ColorForm colorForm;  // what `color` takes and gives besides RGBA rows
    GeneralRowFunction general;
    WarpRowFunction warp;
};

/// Adds a body under a name; false (and no change) when the name is taken.
bool registerKernelBody(const std::string& name, KernelBody body);
/// The body registered under a name, or nullptr.
const KernelBody* findKernelBody(const std::string& name);

template <class Factory>
bool registerColorKernel(const std::string& name, Factory factory) {
    KernelBody b;
    b.kind = KernelKind::Color;
    b.color = colorSpanFunction(std::move(factory));
    b.colorForm = {true};
    return registerKernelBody(name, std::move(b));
}

template <class Factory>
bool registerGeneralKernel(const std::string& name, Factory factory) {
    KernelBody b;
    b.kind = KernelKind::General;
    b.general = generalSpanFunction(std::move(factory));
    return registerKernelBody(name, std::move(b));
}

template <class Factory>
bool registerWarpKernel(const std::string& name, Factory factory) {
    KernelBody b;
    b.kind = KernelKind::Warp;
    b.warp = [factory](const WarpSpan& s) {
        auto body = factory(*s.args);
        for (int i = 0; i < s.count; ++i) {
            const vec2 p = body(vec2{s.x + float(i), s.y});
            s.outCoords[2 * i] = p.x, s.outCoords[2 * i + 1] = p.y;
        }
    };
    return registerKernelBody(name, std::move(b));
}

/// The name of the first kernel declared in kernel-language text
/// ("kernel vec4 name(", or "kernel vec2 name(" for warps), or "" when
/// there is none.
std::string kernelNameInSource(const std::string& source);

}  // namespace cik

/// Region of interest: the rect of input `index` needed for `destRect`.
using CIKernelROICallback = std::function<CGRect(int index, CGRect destRect)>;

class CIKernel {
public:
    virtual ~CIKernel() = default;
    /// The kernel named in the text, bound to its registered body; nullptr
    /// when the text names no kernel or the name has no body. Colour and warp
    /// bodies come back as CIColorKernel / CIWarpKernel.
    static std::shared_ptr<CIKernel> kernelWithString(const std::string& source);
    /// The function of a kernel library; the library data must be present.
    static std::shared_ptr<CIKernel> kernelWithFunctionName(const std::string& name, const NSData& libraryData,
                                                            NSErrorPtr* error = nullptr);

    const std::string& name() const { return name_; }
    cik::KernelKind kind() const { return body_->kind; }

    /// Applies the kernel over `extent`. Images (and samplers) among the
    /// arguments are its inputs, at most eight; `roi` gives the part of each
    /// input a destination rect needs (nullptr: the same rect). nullptr for
    /// a missing image argument, an empty extent or too many images.
    virtual CIImageRef applyWithExtent(CGRect extent, const CIKernelROICallback& roi,
                                       const std::vector<CIValue>& arguments) const;

    /// How many kernel objects the process has built (one per name).
    static size_t builtKernelCount();

protected:
    CIKernel(std::string name, const cik::KernelBody* body) : name_(std::move(name)), body_(body) {}
    static std::shared_ptr<CIKernel> kernelNamed(const std::string& name);

    std::string name_;
    const cik::KernelBody* body_;
};

class CIColorKernel : public CIKernel {
public:
    /// nullptr unless the named body is a colour kernel.
    static std::shared_ptr<CIColorKernel> kernelWithString(const std::string& source);
    CIImageRef applyWithExtent(CGRect extent, const std::vector<CIValue>& arguments) const;
    CIImageRef applyWithExtent(CGRect extent, const CIKernelROICallback& roi,
                               const std::vector<CIValue>& arguments) const override;

private:
    friend class CIKernel;
    using CIKernel::CIKernel;
};

class CIWarpKernel : public CIKernel {
public:
    /// nullptr unless the named body is a warp kernel.
    static std::shared_ptr<CIWarpKernel> kernelWithString(const std::string& source);
    /// Samples `image` at the point the body gives for each destination point.
    CIImageRef applyWithExtent(CGRect extent, const CIKernelROICallback& roi, const CIImageRef& image,
                               const std::vector<CIValue>& arguments) const;

private:
    friend class CIKernel;
    using CIKernel::CIKernel;
};

inline const char* const kCISamplerFilterMode = "filter_mode";
inline const char* const kCISamplerFilterNearest = "nearest";
inline const char* const kCISamplerFilterLinear = "linear";
inline const char* const kCISamplerWrapMode = "wrap_mode";
inline const char* const kCISamplerWrapBlack = "black";
inline const char* const kCISamplerWrapClamp = "clamp";

/// An image as a kernel samples it: nearest or linear filtering, transparent
/// black (or the edge pixels, with clamp) outside its extent.
class CISampler {
public:
    static CISamplerRef samplerWithImage(const CIImageRef& image,
                                         const std::map<std::string, std::string>& options = {});
    const CIImageRef& image() const { return image_; }
    CGRect extent() const;

private:
    CIImageRef image_;
};
