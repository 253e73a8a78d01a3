/*
 * Does the per-pixel arithmetic of kernel bodies on values of two, three or four floats. One macro
 * stamps the same set of operators and functions out for each vector type, and reaches the
 * components only through operator[] and the one-float constructor, so a vector type needs just
 * those two to take part. The scalar floor is the base of the vector floor, and through it of
 * fract and mod, so it is defined ahead of the macro. Scalar versions of the helpers follow, then
 * the colour functions built on them. Nothing here keeps state: arguments come in by value, and
 * only the compound assignments write to one.
 */
#pragma once
// Small vector types and the built-in functions kernel bodies are written
// with: vec2/vec3/vec4 of float with component-wise arithmetic, and the usual
// shading-language helpers (mix, clamp, smoothstep, dot, length, floored mod,
// premultiply/unpremultiply, compare). Everything is inline so a kernel body
// wrapped into a row loop compiles to straight-line code.

#include <algorithm>
#include <cmath>

namespace cik {

// Two floats, zero unless given. The one-float constructor is explicit, so a number becomes a
// vector only where the code says vec2(s), and overloads that differ in taking a float or a vector
// stay distinct.
struct vec2 {
    float x = 0, y = 0;
#pragma GCC push_options
#pragma GCC optimize("lifetime-dse=1")
    // With lifetime-dse at 1, GCC does not treat the storage as dead on entry to a constructor, so
    // no clobber of the object precedes the component stores. The push and pop around the
    // constructors keep that setting from reaching the rest of the header.
    [[gnu::always_inline]] constexpr vec2() = default;
    [[gnu::always_inline]] constexpr vec2(float x_, float y_) : x(x_), y(y_) {}
    [[gnu::always_inline]] constexpr explicit vec2(float s) : x(s), y(s) {}
#pragma GCC pop_options
    // The index is not checked: 0 is x and everything else is y. Choosing by comparison names each
    // member, where stepping a pointer on from x would leave that member's bounds. With a constant
    // index, as in an unrolled loop of the vector operations, the choice folds away.
    [[gnu::always_inline]] constexpr float& operator[](int i) { return i == 0 ? x : y; }
    [[gnu::always_inline]] constexpr float operator[](int i) const { return i == 0 ? x : y; }
};

// Three floats, used for positions and for colour without alpha. The vec4 constructor that takes a
// vec3 and a float puts the alpha back.
struct vec3 {
    float x = 0, y = 0, z = 0;
#pragma GCC push_options
#pragma GCC optimize("lifetime-dse=1")
    // The same constructor setting as in vec2, repeated because the pop there ended it.
    [[gnu::always_inline]] constexpr vec3() = default;
    [[gnu::always_inline]] constexpr vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    [[gnu::always_inline]] constexpr explicit vec3(float s) : x(s), y(s), z(s) {}
#pragma GCC pop_options
    // The colour names are views of the same storage: r, g and b are x, y and z. The non-const
    // forms return references, so c.r() = 1 changes x, while the const forms return copies.
    constexpr float& r() { return x; }
    constexpr float& g() { return y; }
    constexpr float& b() { return z; }
    constexpr float r() const { return x; }
    constexpr float g() const { return y; }
    constexpr float b() const { return z; }
    // As in vec2, an index outside the range gives the last component, here z.
    [[gnu::always_inline]] constexpr float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
    [[gnu::always_inline]] constexpr float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};

// Four floats, the type a kernel body returns for its pixel. Nothing records whether the colour is
// premultiplied, so each function has to know which form it is given: premultiply and
// unpremultiply convert between them.
struct vec4 {
    float x = 0, y = 0, z = 0, w = 0;
#pragma GCC push_options
#pragma GCC optimize("lifetime-dse=1")
    // The default is all zeros, w included, so a default vec4 is a transparent pixel and not
    // opaque black.
    [[gnu::always_inline]] constexpr vec4() = default;
    [[gnu::always_inline]] constexpr vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    [[gnu::always_inline]] constexpr explicit vec4(float s) : x(s), y(s), z(s), w(s) {}
    // Joins a colour to an alpha without scaling the colour, as in vec4(c.rgb() * 0.5f, c.a()),
    // which halves the colour and keeps the alpha.
    [[gnu::always_inline]] constexpr vec4(vec3 v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
#pragma GCC pop_options
    // The colour names again share storage with the coordinates, and a is w.
    constexpr float& r() { return x; }
    constexpr float& g() { return y; }
    constexpr float& b() { return z; }
    constexpr float& a() { return w; }
    constexpr float r() const { return x; }
    constexpr float g() const { return y; }
    constexpr float b() const { return z; }
    constexpr float a() const { return w; }
    // These parts are copies. Changing the result does not change this vector, so an altered
    // colour has to be built into a new vec4.
    constexpr vec3 rgb() const { return {x, y, z}; }
    constexpr vec2 xy() const { return {x, y}; }
    constexpr vec2 zw() const { return {z, w}; }
    // Index 3 and any index outside the range give w. The loops of the vector operations write
    // through this form, so the order x, y, z, w here must match the const form below.
    [[gnu::always_inline]] constexpr float& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    [[gnu::always_inline]] constexpr float operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
};

/// std::floor of a float, to the bit (signed zeros, infinities and NaN
/// included), in operations a row loop vectorises (no conversion to int, which
/// may not run under a condition there): below 2^23 the value is rounded to a
/// whole number by adding and taking away 2^23, and one less where that went
/// up; from 2^23 on every float is whole.
inline float floor(float v) {
    // The rounding works on the magnitude, because adding 2^23 to a negative value would land
    // below 2^23, where floats still have fraction bits.
    const float a = std::fabs(v);
    // Between 2^23 and 2^24 floats are 1 apart, so the sum has no room for a fraction: 2.7 becomes
    // 8388611, then 3. The order of the two operations matters, and a build that lets the compiler
    // reassociate floats could cancel them. Copying the sign back also keeps -0 as -0.
    const float t = std::copysign((a + 8388608.0f) - 8388608.0f, v);
    // Rounding to nearest can end above v, and then the floor is one lower. For 2.7, t is 3 and
    // the result 2. For -2.5 the tie goes to the even 2, so t is -2, which is above v, and the
    // result is -3.
    const float f = t > v ? t - 1.0f : t;
    // NaN fails this comparison and infinity is not below 2^23, so both come back as they were
    // given, along with the large values that are already whole.
    return a < 8388608.0f ? f : v;
}

// The operations are always inlined: kernel bodies are vectorised only where
// every call in them is gone.
#define CIK_VEC_OPS(V, N)                                                                                \
    [[gnu::always_inline]] constexpr V operator+(V a, V b) {                                             \
        V r;                                                                                             \
        for (int i = 0; i < N; ++i) r[i] = a[i] + b[i];                                                  \
        return r;                                                                                        \
    }                                                                                                    \
    [[gnu::always_inline]] constexpr V operator-(V a, V b) {                                             \
        V r;                                                                                             \
        for (int i = 0; i < N; ++i) r[i] = a[i] - b[i];                                                  \
        return r;                                                                                        \
    }                                                                                                    \
    [[gnu::always_inline]] constexpr V operator*(V a, V b) {                                             \
        V r;                                                                                             \
        for (int i = 0; i < N; ++i) r[i] = a[i] * b[i];                                                  \
        return r;                                                                                        \
    }                                                                                                    \
    [[gnu::always_inline]] constexpr V operator/(V a, V b) {                                             \
        V r;                                                                                             \
        for (int i = 0; i < N; ++i) r[i] = a[i] / b[i];                                                  \
        return r;                                                                                        \
    }                                                                                                    \
    [[gnu::always_inline]] constexpr V operator+(V a, float s) { return a + V(s); }                      \
    [[gnu::always_inline]] constexpr V operator-(V a, float s) { return a - V(s); }                      \
    [[gnu::always_inline]] constexpr V operator*(V a, float s) { return a * V(s); }                      \
    [[gnu::always_inline]] constexpr V operator/(V a, float s) { return a / V(s); }                      \
    [[gnu::always_inline]] constexpr V operator+(float s, V a) { return V(s) + a; }                      \
    [[gnu::always_inline]] constexpr V operator-(float s, V a) { return V(s) - a; }                      \
    [[gnu::always_inline]] constexpr V operator*(float s, V a) { return V(s) * a; }                      \
    [[gnu::always_inline]] constexpr V operator/(float s, V a) { return V(s) / a; }                      \
    [[gnu::always_inline]] constexpr V operator-(V a) { return V(0.0f) - a; }                            \
    [[gnu::always_inline]] constexpr V& operator+=(V& a, V b) { return a = a + b; }                      \
    [[gnu::always_inline]] constexpr V& operator-=(V& a, V b) { return a = a - b; }                      \
    [[gnu::always_inline]] constexpr V& operator*=(V& a, V b) { return a = a * b; }                      \
    [[gnu::always_inline]] constexpr V& operator*=(V& a, float s) { return a = a * s; }                  \
    [[gnu::always_inline]] constexpr V& operator/=(V& a, float s) { return a = a / s; }                  \
    [[gnu::always_inline]] constexpr bool operator==(V a, V b) {                                         \
        for (int i = 0; i < N; ++i)                                                                      \
            if (a[i] != b[i]) return false;                                                              \
        return true;                                                                                     \
    }                                                                                                    \
    template <class F>                                                                                   \
    [[gnu::always_inline]] constexpr V map(V a, F f) {                                                   \
        V r;                                                                                             \
        for (int i = 0; i < N; ++i) r[i] = f(a[i]);                                                      \
        return r;                                                                                        \
    }                                                                                                    \
    template <class F>                                                                                   \
    [[gnu::always_inline]] constexpr V map(V a, V b, F f) {                                              \
        V r;                                                                                             \
        for (int i = 0; i < N; ++i) r[i] = f(a[i], b[i]);                                                \
        return r;                                                                                        \
    }                                                                                                    \
    [[gnu::always_inline]] inline V min(V a, V b) {                                                      \
        return map(a, b, [](float p, float q) { return std::min(p, q); });                               \
    }                                                                                                    \
    [[gnu::always_inline]] inline V max(V a, V b) {                                                      \
        return map(a, b, [](float p, float q) { return std::max(p, q); });                               \
    }                                                                                                    \
    [[gnu::always_inline]] inline V min(V a, float s) { return min(a, V(s)); }                           \
    [[gnu::always_inline]] inline V max(V a, float s) { return max(a, V(s)); }                           \
    [[gnu::always_inline]] inline V clamp(V a, V lo, V hi) { return min(max(a, lo), hi); }               \
    [[gnu::always_inline]] inline V clamp(V a, float lo, float hi) { return min(max(a, V(lo)), V(hi)); } \
    [[gnu::always_inline]] inline V abs(V a) {                                                           \
        return map(a, [](float p) { return std::fabs(p); });                                             \
    }                                                                                                    \
    [[gnu::always_inline]] inline V floor(V a) {                                                         \
        return map(a, [](float p) { return cik::floor(p); });                                            \
    }                                                                                                    \
    [[gnu::always_inline]] inline V ceil(V a) {                                                          \
        return map(a, [](float p) { return std::ceil(p); });                                             \
    }                                                                                                    \
    [[gnu::always_inline]] inline V fract(V a) { return a - floor(a); }                                  \
    [[gnu::always_inline]] inline V sqrt(V a) {                                                          \
        return map(a, [](float p) { return std::sqrt(p); });                                             \
    }                                                                                                    \
    [[gnu::always_inline]] inline V pow(V a, V b) {                                                      \
        return map(a, b, [](float p, float q) { return std::pow(p, q); });                               \
    }                                                                                                    \
    [[gnu::always_inline]] inline V pow(V a, float s) { return pow(a, V(s)); }                           \
    [[gnu::always_inline]] inline V mod(V a, V b) { return a - b * floor(a / b); }                       \
    [[gnu::always_inline]] inline V mod(V a, float s) { return mod(a, V(s)); }                           \
    [[gnu::always_inline]] inline V mix(V a, V b, float t) { return a + (b - a) * t; }                   \
    [[gnu::always_inline]] inline V mix(V a, V b, V t) { return a + (b - a) * t; }                       \
    [[gnu::always_inline]] inline V step(V edge, V a) {                                                  \
        return map(edge, a, [](float e, float p) { return p < e ? 0.0f : 1.0f; });                       \
    }                                                                                                    \
    [[gnu::always_inline]] inline V sign(V a) {                                                          \
        return map(a, [](float p) { return p > 0 ? 1.0f : p < 0 ? -1.0f : 0.0f; });                      \
    }                                                                                                    \
    [[gnu::always_inline]] inline float dot(V a, V b) {                                                  \
        float s = 0;                                                                                     \
        for (int i = 0; i < N; ++i) s += a[i] * b[i];                                                    \
        return s;                                                                                        \
    }                                                                                                    \
    [[gnu::always_inline]] inline float length(V a) { return std::sqrt(dot(a, a)); }                     \
    [[gnu::always_inline]] inline float distance(V a, V b) { return length(a - b); }                     \
    [[gnu::always_inline]] inline V normalize(V a) {                                                     \
        float l = length(a);                                                                             \
        return l > 0 ? a / l : a;                                                                        \
    }

// N must be the type's component count, since operator[] does not reject a larger index. A float
// operand is spread over all components first. Equality is exact, so a NaN component makes a
// vector unequal even to itself. min, max and clamp keep a NaN found in their first argument,
// because std::min and std::max return that one when the comparison fails. mod takes the sign of
// the divisor: mod(-1, 3) is -1 - 3 * -1 = 2. normalize returns a zero vector unchanged instead of
// dividing by its length.
CIK_VEC_OPS(vec2, 2)
CIK_VEC_OPS(vec3, 3)
CIK_VEC_OPS(vec4, 4)
#undef CIK_VEC_OPS

inline float clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
// t is not clamped, so values outside 0 to 1 extrapolate: mix(2, 6, 0.25) is 3 and mix(2, 6, 1.5)
// is 8. With finite inputs t = 0 gives a exactly, while t = 1 can miss b by rounding in b - a.
inline float mix(float a, float b, float t) { return a + (b - a) * t; }
// Measured up from the floor, so a negative value gives a positive part: -0.25 - (-1) = 0.75. A
// tiny negative value can round to exactly 1, so code that indexes by the result must allow for 1.
// An infinity gives NaN.
inline float fract(float v) { return v - cik::floor(v); }
/// Floored modulo, as the kernel language defines mod().
inline float mod(float a, float b) { return a - b * cik::floor(a / b); }
// The edge itself counts as reached: step(0.5, 0.5) is 1. NaN also gives 1, as its comparison with
// the edge is false.
inline float step(float edge, float v) { return v < edge ? 0.0f : 1.0f; }
// Both zeros give 0, and so does NaN, since it fails both comparisons.
inline float sign(float v) { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; }
// Gives 0 up to e0 and 1 from e1 on when e0 is below e1. Swapped edges give a falling curve,
// because numerator and denominator both change sign. The edges must differ: with equal ones, a v
// on the edge is 0 / 0, and clamp passes that NaN through.
inline float smoothstep(float e0, float e1, float v) {
    float t = clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
    // The cubic has zero slope at both ends, so the ramp joins the flat parts without a corner.
    // With edges 0 and 10 and v = 2.5, t is 0.25 and the result 0.0625 * 2.5 = 0.15625.
    return t * t * (3 - 2 * t);
}
/// The kernel language's compare(): per component, x < 0 ? a : b.
inline float compare(float x, float a, float b) { return x < 0 ? a : b; }
// Each component picks for itself, so one result can mix a and b: x = (-1, 0, 2, -3) gives (a.x,
// b.y, b.z, a.w). Zero of either sign and NaN pick b. Both choices are computed before the call,
// so this selects values and does not skip work.
inline vec4 compare(vec4 x, vec4 a, vec4 b) {
    return {compare(x.x, a.x, b.x), compare(x.y, a.y, b.y), compare(x.z, a.z, b.z), compare(x.w, a.w, b.w)};
}
// The form for colour alone, leaving the caller to decide the alpha separately.
inline vec3 compare(vec3 x, vec3 a, vec3 b) {
    return {compare(x.x, a.x, b.x), compare(x.y, a.y, b.y), compare(x.z, a.z, b.z)};
}

/// Colour premultiplied by alpha.
inline vec4 premultiply(vec4 c) { return {c.x * c.w, c.y * c.w, c.z * c.w, c.w}; }
/// Colour divided by alpha; transparent pixels give zero colour. Written as
/// selects (the quotient of a zero alpha is computed and dropped), so that a
/// row loop of it vectorises.
inline vec4 unpremultiply(vec4 c) {
    // One division serves all three channels. The price is a second rounding, so a channel can
    // differ in its last bit from c.x / c.w. At zero alpha k is infinite, and a zero channel times
    // it would be NaN, which is why the selects below test the alpha and not the product.
    const float k = 1.0f / c.w;
    // Matches zero of either sign and nothing else: a very small alpha still divides and can give
    // very large channels.
    const bool clear = c.w == 0;
    // For (0.2, 0.1, 0.05, 0.5) k is 2 and the result (0.4, 0.2, 0.1, 0.5). The alpha goes through
    // the select too, so a negative zero comes out as plain 0.
    return {clear ? 0.0f : c.x * k, clear ? 0.0f : c.y * k, clear ? 0.0f : c.z * k, clear ? 0.0f : c.w};
}

/// Rec. 709 luma weights, the working space's luminance.
inline constexpr vec3 kLumaWeights{0.2126f, 0.7152f, 0.0722f};
// The weights add up to 1, so a grey keeps its value up to rounding, and pure red gives 0.2126. A
// premultiplied colour gives its luminance scaled by alpha, so divide the alpha out first where
// that matters.
inline float luminance(vec3 c) { return dot(c, kLumaWeights); }

}  // namespace cik
