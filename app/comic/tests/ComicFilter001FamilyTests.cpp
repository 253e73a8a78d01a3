// Comic filters with their own parameters: 001, 002, 003, 007.
#include "ComicTestSupport.h"
#include "MQVideoComicFilter001.h"
#include "MQVideoComicFilter002_GPU_CCR.h"
#include "MQVideoComicFilter003.h"
#include "MQVideoComicFilter007.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using comictest::greyImage;
using comictest::render;

namespace {

/// Makes the two-tone image the input thresholded at 0.5: no lines (strength 0 gives a
/// constant inside the flattened band) and blobs equal to the value image.
template <class F>
void passThrough(F& f) {
    f.setHighFreqUnsharpMaskStrength(0);
    f.setLowFreqBlurRadiusLower(0);
    f.setLowFreqBlurRadiusUpper(0);
    f.setLowFreqUnsharpMaskStrength(1);
    f.setLowFreqUnsharpMaskGain(1);
    f.setLowFreqMidValue(0);
}

/// White on the left half, black on the right; a dark vertical bar of `dark` pixels in
/// the white half and a light bar of `light` pixels in the black half.
CIImageRef barsImage(int w, int h, int dark, int light) {
    return greyImage(w, h, [=](int x, int y) {
        if (x == w / 4 && y >= 10 && y < 10 + dark) return 0.0f;
        if (x == 3 * w / 4 && y >= 10 && y < 10 + light) return 1.0f;
        return x < w / 2 ? 1.0f : 0.0f;
    });
}

bool barKept(const comictest::Pixels& p, int x, int length, float barValue) {
    for (int y = 10; y < 10 + length; ++y) {
        if (std::fabs(p.at(x, y) - barValue) > 0.01f) return false;
    }
    return true;
}

}  // namespace

// Each height's scale gives the speck limits of the worked values: a region of exactly
// the limit stays, one pixel less goes; 001 and 003 agree.
TEST(ComicFilter001, WorkedSpeckLimitsByHeight) {
    struct Case {
        int height;
        double scale;
        int light, dark;
    };
    for (const Case& c :
         {Case{480, 0.64, 3, 20}, Case{750, 1.0, 9, 49}, Case{1080, 1.44, 18, 101}, Case{1920, 2.56, 58, 321}}) {
        for (int below = 0; below <= 1; ++below) {
            const int w = 48;
            const CIImageRef in = barsImage(w, c.height, c.dark - below, c.light - below);
            auto f001 = MQVideoComicFilter001::make();
            auto f003 = MQVideoComicFilter003::make();
            passThrough(*f001);
            passThrough(*f003);
            for (MQComicParameterFilter* f :
                 {static_cast<MQComicParameterFilter*>(f001.get()), static_cast<MQComicParameterFilter*>(f003.get())}) {
                f->setInputImage(in);
                const CIImageRef out = f->outputImage();
                ASSERT_TRUE(out) << c.height;
                EXPECT_NEAR(f->filterScale(), c.scale, 1e-6) << c.height;
                const auto p = render(out);
                EXPECT_EQ(barKept(p, w / 4, c.dark - below, 0.0f), below == 0) << c.height << " dark " << below;
                EXPECT_EQ(barKept(p, 3 * w / 4, c.light - below, 1.0f), below == 0) << c.height << " light " << below;
            }
        }
    }
}

// A dark speck touching the right edge is judged like any other: the map's padding
// columns (1001 → 1008) take no part in the removal. And light specks there too.
TEST(ComicFilter001, RightEdgeSpecksAreRemoved) {
    const int w = 1001, h = 750;
    auto makeInput = [&](float ground, float speck) {
        return greyImage(w, h, [=](int x, int y) { return x >= w - 2 && y >= 300 && y < 302 ? speck : ground; });
    };
    for (auto filter : {std::shared_ptr<MQComicParameterFilter>(MQVideoComicFilter001::make()),
                        std::shared_ptr<MQComicParameterFilter>(MQVideoComicFilter003::make())}) {
        auto* f = filter.get();
        if (auto* a = dynamic_cast<MQVideoComicFilter001*>(f)) passThrough(*a);
        if (auto* b = dynamic_cast<MQVideoComicFilter003*>(f)) passThrough(*b);
        for (float ground : {1.0f, 0.0f}) {
            f->setInputImage(makeInput(ground, 1 - ground));
            const auto p = render(f->outputImage());
            EXPECT_EQ(f->pixelMapInput()->width(), 1008);
            EXPECT_FLOAT_EQ(p.at(w - 1, 301), ground) << "ground " << ground;
            EXPECT_FLOAT_EQ(p.at(w - 2, 300), ground) << "ground " << ground;
        }
    }
}

// Flat ground draws nothing; a step gives a dark line on its dark side and a light
// line on its light side, with the band between them exactly neutral.
TEST(ComicFilter001, FlatDrawsNothingAndAStepGivesADarkAndLightPair) {
    auto f = MQVideoComicFilter001::make();
    f->setInputImage(greyImage(64, 750, [](int, int) { return 0.4f; }));
    const auto flat = render(f->outputImage());
    for (float v : flat.v) EXPECT_FLOAT_EQ(v, 1.0f);

    f->setInputImage(greyImage(64, 750, [](int x, int) { return x < 32 ? 0.2f : 0.8f; }));
    ASSERT_TRUE(f->outputImage());
    const auto lines = render(f->processLinesForImage(imageops::unsharpMask(
        imageops::maximumComponent(f->inputImage()), 2 * f->filterScale(), 4 * f->filterScale())));
    float darkest = 1, lightest = 0;
    for (int x = 28; x < 36; ++x) {
        darkest = std::min(darkest, lines.at(x, 300));
        lightest = std::max(lightest, lines.at(x, 300));
    }
    EXPECT_LT(darkest, 0.5f - 223 / 255.0f);
    EXPECT_GE(lightest, 0.5f + 223 / 255.0f);
    EXPECT_LT(lines.at(31, 300), lines.at(32, 300));
    EXPECT_FLOAT_EQ(lines.at(5, 300), 0.5f);
    EXPECT_FLOAT_EQ(lines.at(60, 300), 0.5f);
}

// Frames of 480, 1080 and again 480 rows through one filter give what fresh filters
// give; the buffers follow the size.
TEST(ComicFilter001, SizeChangesMatchFreshFilters) {
    auto frame = [](int h) {
        return greyImage(40 + h / 40, h, [h](int x, int y) {
            return ((x / 7 + y / 9) % 3 == 0 || (y > h / 3 && y < h / 2)) ? 0.15f : 0.85f;
        });
    };
    for (int which = 0; which < 3; ++which) {
        auto make = [which]() -> std::shared_ptr<CIFilter> {
            if (which == 0) return MQVideoComicFilter001::make();
            if (which == 1) return MQVideoComicFilter003::make();
            return MQVideoComicFilter007::make();
        };
        auto stream = make();
        for (int h : {480, 1080, 480}) {
            const CIImageRef in = frame(h);
            stream->setInputImage(in);
            auto fresh = make();
            fresh->setInputImage(in);
            const auto a = render(stream->outputImage()), b = render(fresh->outputImage());
            EXPECT_EQ(a.v, b.v) << which << " at " << h;
            const auto* p = dynamic_cast<MQComicParameterFilter*>(stream.get());
            EXPECT_EQ(p->pixelMapInput()->height(), h);
        }
    }
}

// 007: three tones; its cleaned lines keep the input's origin so they meet the blobs.
TEST(ComicFilter007, ThreeTonesAndOriginKept) {
    auto f = MQVideoComicFilter007::make();
    f->setDoNoiseReduction(false);
    f->setInputImage(greyImage(48, 750, [](int, int) { return 0.5f; }));
    const auto flat = render(f->outputImage());
    for (float v : {flat.at(3, 3), flat.at(40, 700)})
        EXPECT_TRUE(std::fabs(v - 0.65f) < 1e-5 || std::fabs(v - 1) < 1e-5) << v;

    auto g = MQVideoComicFilter007::make();
    auto shape = [](int x, int y) { return (x > 20 && x < 30 && y > 200 && y < 500) ? 0.1f : 0.9f; };
    g->setInputImage(greyImage(48, 750, shape, {50, 20}));
    const CIImageRef moved = g->outputImage();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->extent().origin.x, 50);
    EXPECT_EQ(moved->extent().origin.y, 20);
    auto h = MQVideoComicFilter007::make();
    h->setInputImage(greyImage(48, 750, shape));
    EXPECT_EQ(render(moved).v, render(h->outputImage()).v);
}

// 002: labels flow only within a region of the two-tone image, at most ten pixels a frame.
TEST(ComicFilter002, LabelsStayInsideTheirRegion) {
    auto f = MQVideoComicFilter002_GPU_CCR::make();
    passThrough(*f);
    const int w = 40, h = 30;
    f->setInputImage(greyImage(w, h, [](int x, int) { return x < 20 ? 0.0f : 1.0f; }));
    const CIImageRef labels = f->outputImage();
    ASSERT_TRUE(labels);
    const auto p = render(labels);
    // Within the white right half the smallest label ten pixels to the left wins: at
    // x = 35 the label of x = 25; across the boundary at x = 20 no label passes.
    EXPECT_NEAR(p.at(35, 15, 0), 25.5f * 0.02f, 1e-5);
    EXPECT_NEAR(p.at(21, 15, 0), 20.5f * 0.02f, 1e-5);
    EXPECT_NEAR(p.at(12, 15, 0), 2.5f * 0.02f, 1e-5);
    f->setDoNoiseReduction(false);
    auto g = MQVideoComicFilter001::make();
    passThrough(*g);
    g->setDoNoiseReduction(false);
    g->setInputImage(f->inputImage());
    EXPECT_EQ(render(f->outputImage()).v, render(g->outputImage()).v);
}

// The ten passes in one tiled pass give the bits of assignPixelID, the boundary image
// and ten general passes: regions touching every edge of the frame (where the
// outside's transparent label creeps in), one-pixel corridors, more than two tones,
// an extent away from the origin, and a render of part of the frame.
TEST(ComicFilter002, TenPassesInOneEqualTheGeneralPasses) {
    auto f = MQVideoComicFilter002_GPU_CCR::make();
    auto general = [&](const CIImageRef& twoTone) {
        const CGRect e = twoTone->extent();
        CIImageRef labels = f->assignPixelID(CIImage::imageWithColor(CIColor(0, 0, 0, 1))->imageByCroppingToRect(e));
        const CIImageRef boundary = f->convertSpaceDifferenceToDepth(twoTone);
        for (int pass = 0; pass < 10; ++pass) labels = f->propagatePixelID(labels, boundary);
        return labels;
    };
    std::mt19937 rng(38);
    std::vector<float> cells(24 * 24);
    for (float& c : cells) c = float(rng() % 3) * 0.5f;
    const auto blobs = [&](int x, int y) { return cells[size_t((y / 7) % 24) * 24 + size_t((x / 9) % 24)]; };
    const auto corridors = [](int x, int y) { return (x % 4 == 1 || y % 6 == 0) ? 1.0f : 0.0f; };
    struct Case {
        const char* name;
        std::function<float(int, int)> v;
        CGPoint origin;
    };
    for (const Case& c : {Case{"blobs", blobs, {0, 0}}, Case{"blobs moved", blobs, {-37, 55}},
                          Case{"corridors", corridors, {0, 0}}, Case{"corridors moved", corridors, {1203, -4}}}) {
        const CIImageRef twoTone = greyImage(301, 167, c.v, c.origin);
        const CIImageRef fast = f->propagatePixelIDTenPasses(twoTone);
        ASSERT_TRUE(fast) << c.name;
        const CIImageRef slow = general(twoTone);
        ASSERT_TRUE(CGRectEqualToRect(fast->extent(), slow->extent())) << c.name;
        const CGRect e = twoTone->extent();
        const CGRect part = CGRectMake(e.origin.x + 140, e.origin.y + 3, 150, 40);
        for (const CGRect r : {e, part}) {
            const auto a = render(fast, r), b = render(slow, r);
            EXPECT_EQ(0, std::memcmp(a.v.data(), b.v.data(), a.v.size() * sizeof(float))) << c.name;
        }
    }
    // A fractional extent is left to the general passes.
    EXPECT_FALSE(f->propagatePixelIDTenPasses(greyImage(20, 20, blobs, {0.5, 0})));

    // The filter's labels are the one pass's; with an id buffer of the host's, the general passes run.
    passThrough(*f);
    const CIImageRef in = greyImage(157, 119, blobs, {0, 0});
    f->setInputImage(in);
    f->setDoNoiseReduction(false);
    const CIImageRef twoTone = f->outputImage();
    f->setDoNoiseReduction(true);
    const auto expected = render(general(twoTone));
    EXPECT_EQ(render(f->outputImage()).v, expected.v);
    // A host's buffer of one label everywhere: every pixel keeps it, or takes the
    // outside's where a region touching the edge lets that in.
    f->setIdBuffer(CIImage::imageWithColor(CIColor(0.5, 0.25, 0, 1))->imageByCroppingToRect(in->extent()));
    const auto own = render(f->outputImage());
    int kept = 0;
    for (size_t i = 0; i < own.v.size(); i += 4) {
        const bool label = own.v[i] == 0.5f && own.v[i + 1] == 0.25f && own.v[i + 3] == 1.0f;
        EXPECT_TRUE(label || (own.v[i] == 0.0f && own.v[i + 3] == 0.0f)) << i / 4;
        kept += label;
    }
    EXPECT_GT(kept, int(own.v.size() / 8));
}

TEST(ComicFilter001Family, NoInputGivesNothing) {
    EXPECT_FALSE(MQVideoComicFilter001::make()->outputImage());
    EXPECT_FALSE(MQVideoComicFilter002_GPU_CCR::make()->outputImage());
    EXPECT_FALSE(MQVideoComicFilter003::make()->outputImage());
    EXPECT_FALSE(MQVideoComicFilter007::make()->outputImage());
}
