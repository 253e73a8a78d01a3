#pragma once
// The kernels of MarlquinCommonLibrary's kernel library ("default.metallib"
// lists the function names a bundle offers) and helpers the library's kernel
// definitions share. Every kernel is written once (CIK_COLOR_KERNEL /
// CIK_GENERAL_KERNEL): the kernels of MQCIKernels beside its operations, the
// library functions in MQCIKernelBodies*.cpp.

#include <CoreImage/CIKernelDefinition.h>

#include <cmath>
#include <vector>

namespace mqck {

// The kernel language's names, as the library's kernel bodies write them.
using cik::Args;
using cik::GeneralPixel;
using cik::Sample;
using cik::Sampler;
using cik::vec2;
using cik::vec4;

/// The averages of two to eight images (library functions "merge2Maps" … "merge8Maps").
/// The definition type of a kernel of N images.
template <size_t N, class... P>
struct MergeMaps : MergeMaps<N - 1, cik::Sample, P...> {};
template <class... P>
struct MergeMaps<0, P...> {
    using type = cik::ColorKernelDefinition<P...>;
};
extern const MergeMaps<2>::type merge2Maps;
extern const MergeMaps<3>::type merge3Maps;
extern const MergeMaps<4>::type merge4Maps;
extern const MergeMaps<5>::type merge5Maps;
extern const MergeMaps<6>::type merge6Maps;
extern const MergeMaps<7>::type merge7Maps;
extern const MergeMaps<8>::type merge8Maps;

/// Grey of value v and alpha a.
constexpr cik::vec4 grey(float v, float a) { return {v, v, v, a}; }

/// The value of a colour in three levels by the sum of its colour channels: 0 below lo, 1
/// above hi, 0.5 between (thresholdValueImage with two thresholds); written once for the
/// kernels that compute it inside a larger pass.
[[gnu::always_inline]] inline float threeLevelValue(const cik::vec4& s, float lo, float hi) {
    const float v = s.x + s.y + s.z;
    return v < lo ? 0.0f : v > hi ? 1.0f : 0.5f;
}

/// The k-th input's pixel at the destination pixel plus an offset (exact
/// pixel read; transparent black outside what was materialised).
inline cik::vec4 at(const cik::GeneralPixel& p, int k, int dx, int dy) {
    const cik::vec2 d = p.destCoord();
    return p.sampler(k).pixel(int(std::floor(d.x)) + dx, int(std::floor(d.y)) + dy);
}
inline float redAt(const cik::GeneralPixel& p, int k, int dx, int dy) { return at(p, k, dx, dy).x; }

/// A count given by a style (levels, slices): below 1 it counts as 1, so no
/// kernel divides by zero.
inline float atLeastOne(float n) { return n >= 1.0f ? n : 1.0f; }
inline float quantized(float r, float levels) { return std::floor(r * levels) / levels; }

/// Encoding of pixel identifiers in an identifier map: the pixel's index in its
/// image's extent, row by row, in 24 bits (r the low byte, b the high one); alpha
/// at least one half while a pixel is unchecked, below once a spread-back pass
/// has found no larger neighbour region. The identifier (1, 1, 1) = 0xFFFFFF
/// marks a pixel that belongs to a region too large to remove; no pixel index
/// reaches it (images hold at most kMaxIdentifiedPixels pixels).
int decodeIdentifier(float r, float g, float b);
inline constexpr double kMaxIdentifiedPixels = double(0xFFFFFF);

/// The texts of the kernels the connected-component removal reads from its
/// kernel files ("<name>.cikernel") and scrambled strings.
extern const cik::GeneralKernelDefinition encodePixelID_01, encode_neighbor_equality_redChannel_cross,
    floodFill_id_cross_01, floodFill_id_hi_lo_cross_01, floodFill_id_hi_lo_cross_02, unfloodFill_id_cross_01;
extern const cik::ColorKernelDefinition<cik::Sample, cik::Sample, cik::Args> remove_id_values_from_image;
/// The kernels whose texts the bundle keeps as kernel files ("<name>.cikernel",
/// written by the target mcl_kernel_files).
std::vector<const cik::KernelDefinition*> kernelFileDefinitions();

}  // namespace mqck
