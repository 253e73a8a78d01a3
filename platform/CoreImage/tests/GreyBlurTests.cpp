// Blurs of grey images (blurred as one plane, or two with varying alpha)
// against a plain double-precision convolution and against the four-channel
// path on the same pixels; the sharpening written in a blur's output pass
// against the blur and the sharpening made apart.
#include "../src/FastPath.h"
#include "FastPathsScope.h"
#include "Support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <iterator>
#include <string>

using namespace citest;

namespace {

enum class Pixels { GreyOpaque, GreyHalfAlpha, GreyVaryingAlpha, GreyTwoAlphas, Coloured, GreyButOnePixel };

/// Seeded pixels, top row first, premultiplied.
std::vector<Px> makePixels(Pixels kind, int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<Px> px(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = 0.6f * float(((x / 5) + (y / 3)) % 2) + 0.4f * u(rng);
            float a = 1;
            if (kind == Pixels::GreyHalfAlpha) a = 0.5f;
            if (kind == Pixels::GreyVaryingAlpha) a = u(rng);
            if (kind == Pixels::GreyTwoAlphas) a = x < w / 2 ? 1.0f : 0.25f;  // constant within most tiles
            Px& p = px[size_t(y * w + x)];
            p = {v * a, v * a, v * a, a};
            if (kind == Pixels::Coloured) p = {v, u(rng), float(x) / float(w), 1};
        }
    if (kind == Pixels::GreyButOnePixel) px.back()[2] += 0.25f;  // far from the first tile
    return px;
}

struct Blur {
    const char* filter;
    double radius;
};

/// The weights of offsets −R … R the engine's filter is meant to apply.
std::vector<double> weights(const Blur& b) {
    std::vector<double> k;
    if (std::string(b.filter) == "CIBoxBlur") {
        const int r = int(b.radius);
        k.assign(size_t(2 * r + 1), 1.0 / (2 * r + 1));
        return k;
    }
    // Below sigma 2: a kernel cut at 3 sigma; above: the Gaussian (cut at 5 sigma).
    const double s = b.radius;
    const int r = int(std::ceil((s < 2 ? 3 : 5) * s));
    double sum = 0;
    for (int i = -r; i <= r; ++i) k.push_back(std::exp(-0.5 * i * i / (s * s))), sum += k.back();
    for (double& v : k) v /= sum;
    return k;
}

/// Separable convolution in doubles over `out` (a rect in image space),
/// repeating edge pixels (clamped) or reading zeros outside the image.
std::vector<Px> reference(const std::vector<Px>& px, int w, int h, const Blur& b, bool clamped, CGRect out) {
    const std::vector<double> k = weights(b);
    const int r = int(k.size() / 2);
    const int ox = int(out.origin.x), oy = int(out.origin.y), ow = int(out.size.width), oh = int(out.size.height);
    // Image-space sample (x, y upwards) of the input.
    auto at = [&](int x, int y, int c) -> double {
        if (clamped)
            x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, h - 1);
        else if (x < 0 || y < 0 || x >= w || y >= h)
            return 0;
        return px[size_t((h - 1 - y) * w + x)][size_t(c)];
    };
    // Horizontal pass over the rows the vertical pass needs.
    const int ry0 = oy - r, rh = oh + 2 * r;
    std::vector<double> rows(size_t(ow * rh) * 4);
    for (int y = 0; y < rh; ++y)
        for (int x = 0; x < ow; ++x)
            for (int c = 0; c < 4; ++c) {
                double s = 0;
                for (int i = -r; i <= r; ++i) s += k[size_t(i + r)] * at(ox + x + i, ry0 + y, c);
                rows[(size_t(y * ow + x)) * 4 + size_t(c)] = s;
            }
    auto rowAt = [&](int x, int y, int c) {
        if (clamped) {
            // Rows beyond the image repeat its edge rows.
            y = std::clamp(y + ry0, 0, h - 1) - ry0;
        }
        return rows[(size_t(y * ow + x)) * 4 + size_t(c)];
    };
    std::vector<Px> result(size_t(ow * oh));
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            for (int c = 0; c < 4; ++c) {
                double s = 0;
                for (int i = -r; i <= r; ++i) s += k[size_t(i + r)] * rowAt(x, y + r + i, c);
                result[size_t((oh - 1 - y) * ow + x)][size_t(c)] = float(s);
            }
    return result;
}

CIImageRef blurred(const std::vector<Px>& px, int w, int h, const Blur& b, bool clamped) {
    CIImageRef img = image(w, h, px);
    if (clamped) img = img->imageByClampingToExtent();
    return img->imageByApplyingFilter(b.filter, {{kCIInputRadiusKey, b.radius}});
}

/// Largest difference per channel.
std::array<double, 4> maxDiff(const std::vector<Px>& a, const std::vector<Px>& b) {
    std::array<double, 4> d{};
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t c = 0; c < 4; ++c) d[c] = std::max(d[c], double(std::fabs(a[i][c] - b[i][c])));
    return d;
}

const Blur kBlurs[] = {
    {"CIGaussianBlur", 0.7}, {"CIGaussianBlur", 1.5}, {"CIGaussianBlur", 4}, {"CIGaussianBlur", 7}, {"CIBoxBlur", 3}};

struct Size {
    int w, h;
};
const Size kSizes[] = {{37, 23}, {1, 19}, {19, 1}, {1, 1}, {260, 40}};

TEST(CIGreyBlur, MatchesDoublePrecisionConvolution) {
    const Pixels kinds[] = {Pixels::GreyOpaque,    Pixels::GreyHalfAlpha, Pixels::GreyVaryingAlpha,
                            Pixels::GreyTwoAlphas, Pixels::Coloured,      Pixels::GreyButOnePixel};
    for (const Blur& b : kBlurs)
        for (const Size& s : kSizes)
            for (Pixels kind : kinds)
                for (bool clamped : {true, false}) {
                    SCOPED_TRACE(std::string(b.filter) + " r" + std::to_string(b.radius) + " " + std::to_string(s.w) +
                                 "x" + std::to_string(s.h) + " kind " + std::to_string(int(kind)) +
                                 (clamped ? " clamped" : " unclamped"));
                    const std::vector<Px> px = makePixels(kind, s.w, s.h, unsigned(s.w * 7 + s.h));
                    // Clamped: the image itself; otherwise also the faded margin.
                    const double m = clamped ? 0 : 3;
                    const CGRect r = CGRectMake(-m, -m, s.w + 2 * m, s.h + 2 * m);
                    const auto d =
                        maxDiff(floats(blurred(px, s.w, s.h, b, clamped), r), reference(px, s.w, s.h, b, clamped, r));
                    // The recursive filter approximates the Gaussian; the others are exact.
                    const double tol = std::string(b.filter) == "CIGaussianBlur" && b.radius >= 2 ? 1.2e-2 : 1e-5;
                    for (size_t c = 0; c < 4; ++c) EXPECT_LE(d[c], tol) << "channel " << c;
                }
}

TEST(CIGreyBlur, GreyPathEqualsFourChannelPath) {
    // Nudging blue in one pixel sends the same red, green and alpha through
    // the four-channel path.
    for (const Blur& b : kBlurs)
        for (Pixels kind : {Pixels::GreyOpaque, Pixels::GreyVaryingAlpha, Pixels::GreyTwoAlphas})
            for (bool clamped : {true, false}) {
                SCOPED_TRACE(std::string(b.filter) + " r" + std::to_string(b.radius) + " kind " +
                             std::to_string(int(kind)) + (clamped ? " clamped" : " unclamped"));
                const int w = 140, h = 45;
                const std::vector<Px> px = makePixels(kind, w, h, 5);
                std::vector<Px> nudged = px;
                nudged[size_t(w * h / 2)][2] += 1e-3f;
                const CGRect r = CGRectMake(-2, -2, w + 4, h + 4);
                const std::vector<Px> grey = floats(blurred(px, w, h, b, clamped), r);
                const std::vector<Px> four = floats(blurred(nudged, w, h, b, clamped), r);
                const auto d = maxDiff(grey, four);
                EXPECT_LE(d[0], 1e-6);
                EXPECT_LE(d[1], 1e-6);
                EXPECT_LE(d[3], 1e-6);
                for (const Px& p : grey) ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]);
            }
}

TEST(CIGreyBlur, NaNInOneChannelIsNotGrey) {
    // A NaN in blue alone must spread in blue only: the pixel is not grey.
    const int w = 30, h = 20;
    std::vector<Px> px = makePixels(Pixels::GreyOpaque, w, h, 9);
    px[size_t(10 * w + 15)][2] = std::nanf("");
    for (const Blur& b : kBlurs) {
        SCOPED_TRACE(std::string(b.filter) + " r" + std::to_string(b.radius));
        const std::vector<Px> out = floats(blurred(px, w, h, b, true), CGRectMake(0, 0, w, h));
        const Px& centre = out[size_t(10 * w + 15)];
        EXPECT_TRUE(std::isnan(centre[2]));
        EXPECT_FALSE(std::isnan(centre[0]) || std::isnan(centre[1]) || std::isnan(centre[3]));
    }
}

TEST(CIGreyBlur, SharpenedInTheBlursPassAsBlurAndSharpeningApart) {
    // Direct and recursive blurs and none; strengths that clamp at both ends or not at all; grey
    // planes with one alpha (sharpened as the blur writes), varying alpha and colour (sharpened
    // afterwards); a single pixel; with the fast paths and without.
    const Pixels kinds[] = {Pixels::GreyOpaque, Pixels::GreyHalfAlpha, Pixels::GreyVaryingAlpha, Pixels::Coloured};
    for (double radius : {0.0, 0.8, 3.5})
        for (double k : {0.5, 3.0})
            for (const Size& s : {Size{37, 23}, Size{260, 40}, Size{1, 1}})
                for (Pixels kind : kinds)
                    for (bool fast : {true, false}) {
                        SCOPED_TRACE("r" + std::to_string(radius) + " k" + std::to_string(k) + " " +
                                     std::to_string(s.w) + "x" + std::to_string(s.h) + " kind " +
                                     std::to_string(int(kind)) + (fast ? " fast" : " general"));
                        citest::FastPathsAs paths(fast);
                        const std::vector<Px> px = makePixels(kind, s.w, s.h, unsigned(s.w + 3 * s.h));
                        const CIImageRef img = image(s.w, s.h, px);
                        const CGRect e = img->extent();
                        const CIImageRef sharpened = img->imageByApplyingFilter(
                            kWMSharpenedFilterName, {{kCIInputRadiusKey, radius}, {kCIInputIntensityKey, k}});
                        ASSERT_NE(sharpened, nullptr);
                        EXPECT_TRUE(CGRectEqualToRect(sharpened->extent(), e));
                        const std::vector<Px> got = floats(sharpened, e);
                        const std::vector<Px> source = floats(img, e);
                        const std::vector<Px> blur =
                            radius > 0 ? floats(blurred(px, s.w, s.h, {"CIGaussianBlur", radius}, true), e) : source;
                        paths.restore();
                        int clampedLow = 0, clampedHigh = 0;
                        for (size_t i = 0; i < got.size(); ++i)
                            for (size_t c = 0; c < 4; ++c) {
                                const float kf = float(k), v = (source[i][c] - blur[i][c]) * kf + source[i][c];
                                clampedLow += v<0, clampedHigh += v> 1;
                                ASSERT_EQ(got[i][c], std::min(std::max(v, 0.0f), 1.0f))
                                    << "pixel " << i << " channel " << c;
                            }
                        // The strong sharpening of a textured picture reaches past both ends.
                        if (k == 3.0 && radius > 0 && s.w > 1 && kind != Pixels::GreyHalfAlpha) {
                            EXPECT_GT(clampedLow, 0);
                            EXPECT_GT(clampedHigh, 0);
                        }
                    }
}

TEST(CIGreyBlur, LinesOfTwoBlursAsTheBlursAndTheValueApart) {
    // A strong difference of two blurs reaches dark, light and no line. Grey with one alpha is
    // read once and valued in the lower blur's pass; varying alpha, colour or a coloured ground
    // take the blurs apart; a lower radius of 0 reads the image itself.
    struct Radii {
        double lower, upper;
    };
    const cik::vec4 grounds[] = {{0.5f, 0.5f, 0.5f, 1}, {0.25f, 0.25f, 0.25f, 0.5f}, {0.2f, 0.4f, 0.6f, 1}};
    const Pixels kinds[] = {Pixels::GreyOpaque, Pixels::GreyHalfAlpha, Pixels::GreyVaryingAlpha, Pixels::Coloured};
    for (const Radii& r : {Radii{0.9, 3.3}, Radii{0, 2.5}, Radii{1.4, 1.8}})
        for (const cik::vec4& q : grounds)
            for (const Size& s : {Size{37, 23}, Size{260, 40}, Size{1, 1}})
                for (Pixels kind : kinds)
                    for (bool fast : {true, false}) {
                        SCOPED_TRACE("r " + std::to_string(r.lower) + "/" + std::to_string(r.upper) + " ground " +
                                     std::to_string(q.x) + "," + std::to_string(q.z) + "," + std::to_string(q.w) + " " +
                                     std::to_string(s.w) + "x" + std::to_string(s.h) + " kind " +
                                     std::to_string(int(kind)) + (fast ? " fast" : " general"));
                        citest::FastPathsAs paths(fast);
                        const float a = 12, b = -12, g = 0.5f;
                        const std::vector<Px> px = makePixels(kind, s.w, s.h, unsigned(5 * s.w + s.h));
                        const CIImageRef img = image(s.w, s.h, px);
                        const CGRect e = img->extent();
                        const CIColor ground(q.x / q.w, q.y / q.w, q.z / q.w, q.w);
                        const CIImageRef lines =
                            img->imageByApplyingFilter(kWMGaussianLinesFilterName, {{"inputLowerRadius", r.lower},
                                                                                    {"inputUpperRadius", r.upper},
                                                                                    {"inputLowerWeight", double(a)},
                                                                                    {"inputUpperWeight", double(b)},
                                                                                    {"inputBias", double(g)},
                                                                                    {"inputGroundColor", ground}});
                        ASSERT_NE(lines, nullptr);
                        EXPECT_TRUE(CGRectEqualToRect(lines->extent(), e));
                        const std::vector<Px> got = floats(lines, e);
                        auto blur = [&](double radius) {
                            return radius > 0 ? floats(blurred(px, s.w, s.h, {"CIGaussianBlur", radius}, true), e)
                                              : floats(img, e);
                        };
                        const std::vector<Px> lower = blur(r.lower), upper = blur(r.upper);
                        paths.restore();
                        int dark = 0, light = 0, none = 0;
                        for (size_t i = 0; i < got.size(); ++i) {
                            const float v = std::min(std::max(lower[i][0] * a + upper[i][0] * b + g, 0.0f), 1.0f);
                            const float n = v > 0 && v < 1 ? 0.5f : v;
                            dark += n == 0, light += n == 1, none += n == 0.5f;
                            const float lw = lower[i][3], qw = float(ground.alpha());
                            const float qc[3] = {float(ground.red()) * qw, float(ground.green()) * qw,
                                                 float(ground.blue()) * qw};
                            for (size_t c = 0; c < 3; ++c)
                                ASSERT_EQ(got[i][c], n * qw + qc[c] * (1.0f - lw)) << "pixel " << i << " channel " << c;
                            ASSERT_EQ(got[i][3], lw * qw + qw * (1.0f - lw)) << "pixel " << i;
                        }
                        if (s.w > 1 && kind == Pixels::GreyOpaque) {
                            EXPECT_GT(dark, 0);
                            EXPECT_GT(light, 0);
                            EXPECT_GT(none, 0);
                        }
                    }
}

// One byte a pixel from blurs made as grey planes: the planes' rows written as they lie give the
// bytes of their pixels spread to RGBA, through shifts and crops, over rects reaching past the
// plane, with values clamped at 0 and 1, exact halves and half alpha.
TEST(CIGreyBlur, OneByteOutputOfGreyPlanesAsThroughFourChannels) {
    const int w = 150, h = 40;
    for (Pixels kind : {Pixels::GreyOpaque, Pixels::GreyHalfAlpha}) {
        const std::vector<Px> px = makePixels(kind, w, h, 17);
        const CIImageRef img =
            image(w, h, px)->imageByClampingToExtent()->imageByCroppingToRect(CGRectMake(0, 0, w, h));
        auto sharpened = [&](double radius) {
            return img->imageByApplyingFilter(kWMSharpenedFilterName,
                                              {{kCIInputRadiusKey, radius}, {kCIInputIntensityKey, 6.0}});
        };
        auto lines = [&](double lower, double upper) {
            return img->imageByApplyingFilter(kWMGaussianLinesFilterName,
                                              {{"inputLowerRadius", lower},
                                               {"inputUpperRadius", upper},
                                               {"inputLowerWeight", 12.0},
                                               {"inputUpperWeight", -12.0},
                                               {"inputBias", 0.5},
                                               {"inputGroundColor", CIColor(0.5, 0.5, 0.5, 1)}});
        };
        const CIImageRef sources[] = {sharpened(1.2), sharpened(3.0), lines(0.9, 3.3), lines(2.5, 4.0)};
        for (size_t i = 0; i < std::size(sources); ++i) {
            ASSERT_NE(sources[i], nullptr);
            const CIImageRef shown[] = {sources[i],
                                        sources[i]->imageByApplyingTransform(CGAffineTransformMakeTranslation(7, -3)),
                                        sources[i]->imageByCroppingToRect(CGRectMake(5, 4, 131, 30))};
            for (const CIImageRef& s : shown)
                for (CIFormat f : {kCIFormatR8, kCIFormatL8, kCIFormatA8})
                    for (const CGRect& r :
                         {CGRectMake(0, 0, w, h), CGRectMake(3, 2, 140, 35), CGRectMake(-123, 3, 300, 33)}) {
                        SCOPED_TRACE("kind " + std::to_string(int(kind)) + " source " + std::to_string(i) + " format " +
                                     std::to_string(int(f)) + " from " + std::to_string(r.origin.x));
                        const std::vector<uint8_t> fast = bytes(s, r, f);
                        citest::FastPathsAs off(false);
                        EXPECT_EQ(fast, bytes(s, r, f));
                    }
        }
    }
}

}  // namespace

TEST(CIGreyBlur, ShrunkGreyOfAPictureAsThroughFourChannels) {
    // A picture's largest component, edges repeated, shrunk and blurred: the shrink read as a
    // grey plane (tiles inside the picture and reaching past its edge) must give what the
    // four-channel path gives; half alpha and a NaN keep their own answers.
    for (double scale : {0.5, 0.37})
        for (Pixels kind : {Pixels::Coloured, Pixels::GreyHalfAlpha, Pixels::GreyVaryingAlpha})
            for (bool nan : {false, true}) {
                SCOPED_TRACE("scale " + std::to_string(scale) + " kind " + std::to_string(int(kind)) +
                             (nan ? " NaN" : ""));
                const int w = 700, h = 150;
                std::vector<Px> px = makePixels(kind, w, h, 11);
                if (nan) px[size_t(40 * w + 600)][0] = std::nanf("");
                auto shrunkBlur = [&](bool fast) {
                    citest::FastPathsAs paths(fast);
                    const CIImageRef grown = image(w, h, px)
                                                 ->imageByApplyingFilter("CIMaximumComponent")
                                                 ->imageByClampingToExtent()
                                                 ->imageByCroppingToRect(CGRectMake(-w / 2, -h / 2, 2 * w, 2 * h));
                    const CGRect ring = CGRectInset(CGRectIntegral(CGRectMake(0, 0, w * scale, h * scale)), -1, -1);
                    const CIImageRef shrunk = grown->imageByApplyingTransform(CGAffineTransformMakeScale(scale, scale))
                                                  ->imageByCroppingToRect(ring);
                    const CIImageRef blur = shrunk->imageByClampingToExtent()->imageByApplyingFilter(
                        "CIGaussianBlur", {{kCIInputRadiusKey, 4.0}});
                    std::vector<Px> out = floats(blur, ring);
                    paths.restore();
                    return out;
                };
                const std::vector<Px> fast = shrunkBlur(true), general = shrunkBlur(false);
                ASSERT_EQ(fast.size(), general.size());
                size_t nans = 0;
                for (size_t i = 0; i < fast.size(); ++i)
                    for (size_t c = 0; c < 4; ++c) {
                        if (std::isnan(general[i][c])) {
                            ++nans;
                            ASSERT_TRUE(std::isnan(fast[i][c])) << "pixel " << i << " channel " << c;
                            continue;
                        }
                        ASSERT_NEAR(fast[i][c], general[i][c], 1e-6) << "pixel " << i << " channel " << c;
                    }
                EXPECT_EQ(nans > 0, nan);
            }
}

// The point-reflected continuation: every pixel outside is 2·e − m held to [0, 1] (e the nearest pixel inside,
// m the pixel mirrored across it, both axes at a corner), grey or coloured, as one tile or many,
// through the grey planes or four channels; far out, the mirror stops at the far edge.
TEST(CIGreyBlur, PointReflectedContinuation) {
    const int w = 37, h = 23;
    for (Pixels kind : {Pixels::GreyOpaque, Pixels::Coloured}) {
        const std::vector<Px> px = makePixels(kind, w, h, 5);
        const CIImageRef img = image(w, h, px)->imageByApplyingFilter(kWMPointReflectedFilterName);
        ASSERT_NE(img, nullptr);
        EXPECT_TRUE(CGRectIsInfinite(img->extent()));
        auto inside = [&](int x, int y) { return px[size_t((h - 1 - y) * w + x)]; };  // y upwards
        auto mirror = [](int v, int n) { return std::clamp(v < 0 ? -v : v >= n ? 2 * (n - 1) - v : v, 0, n - 1); };
        for (const CGRect& r : {CGRectMake(-9, -6, w + 18, h + 12), CGRectMake(-60, 4, 20, 9),
                                CGRectMake(w - 3, h - 2, 8, 8), CGRectMake(5, 5, 9, 9)})
            for (bool fast : {true, false}) {
                citest::FastPathsAs paths(fast);
                const std::vector<Px> got = floats(img, r);
                const int rx = int(r.origin.x), ry = int(r.origin.y), rw = int(r.size.width), rh = int(r.size.height);
                for (int j = 0; j < rh; ++j)
                    for (int i = 0; i < rw; ++i) {
                        const int x = rx + i, y = ry + rh - 1 - j;
                        const Px e = inside(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1));
                        const Px m = inside(mirror(x, w), mirror(y, h));
                        for (size_t c = 0; c < 4; ++c)
                            ASSERT_NEAR(got[size_t(j * rw + i)][c], std::clamp(2 * e[c] - m[c], 0.0f, 1.0f), 1e-6)
                                << "kind " << int(kind) << " fast " << fast << " at " << x << "," << y << " c" << c;
                    }
            }
    }
}

// A brightness ramp running into the edges draws no line there when the line blurs read it
// continued by point reflection; with its edge pixels repeated they disagree along the edge.
TEST(CIGreyBlur, RampDrawsNoLineAlongItsEdgeWhenPointReflected) {
    const int w = 120, h = 16;
    std::vector<Px> px(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = 0.2f + 0.6f * float(std::min(x, w - 1 - x)) / float(w / 2);  // rising away from both edges
            px[size_t(y * w + x)] = {v, v, v, 1};
        }
    const CGRect e = CGRectMake(0, 0, w, h);
    auto darkColumns = [&](const CIImageRef& source) {
        const CIImageRef lines = source->imageByApplyingFilter(kWMGaussianLinesFilterName, {{"inputLowerRadius", 0.8},
                                                                                            {"inputUpperRadius", 3.0},
                                                                                            {"inputLowerWeight", 60.0},
                                                                                            {"inputUpperWeight", -60.0},
                                                                                            {"inputBias", 0.5}});
        int dark = 0;
        const std::vector<Px> got = floats(lines, e);
        for (int x = 0; x < w; ++x) dark += got[size_t(h / 2 * w + x)][0] < 0.25f;
        return dark;
    };
    const CIImageRef ramp = image(w, h, px);
    EXPECT_GT(darkColumns(ramp), 0);
    const CIImageRef reflected =
        ramp->imageByApplyingFilter(kWMPointReflectedFilterName)->imageByCroppingToRect(CGRectInset(e, -16, -16));
    for (bool fast : {true, false}) {
        citest::FastPathsAs paths(fast);
        EXPECT_EQ(darkColumns(reflected), 0) << "fast " << fast;
    }
}
