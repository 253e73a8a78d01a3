#pragma once
// powf on eight or sixteen lanes at once, to the bits of the C library's
// scalar powf as it runs on machines with fused multiply-add: the same
// algorithm (log2 of x from a 16-entry table and a degree-5 polynomial,
// y·log2 x, exp2 from a 32-entry table and a cubic), the same constants and
// the same operations, each fused multiply-add where the library fuses one,
// in double precision, rounded to float at the end.
//
// Only the ordinary case is done here: x a positive normal float or +0, y finite
// and not zero, |y·log2 x| below 126. Lanes outside it (−0, subnormal, negative,
// infinite or NaN x; results that overflow or underflow) are reported in the
// returned mask for the caller to hand to std::pow. Callers check `y` with
// widePowExponent() first.
//
// The functions are built for their instruction sets (target attributes);
// call them only where the machine has those (cik::RowLoop). Conversions,
// shifts and gathers use their masked forms with full masks: the plain ones
// start from an undefined value.

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__GLIBC__)
#define CI_WIDE_POW 1
#include <immintrin.h>
#endif

namespace ci {
namespace widepow {

/// log2 table: for x = 2^k·z, z in [0x3f330000, 2·0x3f330000) split into 16
/// intervals, 1/c and log2 c for a c near each interval's centre.
alignas(64) inline constexpr double kInvC[16] = {
    0x1.661ec79f8f3bep+0, 0x1.571ed4aaf883dp+0, 0x1.49539f0f010b0p+0, 0x1.3c995b0b80385p+0,
    0x1.30d190c8864a5p+0, 0x1.25e227b0b8ea0p+0, 0x1.1bb4a4a1a343fp+0, 0x1.12358f08ae5bap+0,
    0x1.0953f419900a7p+0, 0x1.0000000000000p+0, 0x1.e608cfd9a47acp-1, 0x1.ca4b31f026aa0p-1,
    0x1.b2036576afce6p-1, 0x1.9c2d163a1aa2dp-1, 0x1.886e6037841edp-1, 0x1.767dcf5534862p-1};
alignas(64) inline constexpr double kLogC[16] = {
    -0x1.efec65b963019p-2, -0x1.b0b6832d4fca4p-2, -0x1.7418b0a1fb77bp-2, -0x1.39de91a6dcf7bp-2, -0x1.01d9bf3f2b631p-2,
    -0x1.97c1d1b3b7af0p-3, -0x1.2f9e393af3c9fp-3, -0x1.960cbbf788d5cp-4, -0x1.a6f9db6475fcep-5, 0x0.0p+0,
    0x1.338ca9f24f53dp-4,  0x1.476a9543891bap-3,  0x1.e840b4ac4e4d2p-3,  0x1.40645f0c6651cp-2,  0x1.88e9c2c1b9ff8p-2,
    0x1.ce0a44eb17bccp-2};
/// log1p(r)/ln 2 ≈ ((A0·r + A1)·r² + A2·r + A3)·r² + A4·r (pipelined as the library does).
inline constexpr double kA[5] = {0x1.27616c9496e0bp-2, -0x1.71969a075c67ap-2, 0x1.ec70a6ca7baddp-2,
                                 -0x1.7154748bef6c8p-1, 0x1.71547652ab82bp+0};
/// 2^(i/32) with i/32 taken out of the exponent field (i << 47 added back).
alignas(64) inline constexpr uint64_t kExp2[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540};
/// 2^r ≈ (C0·r + C1)·r² + C2·r + 1 for |r| ≤ 1/64.
inline constexpr double kC[3] = {0x1.c6af84b912394p-5, 0x1.ebfce50fac4f3p-3, 0x1.62e42ff0c52d6p-1};
/// Adding it leaves k/32 rounded in the low mantissa bits.
inline constexpr double kShift = 0x1.8p+47;
inline constexpr uint32_t kOff = 0x3f330000;
/// |y·log2 x| at or above 126 (compared on the bits above 47) leaves the ordinary case.
inline constexpr uint64_t kLargeTop = 0x80bf;

/// Whether the lanes can take exponent `y` at all (finite and not zero).
inline bool widePowExponent(float y) {
    uint32_t iy;
    std::memcpy(&iy, &y, 4);
    return 2 * iy - 1 < 2u * 0x7f800000 - 1;
}

#if defined(CI_WIDE_POW)
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl")
#pragma GCC optimize("fp-contract=off")
/// Eight lanes in double precision; bit i of `ordinary` set where lane i took the ordinary case.
inline __m256 pow8of512(__m256 x, __m512d y, __m256 zeroPower, __mmask8& ordinary) {
    const __m256i ix = _mm256_castps_si256(x);
    ordinary = _mm256_cmplt_epu32_mask(_mm256_sub_epi32(ix, _mm256_set1_epi32(0x00800000)),
                                       _mm256_set1_epi32(0x7f800000 - 0x00800000));
    const __m256i tmp = _mm256_sub_epi32(ix, _mm256_set1_epi32(int(kOff)));
    const __m512i i =
        _mm512_maskz_cvtepu32_epi64(0xFF, _mm256_and_si256(_mm256_srli_epi32(tmp, 19), _mm256_set1_epi32(15)));
    const __m256i top = _mm256_and_si256(tmp, _mm256_set1_epi32(int(0xff800000u)));
    const __m512d z = _mm512_maskz_cvtps_pd(0xFF, _mm256_castsi256_ps(_mm256_sub_epi32(ix, top)));
    const __m512d k = _mm512_maskz_cvtepi32_pd(0xFF, _mm256_srai_epi32(top, 23));
    const __m512d invc = _mm512_permutex2var_pd(_mm512_load_pd(kInvC), i, _mm512_load_pd(kInvC + 8));
    const __m512d logc = _mm512_permutex2var_pd(_mm512_load_pd(kLogC), i, _mm512_load_pd(kLogC + 8));
    const __m512d r = _mm512_fmadd_pd(z, invc, _mm512_set1_pd(-1.0));
    const __m512d y0 = _mm512_add_pd(logc, k);
    const __m512d r2 = _mm512_mul_pd(r, r);
    __m512d p = _mm512_fmadd_pd(_mm512_set1_pd(kA[0]), r, _mm512_set1_pd(kA[1]));
    const __m512d q0 = _mm512_fmadd_pd(_mm512_set1_pd(kA[2]), r, _mm512_set1_pd(kA[3]));
    const __m512d r4 = _mm512_mul_pd(r2, r2);
    __m512d q = _mm512_fmadd_pd(_mm512_set1_pd(kA[4]), r, y0);
    q = _mm512_fmadd_pd(q0, r2, q);
    p = _mm512_fmadd_pd(p, r4, q);
    const __m512d ylogx = _mm512_mul_pd(y, p);
    const __m512i top16 =
        _mm512_and_si512(_mm512_maskz_srli_epi64(0xFF, _mm512_castpd_si512(ylogx), 47), _mm512_set1_epi64(0xffff));
    ordinary &= _mm512_cmplt_epu64_mask(top16, _mm512_set1_epi64(int64_t(kLargeTop)));
    const __m512d shifted = _mm512_add_pd(ylogx, _mm512_set1_pd(kShift));
    const __m512i ki = _mm512_castpd_si512(shifted);
    const __m512d rr = _mm512_sub_pd(ylogx, _mm512_sub_pd(shifted, _mm512_set1_pd(kShift)));
    // 32 entries: the low four bits pick within a half, bit 4 the half.
    const __m512i* T = reinterpret_cast<const __m512i*>(kExp2);
    const __m512i lo = _mm512_permutex2var_epi64(_mm512_load_si512(T), ki, _mm512_load_si512(T + 1));
    const __m512i hi = _mm512_permutex2var_epi64(_mm512_load_si512(T + 2), ki, _mm512_load_si512(T + 3));
    const __mmask8 upper = _mm512_test_epi64_mask(ki, _mm512_set1_epi64(16));
    const __m512i t = _mm512_add_epi64(_mm512_mask_blend_epi64(upper, lo, hi), _mm512_maskz_slli_epi64(0xFF, ki, 47));
    const __m512d zz = _mm512_fmadd_pd(_mm512_set1_pd(kC[0]), rr, _mm512_set1_pd(kC[1]));
    const __m512d rr2 = _mm512_mul_pd(rr, rr);
    __m512d v = _mm512_fmadd_pd(_mm512_set1_pd(kC[2]), rr, _mm512_set1_pd(1.0));
    v = _mm512_fmadd_pd(zz, rr2, v);
    const __m256 out = _mm512_maskz_cvtpd_ps(0xFF, _mm512_mul_pd(v, _mm512_castsi512_pd(t)));
    // x = +0: +0 for y > 0, +inf for y < 0.
    const __mmask8 zero = _mm256_cmpeq_epi32_mask(ix, _mm256_setzero_si256());
    ordinary |= zero;
    return _mm256_mask_blend_ps(zero, out, zeroPower);
}

/// powf(x, y) on sixteen lanes; bit i of the result clear where lane i must be
/// computed by std::pow instead (its value here is then meaningless).
inline __m512 pow16(__m512 x, float y, __mmask16& ordinary) {
    const __m512d yd = _mm512_set1_pd(double(y));
    const __m256 zeroPower = _mm256_set1_ps(y > 0 ? 0.0f : __builtin_inff());
    __mmask8 lo, hi;
    const __m256 a =
        pow8of512(_mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, _mm512_castps_pd(x), 0)), yd, zeroPower, lo);
    const __m256 b =
        pow8of512(_mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, _mm512_castps_pd(x), 1)), yd, zeroPower, hi);
    ordinary = __mmask16(lo | hi << 8);
    return _mm512_castpd_ps(
        _mm512_maskz_insertf64x4(0xFF, _mm512_castpd256_pd512(_mm256_castps_pd(a)), _mm256_castps_pd(b), 1));
}
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2,fma")
#pragma GCC optimize("fp-contract=off")
/// Four lanes in double precision; returns the four results and sets bit i
/// of `ordinary` where lane i took the ordinary case.
inline __m128 pow4of256(__m128 x, __m256d y, __m128 zeroPower, int& ordinary) {
    const __m128i ix = _mm_castps_si128(x);
    // Unsigned ix − 0x00800000 < 0x7f000000: signed compare after flipping the sign bits.
    const __m128i flip = _mm_set1_epi32(int(0x80000000u));
    const __m128i lanes = _mm_cmpgt_epi32(_mm_set1_epi32(int((0x7f800000u - 0x00800000u) ^ 0x80000000u)),
                                          _mm_xor_si128(_mm_sub_epi32(ix, _mm_set1_epi32(0x00800000)), flip));
    const __m128i tmp = _mm_sub_epi32(ix, _mm_set1_epi32(int(kOff)));
    const __m128i i = _mm_and_si128(_mm_srli_epi32(tmp, 19), _mm_set1_epi32(15));
    const __m128i top = _mm_and_si128(tmp, _mm_set1_epi32(int(0xff800000u)));
    const __m256d z = _mm256_cvtps_pd(_mm_castsi128_ps(_mm_sub_epi32(ix, top)));
    const __m256d k = _mm256_cvtepi32_pd(_mm_srai_epi32(top, 23));
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256d invc = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), kInvC, i, all, 8);
    const __m256d logc = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), kLogC, i, all, 8);
    const __m256d r = _mm256_fmadd_pd(z, invc, _mm256_set1_pd(-1.0));
    const __m256d y0 = _mm256_add_pd(logc, k);
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d p = _mm256_fmadd_pd(_mm256_set1_pd(kA[0]), r, _mm256_set1_pd(kA[1]));
    const __m256d q0 = _mm256_fmadd_pd(_mm256_set1_pd(kA[2]), r, _mm256_set1_pd(kA[3]));
    const __m256d r4 = _mm256_mul_pd(r2, r2);
    __m256d q = _mm256_fmadd_pd(_mm256_set1_pd(kA[4]), r, y0);
    q = _mm256_fmadd_pd(q0, r2, q);
    p = _mm256_fmadd_pd(p, r4, q);
    const __m256d ylogx = _mm256_mul_pd(y, p);
    // Bits 47–62 of each lane below kLargeTop: signed compare of the masked field is exact.
    const __m256i top16 =
        _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(ylogx), 47), _mm256_set1_epi64x(0xffff));
    const __m256i small = _mm256_cmpgt_epi64(_mm256_set1_epi64x(int64_t(kLargeTop)), top16);
    ordinary = _mm_movemask_ps(_mm_castsi128_ps(lanes)) & _mm256_movemask_pd(_mm256_castsi256_pd(small));
    const __m256d shifted = _mm256_add_pd(ylogx, _mm256_set1_pd(kShift));
    const __m256i ki = _mm256_castpd_si256(shifted);
    const __m256d rr = _mm256_sub_pd(ylogx, _mm256_sub_pd(shifted, _mm256_set1_pd(kShift)));
    const __m256i index = _mm256_and_si256(ki, _mm256_set1_epi64x(31));
    const __m256i t = _mm256_add_epi64(_mm256_i64gather_epi64(reinterpret_cast<const long long*>(kExp2), index, 8),
                                       _mm256_slli_epi64(ki, 47));
    const __m256d zz = _mm256_fmadd_pd(_mm256_set1_pd(kC[0]), rr, _mm256_set1_pd(kC[1]));
    const __m256d rr2 = _mm256_mul_pd(rr, rr);
    __m256d v = _mm256_fmadd_pd(_mm256_set1_pd(kC[2]), rr, _mm256_set1_pd(1.0));
    v = _mm256_fmadd_pd(zz, rr2, v);
    const __m128 out = _mm256_cvtpd_ps(_mm256_mul_pd(v, _mm256_castsi256_pd(t)));
    // x = +0: +0 for y > 0, +inf for y < 0.
    const __m128 zero = _mm_castsi128_ps(_mm_cmpeq_epi32(ix, _mm_setzero_si128()));
    ordinary |= _mm_movemask_ps(zero);
    return _mm_blendv_ps(out, zeroPower, zero);
}

/// powf(x, y) on eight lanes; bit i of `ordinary` clear where lane i must be
/// computed by std::pow instead.
inline __m256 pow8(__m256 x, float y, int& ordinary) {
    const __m256d yd = _mm256_set1_pd(double(y));
    const __m128 zeroPower = _mm_set1_ps(y > 0 ? 0.0f : __builtin_inff());
    int lo, hi;
    const __m128 a = pow4of256(_mm256_castps256_ps128(x), yd, zeroPower, lo);
    const __m128 b = pow4of256(_mm256_extractf128_ps(x, 1), yd, zeroPower, hi);
    ordinary = lo | hi << 4;
    return _mm256_insertf128_ps(_mm256_castps128_ps256(a), b, 1);
}
#pragma GCC pop_options
#endif

}  // namespace widepow
}  // namespace ci
