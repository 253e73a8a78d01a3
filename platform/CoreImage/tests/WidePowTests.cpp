// Powers many lanes at a time against the C library's powf, bit for bit, and
// the gamma adjustment built on them against its general row loop.
#include "../src/FastPath.h"
#include "FastPathsScope.h"
#include "../src/WidePow.h"
#include "Support.h"

#include <CoreImage/CIKernel.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(CI_WIDE_POW)
namespace {

using citest::Px;

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

/// The lanes over a whole array, sixteen at a time; `ordinary` one flag a value.
__attribute__((target("avx512f,avx512dq,avx512vl"))) void powers16(const std::vector<float>& x, float y,
                                                                   std::vector<float>& out,
                                                                   std::vector<bool>& ordinary) {
    for (size_t i = 0; i < x.size(); i += 16) {
        alignas(64) float in[16] = {}, res[16];
        const size_t n = std::min<size_t>(16, x.size() - i);
        std::memcpy(in, x.data() + i, n * 4);
        __mmask16 m;
        _mm512_store_ps(res, ci::widepow::pow16(_mm512_load_ps(in), y, m));
        for (size_t j = 0; j < n; ++j) out[i + j] = res[j], ordinary[i + j] = m >> j & 1;
    }
}
__attribute__((target("avx2,fma"))) void powers8(const std::vector<float>& x, float y, std::vector<float>& out,
                                                 std::vector<bool>& ordinary) {
    for (size_t i = 0; i < x.size(); i += 8) {
        alignas(32) float in[8] = {}, res[8];
        const size_t n = std::min<size_t>(8, x.size() - i);
        std::memcpy(in, x.data() + i, n * 4);
        int m;
        _mm256_store_ps(res, ci::widepow::pow8(_mm256_load_ps(in), y, m));
        for (size_t j = 0; j < n; ++j) out[i + j] = res[j], ordinary[i + j] = m >> j & 1;
    }
}

bool haveAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
}
bool haveAvx2Fma() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

// Every lane the wide powers take gives std::pow's bits, and they take every
// lane they should: positive normal x and +0 whenever |y·log2 x| is clearly
// below 126, never x that is negative, −0, subnormal, infinite or NaN. Inputs:
// zeros, subnormals, the normal range's ends, values next to 1 and to each
// table interval's edge, negative and non-finite values, random bit patterns
// and random values in [0, 1]; exponents the styles use, odd and even
// integers, tiny and huge ones, and random ones.
TEST(WidePow, LanesGiveTheLibrarysPowerToTheBit) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> x = {0.0f,    -0.0f,    1.0f,          -1.0f,  FLT_MIN, -FLT_MIN,
                            FLT_MAX, -FLT_MAX, inf,           -inf,   nan,     -nan,
                            1e-45f,  1e-40f,   -1e-40f,       2.0f,   0.5f,    1e30f,
                            1e-30f,  255.0f,   1.0f / 255.0f, 0.999f, 1.001f,  std::nextafter(FLT_MIN, 0.0f)};
    for (int k = 1; k <= 64; ++k) {
        x.push_back(std::nextafter(1.0f, 0.0f) - float(k) * 0x1p-24f);
        x.push_back(1.0f + float(k) * 0x1p-23f);
    }
    for (uint32_t edge = 0x3f330000u - 0x10u; edge < 0x3f800000u; edge += 1u << 19) {  // table interval edges
        for (uint32_t d : {edge, edge + 0x10u, edge + 0x11u, edge + 0x0fu}) {
            float f;
            std::memcpy(&f, &d, 4);
            x.push_back(f);
        }
    }
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int i = 0; i < 40000; ++i) {
        const uint32_t bits = rng();
        float f;
        std::memcpy(&f, &bits, 4);
        x.insert(x.end(), {f, unit(rng)});
    }
    std::vector<float> y = {0.75f, 0.25f, 1.0f,  1 - 0.75f * 0.3f, 0.325f, 2.0f,   3.0f,  -1.0f,  -0.5f,  -3.0f,
                            0.1f,  7.3f,  40.0f, -40.0f,           1e-3f,  1e-30f, 1e30f, -1e30f, 0.999f, 1.0001f};
    std::uniform_real_distribution<float> exponent(-8, 8);
    for (int i = 0; i < 12; ++i) y.push_back(exponent(rng));

    std::vector<
        std::pair<const char*, void (*)(const std::vector<float>&, float, std::vector<float>&, std::vector<bool>&)>>
        lanes;
    if (haveAvx512()) lanes.emplace_back("sixteen lanes", powers16);
    if (haveAvx2Fma()) lanes.emplace_back("eight lanes", powers8);
    if (lanes.empty()) GTEST_SKIP() << "no wide powers on this machine";
    for (const auto& [name, powers] : lanes) {
        for (float e : y) {
            SCOPED_TRACE(std::string(name) + ", y = " + std::to_string(e));
            ASSERT_TRUE(ci::widepow::widePowExponent(e));
            std::vector<float> out(x.size());
            std::vector<bool> ordinary(x.size());
            powers(x, e, out, ordinary);
            int wrong = 0, taken = 0;
            for (size_t i = 0; i < x.size() && wrong < 5; ++i) {
                const uint32_t ix = bitsOf(x[i]);
                const bool normal = ix >= 0x00800000u && ix < 0x7f800000u;
                const double size = std::fabs(double(e) * std::log2(double(x[i])));
                if (ordinary[i]) {
                    ++taken;
                    const float want = std::pow(x[i], e);
                    if (bitsOf(out[i]) != bitsOf(want)) {
                        ++wrong;
                        ADD_FAILURE() << std::hexfloat << "x = " << x[i] << ": " << out[i] << ", powf " << want;
                    }
                    if (!normal && ix != 0) ADD_FAILURE() << std::hexfloat << "x = " << x[i] << " taken";
                } else if (ix == 0 || (normal && size < 125.9)) {
                    ++wrong;
                    ADD_FAILURE() << std::hexfloat << "x = " << x[i] << " left to the library";
                }
            }
            if (std::fabs(e) <= 8) {  // huge exponents leave almost every x
                EXPECT_GT(taken, int(x.size() / 4));
            }
        }
    }
    // Exponents the lanes do not take at all.
    for (float e : {0.0f, -0.0f, inf, -inf, nan}) EXPECT_FALSE(ci::widepow::widePowExponent(e)) << e;
}

/// Pixels for the gamma adjustment: seeded translucent, opaque and clear ones,
/// and colours the power treats apart (zeros of both signs, negative colour,
/// colour past alpha, subnormal, infinite and NaN channels, tiny alpha).
std::vector<Px> gammaPixels(int w, int h, unsigned seed, bool grey) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Px odd[] = {{-0.0f, 0.0f, -0.25f, 1}, {0.3f, -0.6f, 1.5f, 1},      {1e-40f, 2e-39f, 0.5f, 1},
                      {nan, 0.5f, 0.25f, 1},    {inf, -inf, 0.5f, 1},        {0.25f, 0.5f, 0.75f, 0.0f},
                      {0.0f, 0.0f, 0.0f, 0.0f}, {0.01f, 0.02f, 0.0f, 0.03f}, {1e-30f, 0.5e-30f, 1e-31f, 1e-30f},
                      {1.0f, 1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f, -0.0f},   {0.2f, 0.4f, 0.6f, nan}};
    std::vector<Px> px(size_t(w) * size_t(h));
    for (size_t i = 0; i < px.size(); ++i) {
        if (!grey && i % 9 == 4) {
            px[i] = odd[(i / 9) % (sizeof odd / sizeof odd[0])];
            continue;
        }
        const float a = grey ? 1.0f : i % 5 == 0 ? 1.0f : u(rng);
        const float v = u(rng);
        px[i] = grey ? Px{v, v, v, 1} : Px{v * a, u(rng) * a, u(rng) * a, a};
    }
    return px;
}

// The gamma adjustment in each wide row loop the machine has (where the powers
// run many lanes at a time) against the plain general loop, bit for bit, for
// exponents the styles use, odd integers, negative and extreme ones, and ones
// the lanes do not take: RGBA rows over a region reaching past the picture,
// and grey planes (a grey picture's adjustment read by a blur).
TEST(WidePow, GammaAdjustGivesTheGeneralLoopsBits) {
    const int w = 141, h = 37;  // rows that end part way through a register
    const CIImageRef colour = citest::image(w, h, gammaPixels(w, h, 3, false));
    const CIImageRef grey = citest::image(w, h, gammaPixels(w, h, 4, true))->imageByClampingToExtent();
    const CGRect r = CGRectMake(-3, -2, w + 7, h + 4);
    const auto render = citest::floatsIn;
    auto same = [](const std::vector<Px>& a, const std::vector<Px>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Px)) == 0;
    };
    for (double e : {0.75, 1 - 0.75 * 0.3, 0.4, 1.0, 2.0, 3.0, -1.0, -0.5, 1e-3, 60.0, 0.0}) {
        SCOPED_TRACE(e);
        const CIImageRef adjusted = colour->imageByApplyingFilter("CIGammaAdjust", {{"inputPower", e}});
        const CIImageRef blurred = grey->imageByApplyingFilter("CIGammaAdjust", {{"inputPower", e}})
                                       ->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, 2.0}})
                                       ->imageByCroppingToRect(CGRectMake(0, 0, w, h));
        ASSERT_TRUE(adjusted && blurred);
        const std::vector<Px> plain = render(adjusted, r, cik::RowLoop::Plain, false);
        const std::vector<Px> plainGrey = render(blurred, r, cik::RowLoop::Plain, false);
        for (cik::RowLoop loop : {cik::RowLoop::AVX2, cik::RowLoop::AVX512}) {
            if (loop > cik::widestRowLoop()) continue;
            EXPECT_TRUE(same(render(adjusted, r, loop, true), plain)) << "loop " << int(loop);
            EXPECT_TRUE(same(render(blurred, r, loop, true), plainGrey)) << "grey, loop " << int(loop);
        }
    }
}

}  // namespace
#endif
