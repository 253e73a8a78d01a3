#pragma once
// The per-pixel formulas of the stock colour adjustments and blend modes that
// kernels fusing them into a larger pass share with the stock filters, so a
// fused pass computes the same bits as the filters it replaces.
//  - A colour adjustment works on unpremultiplied colour and premultiplies its
//    result (adjusted).
//  - A blend takes the premultiplied source s over the premultiplied backdrop b
//    in the premultiplied form of W3C Compositing and Blending Level 1,
//    co = cs(1 − ab) + cb(1 − as) + as·ab·B(Cb, Cs), ao = as + ab(1 − as), with
//    B the mode's blend function of the unpremultiplied colours (blended).
// Everything is inline and written with selects, so row loops of it vectorise.

#include <CoreImage/CIKernelMath.h>

#include <algorithm>

namespace cik {

/// f of the unpremultiplied colour of c, premultiplied again. Opaque colour
/// unpremultiplies to itself (x / 1 == x): no division.
template <class F>
[[gnu::always_inline]] inline vec4 adjusted(const F& f, vec4 c) {
    return premultiply(f(c.w == 1 ? c : unpremultiply(c)));
}

/// Unpremultiplied colour in `levels` steps a channel (fewer than 1 count as 1).
[[gnu::always_inline]] inline vec4 posterized(vec4 c, float levels) {
    const float n = std::max(levels, 1.0f);
    return vec4(floor(c.rgb() * n + 0.5f) / n, c.w);
}

namespace blendfn {
/// The blend modes' luminance (not the working space's).
[[gnu::always_inline]] inline float lum(vec3 c) { return 0.3f * c.x + 0.59f * c.y + 0.11f * c.z; }
/// Both corrections computed and picked (the unused one may divide by zero):
/// a row loop of selects vectorises, one of branches does not.
[[gnu::always_inline]] inline vec3 pick(bool m, vec3 a, vec3 b) {
    return {m ? a.x : b.x, m ? a.y : b.y, m ? a.z : b.z};
}
[[gnu::always_inline]] inline vec3 clipColor(vec3 c) {
    const float l = lum(c), n = std::min(c.x, std::min(c.y, c.z)), x = std::max(c.x, std::max(c.y, c.z));
    c = pick(n < 0 && l - n != 0, vec3(l) + (c - l) * l / (l - n), c);
    return pick(x > 1 && x - l != 0, vec3(l) + (c - l) * (1 - l) / (x - l), c);
}
[[gnu::always_inline]] inline vec3 setLum(vec3 c, float l) { return clipColor(c + (l - lum(c))); }
/// The colour blend: the source's hue and saturation with the backdrop's luminance.
[[gnu::always_inline]] inline vec3 color(vec3 b, vec3 s) { return setLum(s, lum(b)); }
}  // namespace blendfn

/// The premultiplied source s4 blended over the premultiplied backdrop b4, `fn`
/// the blend function of the unpremultiplied colours (backdrop, source).
template <class B>
[[gnu::always_inline]] inline vec4 blended(const B& fn, vec4 s4, vec4 b4) {
    const float as = s4.w, ab = b4.w;
    const vec3 Cs = unpremultiply(s4).rgb(), Cb = unpremultiply(b4).rgb();
    const vec3 co = s4.rgb() * (1 - ab) + b4.rgb() * (1 - as) + fn(Cb, Cs) * (as * ab);
    return vec4(co, as + ab * (1 - as));
}

}  // namespace cik
