#pragma once
// Kernels written once. A definition gives a kernel's name, its arguments and
// its per-pixel body; the same tokens, turned into text, are the kernel's
// text ("kernel vec4 name(arguments) { body }"), which callers hand to
// CIKernel::kernelWithString. The text therefore never disagrees with the
// code that runs.
//
//   CIK_COLOR_KERNEL(mqThresholdValue, (Sample s, float t), {
//       const float v = s.x > t ? 1.0f : 0.0f;
//       return vec4(v, v, v, s.w);
//   })
//
// Arguments, in the order a caller passes them (images included):
//   Sample   colour kernels: the image's pixel under the destination pixel
//   Sampler  general kernels: the image as the body reads it (cik::SamplerView)
//   float    a number (double: the number unrounded)
//   vec2     a vector's first two components
//   Color    a colour, premultiplied
//   Args     every argument as given (for kernels with optional arguments)
// The body also sees `p`, the destination pixel (cik::ColorPixel or
// cik::GeneralPixel). A colour kernel's name also applies it, with arguments of
// the kinds its body reads: `mqThresholdValue(image, 0.5)` (an image where the
// body reads a Sample, a number for a float, a CIColor for a Color), over the
// extent of its first image. A definition registers its body, under its name, when
// the program starts (its object file must be linked: define kernels in a
// file whose functions are called).

#include <CoreImage/CIKernel.h>

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace cik {

using Sample = vec4;
using Sampler = const SamplerView&;
using Args = const KernelArgs&;
/// A colour argument (premultiplied), told apart from an image's sample.
struct Color : vec4 {};

/// One kernel: its name, its kind and its text.
struct KernelDefinition {
    const char* name;
    KernelKind kind;
    const char* text;
};

/// Registers the body under the definition's name and keeps the definition
/// (which must live as long as the program); false when the name is taken,
/// and then only the first definition of the name is found by it.
bool defineKernel(const KernelDefinition& definition, KernelBody body);
/// The definition whose body is registered under a name, or nullptr.
const KernelDefinition* findKernelDefinition(const std::string& name);
/// Every definition made so far (a name's later definitions included), in order.
std::vector<const KernelDefinition*> kernelDefinitions();

namespace detail {

template <class T>
struct Arg;
template <>
struct Arg<float> {
    static constexpr bool image = false;
    using Row = float;
    static Row row(const KernelArgs& a, size_t i, int) { return a.f(i); }
    template <class Px>
    static float pixel(const Px&, Row v) {
        return v;
    }
};
template <>
struct Arg<double> {
    static constexpr bool image = false;
    using Row = double;
    static Row row(const KernelArgs& a, size_t i, int) { return a.number(i); }
    template <class Px>
    static double pixel(const Px&, Row v) {
        return v;
    }
};
template <>
struct Arg<vec2> {
    static constexpr bool image = false;
    using Row = vec2;
    static Row row(const KernelArgs& a, size_t i, int) { return a.v2(i); }
    template <class Px>
    static vec2 pixel(const Px&, Row v) {
        return v;
    }
};
template <>
struct Arg<Color> {
    static constexpr bool image = false;
    using Row = Color;
    static Row row(const KernelArgs& a, size_t i, int) { return Color{a.color(i)}; }
    template <class Px>
    static Color pixel(const Px&, Row v) {
        return v;
    }
};
template <>
struct Arg<Args> {
    static constexpr bool image = false;
    using Row = const KernelArgs*;
    static Row row(const KernelArgs& a, size_t, int) { return &a; }
    template <class Px>
    static const KernelArgs& pixel(const Px&, Row v) {
        return *v;
    }
};
template <>
struct Arg<Sample> {
    static constexpr bool image = true;
    using Row = int;
    static Row row(const KernelArgs&, size_t, int k) { return k; }
    static vec4 pixel(const ColorPixel& p, Row k) { return p.sample(k); }
};
template <>
struct Arg<Sampler> {
    static constexpr bool image = true;
    using Row = int;
    static Row row(const KernelArgs&, size_t, int k) { return k; }
    static const SamplerView& pixel(const GeneralPixel& p, Row k) { return p.sampler(k); }
};

/// For each argument, its position among the images (-1 for other arguments).
template <class... P>
constexpr std::array<int, sizeof...(P)> imagePositions() {
    std::array<int, sizeof...(P)> out{};
    int image = 0;
    size_t i = 0;
    ((out[i++] = Arg<P>::image ? image++ : -1), ...);
    return out;
}

/// The factory the engine calls once per row: reads the arguments, then
/// returns the per-pixel function, which calls the body with them.
template <auto Body, class Px, class... P, size_t... I>
auto factory(vec4 (*)(const Px&, P...), std::index_sequence<I...>) {
    return [](const KernelArgs& a) {
        [[maybe_unused]] constexpr auto images = imagePositions<P...>();
        const std::tuple<typename Arg<P>::Row...> row{Arg<P>::row(a, I, images[I])...};
        return [row](const Px& p) __attribute__((always_inline)) {
            return Body(p, Arg<P>::pixel(p, std::get<I>(row))...);
        };
    };
}

template <class F>
struct Arity;
template <class Px, class... P>
struct Arity<vec4 (*)(const Px&, P...)> {
    using Indices = std::index_sequence_for<P...>;
};

template <auto Body>
KernelBody colorBody() {
    KernelBody b;
    b.kind = KernelKind::Color;
    // Kernel bodies mostly compute each channel in its own way.
    b.color = colorSpanFunction<true>(factory<Body>(Body, typename Arity<decltype(Body)>::Indices{}));
    b.colorForm = {true};
    return b;
}

template <auto Body>
KernelBody generalBody() {
    KernelBody b;
    b.kind = KernelKind::General;
    b.general = generalSpanFunction(factory<Body>(Body, typename Arity<decltype(Body)>::Indices{}));
    return b;
}

/// What a caller passes for each kind of argument of a colour kernel.
template <class T>
struct CallArg;
template <>
struct CallArg<Sample> {
    using type = CIImageRef;
};
template <>
struct CallArg<float> {
    using type = double;
};
template <>
struct CallArg<double> {
    using type = double;
};
template <>
struct CallArg<vec2> {
    using type = CIVector;
};
template <>
struct CallArg<Color> {
    using type = CIColor;
};
/// A kernel that reads its arguments as given has no typed call: it is applied through its text.
struct NoTypedCall {
    NoTypedCall() = delete;
};
template <>
struct CallArg<Args> {
    using type = NoTypedCall;
};

}  // namespace detail

/// A general kernel's definition (applied through its text, with the region each image is read over).
struct GeneralKernelDefinition : KernelDefinition {};

/// A colour kernel's definition, which also applies the kernel with arguments of the kinds its
/// body reads (P, after the pixel): an image for a Sample, a number for a float or double, a
/// CIVector for a vec2, a CIColor for a Color. An argument of another kind, or one too many or
/// too few, does not compile. The kernel is built from the text on the first call.
template <class... P>
struct ColorKernelDefinition : KernelDefinition {
    /// The kernel over the extent of its first image; nullptr when that image is missing.
    CIImageRef operator()(const typename detail::CallArg<P>::type&... args) const {
        std::call_once(built_, [this] { kernel_ = CIColorKernel::kernelWithString(text); });
        const CIImageRef* first = nullptr;
        auto findFirstImage = [&first](const auto& a) {
            if constexpr (std::is_same_v<std::decay_t<decltype(a)>, CIImageRef>)
                if (!first) first = &a;
        };
        (findFirstImage(args), ...);
        if (!kernel_ || !first || !*first) return nullptr;
        return kernel_->applyWithExtent((*first)->extent(), std::vector<CIValue>{CIValue(args)...});
    }

    mutable std::once_flag built_{};
    mutable std::shared_ptr<CIColorKernel> kernel_{};
};

namespace detail {
template <class Body>
struct ColorDefinitionOf;
template <class... P>
struct ColorDefinitionOf<vec4 (*)(const ColorPixel&, P...)> {
    using type = ColorKernelDefinition<P...>;
};
}  // namespace detail

}  // namespace cik

#define CIK_COLOR_PIXEL_(...) (const ::cik::ColorPixel& p __VA_OPT__(, ) __VA_ARGS__)
#define CIK_GENERAL_PIXEL_(...) (const ::cik::GeneralPixel& p __VA_OPT__(, ) __VA_ARGS__)

// A body need not use every argument (nor the pixel): the text lists all a caller passes.
// clang-format off
#define CIK_DEFINE_KERNEL_(KIND, PIXEL, MAKE, DEFINITION, NAME, ARGS, ...)                             \
    _Pragma("GCC diagnostic push")                                                                     \
    _Pragma("GCC diagnostic ignored \"-Wunused-parameter\"")                                           \
    [[gnu::always_inline]] static inline ::cik::vec4 NAME##_body PIXEL ARGS __VA_ARGS__                \
    _Pragma("GCC diagnostic pop")                                                                      \
    const DEFINITION NAME = {{#NAME, ::cik::KernelKind::KIND,                                          \
                              "kernel vec4 " #NAME #ARGS " " #__VA_ARGS__}};                           \
    [[maybe_unused]] static const bool NAME##_defined = ::cik::defineKernel(NAME, MAKE<&NAME##_body>());
// clang-format on

/// A colour kernel: NAME, (arguments), { body }. NAME is its definition and, called with the
/// arguments, applies it (cik::ColorKernelDefinition).
#define CIK_COLOR_KERNEL(NAME, ARGS, ...)                                 \
    CIK_DEFINE_KERNEL_(Color, CIK_COLOR_PIXEL_, ::cik::detail::colorBody, \
                       ::cik::detail::ColorDefinitionOf<decltype(&NAME##_body)>::type, NAME, ARGS, __VA_ARGS__)
/// A general kernel: NAME, (arguments), { body }.
#define CIK_GENERAL_KERNEL(NAME, ARGS, ...)                                                                           \
    CIK_DEFINE_KERNEL_(General, CIK_GENERAL_PIXEL_, ::cik::detail::generalBody, ::cik::GeneralKernelDefinition, NAME, \
                       ARGS, __VA_ARGS__)
