// Colour kernels in the wide row loops (several pixels an instruction)
// against the plain loop: the same bits for every kernel, width and input.
#include "../src/FastPath.h"
#include "FastPathsScope.h"
#include "Support.h"
#include "WembleTestRowLoops.h"

#include <CoreImage/CIKernelDefinition.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using citest::noise;

using cik::Color;
using cik::Sample;
using cik::vec3;
using cik::vec4;

// Bodies with what the vectoriser must keep exact: branches, floor, division
// by alpha, min/max with their operand order, comparisons, a transcendental
// function and the destination coordinate.
CIK_COLOR_KERNEL(rowLoopThreshold, (Sample s, float t, float m), {
    const float k = t > 0 ? m / t : 0.0f;
    return s.x > t ? vec4(0, 0, 0, 0) : vec4(s.x * k, s.y * k, s.z * k, 1);
})
CIK_COLOR_KERNEL(rowLoopLevels, (Sample x, float levels, Color ground), {
    const float L = levels >= 1.0f ? levels : 1.0f;
    const float v = cik::floor(x.x * L) / L;
    const vec4 q = vec4(v, v, v, x.w) * ground.w + ground * (1.0f - x.w);
    const vec3 c = cik::unpremultiply(q).rgb();
    return vec4(c + c - c * c, q.w);
})
CIK_COLOR_KERNEL(rowLoopMask, (Sample n, Sample t, Sample m), {
    const float a = std::fabs(m.x - 0.5f) * 2;
    if (m.x < 0.5f) return vec4(t.x * n.x * a, t.y * n.y * a, t.z * n.z * a, 1);
    return vec4(std::min(1.f, t.x + n.x * a), std::max(0.f, t.y - n.y * a), std::min(t.z, n.z), std::max(t.w, n.w));
})
CIK_COLOR_KERNEL(rowLoopPower, (Sample s, float e), { return vec4(cik::pow(s.rgb(), e), s.w); })
CIK_COLOR_KERNEL(rowLoopCoordinates, (Sample s, float w), {
    const cik::vec2 d = p.destCoord() / w;
    const bool odd = (int(std::floor(d.x)) + int(std::floor(d.y))) & 1;
    return odd ? s : vec4(cik::fract(d.x), cik::fract(d.y), cik::smoothstep(0.2f, 0.8f, s.x), 1);
})

// cik::floor, which vectorises, against std::floor: ordinary values, values
// next to whole numbers, signed zeros, the edge of the fractional floats
// (2^23), huge values, infinities, NaN and random bit patterns.
TEST(RowLoops, FloorIsTheStandardFloorToTheBit) {
    std::vector<float> values = {
        0.0f,       -0.0f,       0.5f,       -0.5f,       0.49999997f,     -0.49999997f,    8388607.5f, -8388607.5f,
        8388608.0f, -8388608.0f, 8388609.0f, 16777217.0f, 1e30f,           -1e30f,          INFINITY,   -INFINITY,
        NAN,        -NAN,        1e-45f,     -1e-45f,     1.17549435e-38f, -1.17549435e-38f};
    for (int k = -300; k <= 300; ++k) {
        const float f = float(k) * 0.75f;
        values.insert(values.end(), {f, std::nextafter(f, -INFINITY), std::nextafter(f, INFINITY)});
    }
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> wide(-2e7f, 2e7f);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t bits = rng();
        float f;
        std::memcpy(&f, &bits, 4);
        values.insert(values.end(), {f, wide(rng)});
    }
    for (float v : values) {
        const float mine = cik::floor(v), standard = std::floor(v);
        uint32_t a, b;
        std::memcpy(&a, &mine, 4);
        std::memcpy(&b, &standard, 4);
        if (a != b && !(std::isnan(mine) && std::isnan(standard)))
            ADD_FAILURE() << v << ": " << mine << " against " << standard;
    }
}

TEST(RowLoops, ColourKernelsGiveTheSameBitsInEveryLoop) {
    if (cik::widestRowLoop() == cik::RowLoop::Plain) GTEST_SKIP() << "no wide row loop on this machine";
    const wembletest::RowLoopComparison r = wembletest::compareColorRowLoops();
    EXPECT_GE(r.kernels, 5);
    for (const std::string& d : r.differences) ADD_FAILURE() << d;
}

/// The render of `img` over `r` in one loop, with the engine's fast paths on or off.
constexpr auto render = citest::floatsIn;

bool sameBits(const std::vector<citest::Px>& a, const std::vector<citest::Px>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(citest::Px)) == 0;
}

// The engine's blends, compositing and colour adjustments: the wide loop
// against the plain general loop and the one-pixel-a-vector fast loop, over an
// odd-sized region reaching past both images.
TEST(RowLoops, StockPointFiltersGiveTheSameBitsInEveryLoop) {
    const int w = 37, h = 9;
    const CIImageRef a = citest::image(w, h, noise(w, h, 3));
    const CIImageRef b =
        citest::image(w, h, noise(w, h, 4))->imageByApplyingTransform(CGAffineTransformMakeTranslation(5, 2));
    const CGRect r = CGRectMake(-3, -1, 47, 13);
    std::vector<std::pair<std::string, CIImageRef>> cases;
    for (const char* name : {"CISourceOverCompositing", "CISourceInCompositing", "CISourceAtopCompositing",
                             "CIMultiplyBlendMode", "CIScreenBlendMode", "CIOverlayBlendMode", "CIDarkenBlendMode",
                             "CILightenBlendMode", "CIColorBurnBlendMode", "CILinearBurnBlendMode",
                             "CISubtractBlendMode", "CIHueBlendMode", "CISaturationBlendMode", "CIColorBlendMode"})
        cases.emplace_back(name, a->imageByApplyingFilter(name, {{kCIInputBackgroundImageKey, b}}));
    for (const char* name : {"CIColorInvert", "CIColorControls", "CIColorPosterize", "CIMaximumComponent",
                             "CIMaskToAlpha", "CIPhotoEffectTonal", "CISharpenLuminance", "CIUnsharpMask"})
        cases.emplace_back(name, a->imageByApplyingFilter(name, {}));
    cases.emplace_back("CIGammaAdjust", a->imageByApplyingFilter("CIGammaAdjust", {{"inputPower", 0.7}}));
    cases.emplace_back("CIColorControls (set)",
                       a->imageByApplyingFilter(
                           "CIColorControls",
                           {{kCIInputSaturationKey, 1.7}, {kCIInputBrightnessKey, -0.1}, {kCIInputContrastKey, 1.3}}));
    for (const auto& [name, img] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(img);
        // On a machine without wide loops the blends run one pixel a vector here.
        const std::vector<citest::Px> plain = render(img, r, cik::RowLoop::Plain, true);
        for (cik::RowLoop loop : {cik::RowLoop::AVX2, cik::RowLoop::AVX512}) {
            if (loop <= cik::widestRowLoop()) {
                EXPECT_TRUE(sameBits(render(img, r, loop, true), plain)) << "loop " << int(loop);
            }
        }
        if (name.find("Blend") != std::string::npos || name.find("Compositing") != std::string::npos) {
            EXPECT_TRUE(sameBits(render(img, r, cik::RowLoop::Plain, false), plain)) << "general blend";
        }
    }
}

// A loop the machine cannot run is never chosen (the wide-loop tests rely on it).
TEST(RowLoops, SettingALoopClampsToTheWidest) {
    const cik::RowLoop widest = cik::widestRowLoop();
    EXPECT_EQ(cik::setColorRowLoop(cik::RowLoop::AVX512), widest);
    EXPECT_EQ(cik::colorRowLoop(), widest);
    EXPECT_EQ(cik::setColorRowLoop(cik::RowLoop::Plain), cik::RowLoop::Plain);
    EXPECT_EQ(cik::colorRowLoop(), cik::RowLoop::Plain);
    cik::setColorRowLoop(widest);
}

}  // namespace
