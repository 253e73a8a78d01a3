#pragma once
// Frames and styles the line filters' tests share (generations 029 and 030): small synthetic
// pictures, a plain ink style, and the golden frame of four flat quadrants with the style that
// keeps its tone layer exact (tone blurs of radius 0, no strokes, white paper in multiply).
#include "app/rendering/MQLineoSettingsV3.h"

#include <CoreImage/CIContext.h>
#include <CoreImage/CIImage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace lineotest {

inline CIImageRef solid(double r, double g, double b, double w, double h, double a = 1) {
    return CIImage::imageWithColor(CIColor(r, g, b, a))->imageByCroppingToRect(CGRectMake(0, 0, w, h));
}

// A test picture: a dark disc on a light ground with a soft gradient.
inline CIImageRef picture(double w, double h) {
    std::vector<uint8_t> px(size_t(w * h * 4));
    for (int y = 0; y < int(h); ++y)
        for (int x = 0; x < int(w); ++x) {
            const double dx = x - w / 2, dy = y - h / 2;
            const bool disc = dx * dx + dy * dy < (h / 4) * (h / 4);
            const uint8_t v = disc ? 40 : uint8_t(180 + 60 * x / w);
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = v, p[1] = uint8_t(v * 0.9), p[2] = uint8_t(v * 0.8), p[3] = 255;
        }
    return CIImage::imageWithBitmapData(px, size_t(w) * 4, {w, h}, kCIFormatRGBA8);
}

/// A camera's clip of a hand moving a cup before a plain wall: a soft grey gradient with a dark
/// cup moved `step` pixels right each frame, under seeded noise of up to ±2 grey levels.
struct WallClip {
    int width = 360, height = 240;
    int cupX = 40, cupY = 90, cupWidth = 50, cupHeight = 70;  // where the cup is in frame 0
    int step = 6;
    /// Whether (x, y) lies on the cup in frame `i`.
    bool onCup(int i, int x, int y) const {
        return x >= cupX + step * i && x < cupX + cupWidth + step * i && y >= cupY && y < cupY + cupHeight;
    }
    /// Frame `i` as BGRA bytes, row after row.
    std::vector<uint8_t> bgra(int i) const {
        std::vector<uint8_t> px(size_t(width) * size_t(height) * 4);
        std::mt19937 noise(uint32_t(1000 + i));
        std::uniform_int_distribution<int> level(-2, 2);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int v = onCup(i, x, y) ? 50 : 170 + 40 * x / width;
                uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(v - 8 * c + level(noise), 0, 255));
                p[3] = 255;
            }
        return px;
    }
    CIImageRef image(int i) const {
        return CIImage::imageWithBitmapData(bgra(i), size_t(width) * 4, {double(width), double(height)},
                                            kCIFormatBGRA8);
    }
};

inline std::vector<float> renderFloats(const CIImageRef& image) {
    const CGRect e = image->extent();
    std::vector<float> out(size_t(e.size.width * e.size.height * 4));
    CIContext::context()->render(image, out.data(), ptrdiff_t(e.size.width * 16), e, kCIFormatRGBAf);
    return out;
}

inline MQLineoSettingsV3Ref inkStyle(const char* name, int32_t mode = kMQLineoBlobThresholdModeBW) {
    auto s = MQLineoSettingsV3::make();
    s->setFilterName(name);
    s->setFilterBaseResolution(64);
    s->setHighFreqBlurRadiusLower(0.5);
    s->setHighFreqBlurRadiusUpper(2);
    s->setHighFreqUnsharpMaskStrength(6);
    s->setHighFreqUnsharpMaskGain(0);
    s->setLowFreqBlurRadiusLower(2);
    s->setLowFreqBlurRadiusUpper(16);
    s->setLowFreqUnsharpMaskStrength(2);
    s->setLowFreqUnsharpMaskGain(1);
    s->setWeightedResultThreshold(0.4);
    s->setNoiseReductionFactorLt(2);
    s->setNoiseReductionFactorDk(2);
    s->setBlobThresholdMode(mode);
    s->setCompositionUseFrame(false);
    s->setColorPaper(UIColor::colorWithWhite(1, 1));
    return s;
}

// ---- the golden frame ----------------------------------------------------------------------

struct RGB {
    float r, g, b;
};
constexpr RGB kDark{0.2f, 0.2f, 0.2f}, kLight{0.8f, 0.8f, 0.8f}, kRed{0.8f, 0.2f, 0.2f}, kSea{0.2f, 0.4f, 0.6f};
constexpr int kSide = 32;
inline RGB grey(float v) { return {v, v, v}; }

inline CIImageRef frameOf(int w, int h, const std::function<RGB(int x, int y)>& colourAt) {
    std::vector<float> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const RGB c = colourAt(x, y);
            float* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 1;
        }
    std::vector<uint8_t> bytes(px.size() * sizeof(float));
    std::memcpy(bytes.data(), px.data(), bytes.size());
    return CIImage::imageWithBitmapData(bytes, size_t(w) * 16, {double(w), double(h)}, kCIFormatRGBAf);
}

/// Top left dark grey, top right light grey, bottom left red, bottom right sea blue.
inline CIImageRef quadrants() {
    return frameOf(kSide, kSide, [](int x, int y) {
        const bool right = x >= kSide / 2, bottom = y >= kSide / 2;
        return bottom ? (right ? kSea : kRed) : (right ? kLight : kDark);
    });
}

/// The centre pixels of the four quadrants of a rendered golden frame, in the order above.
inline std::array<RGB, 4> centres(const std::vector<float>& px) {
    auto at = [&](int x, int y) {
        const float* p = &px[(size_t(y) * size_t(kSide) + size_t(x)) * 4];
        return RGB{p[0], p[1], p[2]};
    };
    const int a = kSide / 4, b = 3 * kSide / 4;
    return {at(a, a), at(b, a), at(a, b), at(b, b)};
}

inline void expectRGB(const RGB& got, const RGB& want, const char* what, double tolerance = 2e-4) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what << " red";
    EXPECT_NEAR(got.g, want.g, tolerance) << what << " green";
    EXPECT_NEAR(got.b, want.b, tolerance) << what << " blue";
}
inline void expectRegions(const std::array<RGB, 4>& got, const std::array<RGB, 4>& want, double tolerance = 2e-4) {
    const char* names[] = {"dark", "light", "red", "sea"};
    for (size_t i = 0; i < 4; ++i) expectRGB(got[i], want[i], names[i], tolerance);
}

/// The tone modes' knobs (α … η) and threshold.
struct Knobs {
    double alpha = 0.2, beta = 0.8, gamma = 0.5, delta = 3, epsilon = 1, zeta = 0.25, eta = 0.65, threshold = 0.45;
};

inline MQLineoSettingsV3Ref goldenStyle(int32_t mode, const Knobs& k = {}) {
    auto s = MQLineoSettingsV3::make();
    s->setFilterName("golden");
    s->setFilterBaseResolution(kSide);  // filterScale 1 on the quadrant frame
    s->setHighFreqUnsharpMaskStrength(0);
    s->setHighFreqUnsharpMaskGain(0);
    s->setLowFreqBlurRadiusLower(0);
    s->setLowFreqBlurRadiusUpper(0);
    s->setLowFreqUnsharpMaskStrength(1.5);
    s->setLowFreqUnsharpMaskGain(1);
    s->setLowFreqMidValue(0);
    s->setNoiseReductionEnabled(false);
    s->setCompositionUseFrame(false);
    s->setColorPaper(UIColor::colorWithWhite(1, 1));
    s->setColorLinesA(UIColor::colorWithWhite(0, 1));
    s->setColorBlobsA(UIColor::colorWithRed(0.2, 0.2, 0.2, 1));
    s->setColorBlobsGround(UIColor::colorWithWhite(1, 1));
    s->setBlobThresholdMode(mode);
    s->setBlobThresholdModeAlpha(k.alpha);
    s->setBlobThresholdModeBeta(k.beta);
    s->setBlobThresholdModeGamma(k.gamma);
    s->setBlobThresholdModeDelta(k.delta);
    s->setBlobThresholdModeEpsilon(k.epsilon);
    s->setBlobThresholdModeZeta(k.zeta);
    s->setBlobThresholdModeEta(k.eta);
    s->setWeightedResultThreshold(k.threshold);
    return s;
}

// ---- the busy scene ------------------------------------------------------------------------

/// A busy photograph made up, with its parts where they are known: a lawn (fine grain and small
/// leaves of mid-tone greens over the left half), a soft sky (a gradient over the top right), a
/// crowd (overlapping mid-tone discs of many colours over the bottom right) and one real dark (a
/// near-black coat in the middle of the crowd). Nothing but the coat is darker than 0.2 in luma.
struct BusyScene {
    static constexpr int kWidth = 320, kHeight = 240;
    CIImageRef image;
    /// The parts away from the frame's edge, which a style may paint over.
    static bool inside(int x, int y) { return x >= 24 && x < kWidth - 24 && y >= 24 && y < kHeight - 24; }
    static bool inLawn(int x, int y) { return inside(x, y) && x < kWidth / 2; }
    static bool inSky(int x, int y) { return inside(x, y) && x >= kWidth / 2 && y < kHeight / 2; }
    static bool inCrowd(int x, int y) { return inside(x, y) && x >= kWidth / 2 && y >= kHeight / 2 && !inCoat(x, y); }
    static bool inCoat(int x, int y) { return x >= 210 && x < 270 && y >= 150 && y < 230; }
};

inline BusyScene busyScene() {
    constexpr int w = BusyScene::kWidth, h = BusyScene::kHeight;
    std::mt19937 rng(61);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<RGB> px(size_t(w) * size_t(h));
    auto at = [&](int x, int y) -> RGB& { return px[size_t(y) * size_t(w) + size_t(x)]; };
    // The lawn: grain of greens from luma 0.3 to 0.6, with small leaves a shade lighter or darker.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x) {
            const float v = 0.42f + 0.12f * (u(rng) - 0.5f);
            at(x, y) = {v * 0.7f, v * 1.15f, v * 0.55f};
        }
    for (int k = 0; k < 900; ++k) {
        const int cx = int(u(rng) * (w / 2)), cy = int(u(rng) * h), r = 1 + int(u(rng) * 3);
        const float v = 0.3f + 0.3f * u(rng);
        for (int y = std::max(0, cy - r); y < std::min(h, cy + r + 1); ++y)
            for (int x = std::max(0, cx - r); x < std::min(w / 2, cx + r + 1); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) at(x, y) = {v * 0.7f, v * 1.15f, v * 0.55f};
    }
    // The sky: a soft gradient from a pale blue to near white.
    for (int y = 0; y < h / 2; ++y)
        for (int x = w / 2; x < w; ++x) {
            const float t = float(y) / float(h / 2);
            at(x, y) = {0.78f + 0.1f * t, 0.84f + 0.08f * t, 0.93f + 0.04f * t};
        }
    // The crowd: discs of mid-tone colours, heads and shoulders.
    for (int y = h / 2; y < h; ++y)
        for (int x = w / 2; x < w; ++x) at(x, y) = {0.55f, 0.5f, 0.45f};
    for (int k = 0; k < 140; ++k) {
        const int cx = w / 2 + int(u(rng) * (w / 2)), cy = h / 2 + int(u(rng) * (h / 2)), r = 5 + int(u(rng) * 8);
        const RGB c{0.3f + 0.45f * u(rng), 0.3f + 0.4f * u(rng), 0.3f + 0.4f * u(rng)};
        for (int y = std::max(h / 2, cy - r); y < std::min(h, cy + r + 1); ++y)
            for (int x = std::max(w / 2, cx - r); x < std::min(w, cx + r + 1); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) at(x, y) = c;
    }
    // The one real dark.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (BusyScene::inCoat(x, y)) at(x, y) = {0.05f, 0.05f, 0.06f};
    return {frameOf(w, h, [&](int x, int y) { return at(x, y); })};
}

}  // namespace lineotest
