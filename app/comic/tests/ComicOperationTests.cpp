// The crosshatch filters' operations, the multiscale blend, partial renders and the
// comic kernels in the wide row loops.
#include "ComicTestSupport.h"
#include "MQCIMultiscaleFilter.h"
#include "MQVideoComicFilter001.h"
#include "MQVideoComicFilter002_GPU_CCR.h"
#include "MQVideoComicFilter004_Crosshatch.h"
#include "MQVideoComicFilter005_Crosshatch.h"
#include "MQVideoComicFilter006_Crosshatch_LUT.h"
#include "MQVideoComicFilter010.h"
#include "MQVideoComicFilter018.h"
#include "WembleTestRowLoops.h"

#include <Foundation/NSException.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using comictest::greyImage;
using comictest::render;

namespace {

CIImageRef flat(float v, int w = 8, int h = 8) {
    return greyImage(w, h, [v](int, int) { return v; });
}
float centre(const CIImageRef& image) {
    const auto p = render(image);
    return p.at(p.w / 2, p.h / 2);
}

}  // namespace

// Point operations of 004 to 006 on single values, including the counts that would divide by zero.
TEST(ComicCrosshatch, PointOperations) {
    auto f4 = MQVideoComicFilter004_Crosshatch::make();
    auto f5 = MQVideoComicFilter005_Crosshatch::make();
    auto f6 = MQVideoComicFilter006_Crosshatch_LUT::make();
    const CIImageRef slope = flat(0.5f);
    struct Case {
        std::string name;
        std::function<CIImageRef(const CIImageRef&)> op;
        float in, out;
    };
    const std::vector<Case> cases = {
        {"004 fold", [&](auto i) { return f4->convertNormalMapToValue(i); }, 0.07f, 4.0f},
        {"004 fold of a negative slope", [&](auto i) { return f4->convertNormalMapToValue(i); }, -0.01f, 8.0f},
        {"004 fold (old)", [&](auto i) { return f4->convertNormalMapToValue_old(i); }, 0.07f, 4.0f},
        {"004 bands", [&](auto i) { return f4->bandImage(i); }, 0.35f, 0.5f},
        {"004 shaded grid", [&](auto i) { return f4->bug_shadedGrid(i); }, 0.35f, 1.0f},
        {"004 bands by value", [&](auto i) { return f4->bandImageByValue(i); }, 0.4f, 0.5f},
        {"005 fold is |r|", [&](auto i) { return f5->convertNormalMapToValue(i); }, -0.3f, 0.3f},
        {"005 4 levels of 0.3", [&](auto i) { return f5->quantizeValueImage(i, 4); }, 0.3f, 0.25f},
        {"005 4 levels of 0.99", [&](auto i) { return f5->quantizeValueImage(i, 4); }, 0.99f, 0.75f},
        {"005 no levels", [&](auto i) { return f5->quantizeValueImage(i, 0); }, 0.6f, 0.0f},
        {"005 slope levels", [&](auto i) { return f5->quantizeValueImage(i, 2, 6, slope); }, 0.6f, 2.0f / 3},
        {"005 slope levels n = 1", [&](auto i) { return f5->quantizeValueImage(i, 1, 1, slope); }, 0.6f, 0.0f},
        {"005 interesting", [&](auto i) { return f5->quantizeValueImage_very_interesting(i, 8, slope); }, 0.6f, 0.5f},
        {"005 interesting n = 0", [&](auto i) { return f5->quantizeValueImage_very_interesting(i, 0, slope); }, 0.6f,
         0.0f},
        {"005 4 slices", [&](auto i) { return f5->bandImage(i, 4); }, 0.3f, 0.2f},
        {"005 no slices", [&](auto i) { return f5->bandImage(i, 0); }, 0.3f, 0.0f},
        {"006 patches: value 0.3", [&](auto i) { return f6->convertValueToUVPatches(i, 2, 1); }, 0.3f, 0.2f},
        {"006 patches: value 0.25 starts a band", [&](auto i) { return f6->convertValueToUVPatches(i, 2, 1); }, 0.25f,
         0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(centre(c.op(flat(c.in))), c.out, 1e-5) << c.name;

    // Flat ground has no slope direction: the unit vector stays zero.
    EXPECT_EQ(render(f4->convertValueToNormalAngle(flat(0.4f))).at(4, 4), 0.0f);
    EXPECT_EQ(render(f6->convertValueToUVPatches(flat(0.4f), 2, 1)).at(4, 4, 1), 0.0f);
    const auto normal = render(f5->convertValueToNormalMap(flat(0.4f, 32, 32), 1, 4));
    EXPECT_FLOAT_EQ(normal.at(16, 16, 0), 0.5f);
    EXPECT_FLOAT_EQ(normal.at(16, 16, 1), 0.5f);
    EXPECT_FLOAT_EQ(normal.at(16, 16, 2), 0.4f);
    // The texture lookup passes red and green and bands blue.
    const auto lookup = render(f6->convertNormalMapToTextureLookup(flat(0.35f), flat(0.9f)));
    EXPECT_FLOAT_EQ(lookup.at(4, 4, 0), 0.35f);
    EXPECT_NEAR(lookup.at(4, 4, 2), 0.5f, 1e-5);
}

// Neighbour operations on a ramp that rises to the right and a step only the upper neighbour sees.
TEST(ComicCrosshatch, NeighbourOperations) {
    auto f4 = MQVideoComicFilter004_Crosshatch::make();
    auto f5 = MQVideoComicFilter005_Crosshatch::make();
    auto f6 = MQVideoComicFilter006_Crosshatch_LUT::make();
    const CIImageRef ramp = greyImage(16, 16, [](int x, int) { return 0.1f * float(x) / 16.0f * 16.0f / 10.0f; });
    const auto n = render(f4->convertValueToNormalMap(ramp));
    EXPECT_NEAR(n.at(8, 8, 0), 0.70921985815603f * -0.02f + 0.5f, 1e-6);
    EXPECT_NEAR(n.at(8, 8, 1), 0.5f, 1e-6);
    EXPECT_NEAR(render(f4->convertValueToNormalAngle(ramp)).at(8, 8), 1.0f, 1e-6);
    // A step between rows 8 and 9: the upper neighbour of row 8 sees it, the slope map does not.
    const CIImageRef step = greyImage(16, 16, [](int, int y) { return y > 8 ? 0.9f : 0.1f; });
    EXPECT_EQ(render(f5->convertValueToSlopeIntensityMap(step)).at(8, 8), 0.0f);
    EXPECT_NEAR(render(f5->convertValueToSlopeIntensityMap(step)).at(8, 9), 0.8f, 1e-6);
    EXPECT_NEAR(render(f5->convertValueToSlopeIntensityMap(step, 1)).at(8, 8), 0.8f, 1e-6);
    EXPECT_EQ(render(f5->convertValueToEdgyMap(step)).at(8, 4), 1.0f);
    EXPECT_EQ(render(f5->convertValueToEdgyMap(step)).at(8, 9), 0.0f);
    EXPECT_EQ(render(f5->convertValueToEdgyMap(step, 0)).at(8, 4), 0.0f);
    EXPECT_EQ(render(f5->convertValueToEdgyMap(step, 0.01)).at(8, 4), 1.0f);
    // A slope pointing straight up (the value falls upwards) gives angle 1, green 0.
    EXPECT_NEAR(render(f6->convertValueToUVPatches(step, 2, 1)).at(8, 8, 1), 0.0f, 1e-6);
}

// The crosshatch pipelines: 004 gives a two-tone image with the input's extent, 005
// the slope map, 006 the patches (and it keeps its texture).
TEST(ComicCrosshatch, Pipelines) {
    comictest::useAppBundle();
    const CIImageRef in =
        greyImage(64, 750, [](int x, int y) { return 0.3f + 0.4f * float((x + y) % 64) / 64; }, {3, 4});
    auto f4 = MQVideoComicFilter004_Crosshatch::make();
    f4->setInputImage(in);
    const CIImageRef out4 = f4->outputImage();
    ASSERT_TRUE(out4);
    EXPECT_TRUE(CGRectEqualToRect(out4->extent(), in->extent()));
    for (float v : render(out4).v) EXPECT_TRUE(v == 0.0f || v == 1.0f) << v;
    auto f6 = MQVideoComicFilter006_Crosshatch_LUT::make();
    f6->setInputImage(in);
    ASSERT_TRUE(f6->outputImage());
    const CIImageRef texture = f6->shadeTexture01();
    ASSERT_TRUE(texture);
    EXPECT_TRUE(CGRectIsInfinite(texture->extent()));
    f6->outputImage();
    EXPECT_EQ(f6->shadeTexture01(), texture);
    for (auto f : {std::shared_ptr<CIFilter>(MQVideoComicFilter004_Crosshatch::make()),
                   std::shared_ptr<CIFilter>(MQVideoComicFilter005_Crosshatch::make()),
                   std::shared_ptr<CIFilter>(MQVideoComicFilter006_Crosshatch_LUT::make())})
        EXPECT_FALSE(f->outputImage());
}

// 004 hatches by tone: paper stays white, a mid-dark square gets parallel strokes along one
// diagonal (about a third of it dark, every stroke unbroken across the square), a darker one
// crossed strokes, the darkest solid black. No moiré: the strokes do not depend on the slope.
TEST(ComicCrosshatch, HatchingFollowsTheTone) {
    comictest::useAppBundle();
    // Squares of 0.66, 0.5 and 0.25 on paper of 0.8, 750 high (filter scale 1: strokes 5 px apart).
    const auto value = [](int x, int y) {
        if (x < 100 || x >= 260) return 0.8f;
        if (y >= 80 && y < 240) return 0.66f;
        if (y >= 300 && y < 460) return 0.5f;
        if (y >= 520 && y < 680) return 0.25f;
        return 0.8f;
    };
    auto f = MQVideoComicFilter004_Crosshatch::make();
    f->setInputImage(greyImage(360, 750, value));
    const auto out = render(f->outputImage());
    // Darkness over the inside of a square (30 px from its edges, clear of its outline).
    const auto darkShare = [&](int x0, int y0, int x1, int y1, int* diagonalBreaks = nullptr) {
        int dark = 0, n = 0, breaks = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                dark += out.at(x, y) < 0.5f;
                breaks += out.at(x, y) != out.at(x + 1, y - 1);
                ++n;
            }
        if (diagonalBreaks) *diagonalBreaks = breaks;
        return double(dark) / n;
    };
    int breaks = 0;
    EXPECT_EQ(darkShare(10, 10, 90, 740), 0.0);  // paper
    const double single = darkShare(130, 110, 230, 210, &breaks);
    EXPECT_GT(single, 0.25);
    EXPECT_LT(single, 0.45);
    EXPECT_LT(breaks, 100 * 100 / 50);  // strokes run along x + y = const
    const double crossed = darkShare(130, 330, 230, 430);
    EXPECT_GT(crossed, single + 0.15);
    EXPECT_LT(crossed, 0.9);
    EXPECT_GT(darkShare(130, 550, 230, 650), 0.99);
}

// The blend: the input's size at the origin; a uniform image stays uniform inside.
TEST(ComicMultiscale, BlendLandsAtTheOrigin) {
    auto m = MQCIMultiscaleFilter::make();
    EXPECT_FALSE(m->outputImage());
    // (Large enough that the smallest copy, at 1/128, has an inside away from its border.)
    m->setInputImage(greyImage(1024, 768, [](int, int) { return 0.6f; }, {100, 50}));
    for (const CIImageRef& out : {m->outputImage_4(), m->outputImage_8()}) {
        ASSERT_TRUE(out);
        EXPECT_TRUE(CGRectEqualToRect(out->extent(), CGRectMake(0, 0, 1024, 768)));
        EXPECT_NEAR(render(out, CGRectMake(512, 384, 1, 1)).at(0, 0), 0.6f, 1e-4);
    }
    const auto buffer = m->buffer();
    ASSERT_TRUE(buffer);
    m->outputImage();
    EXPECT_EQ(m->buffer(), buffer);
    m->setInputImage(greyImage(64, 64, [](int, int) { return 0.6f; }));
    m->outputImage();
    EXPECT_NE(m->buffer(), buffer);
    // A thin line keeps a sharp core and gains a halo; without blurring copies are plain reductions.
    m->setInputImage(greyImage(256, 256, [](int x, int) { return x == 128 ? 1.0f : 0.0f; }));
    const auto line = render(m->outputImage());
    EXPECT_GT(line.at(128, 128), 0.25f);
    EXPECT_GT(line.at(131, 128), 0.0f);
    EXPECT_GT(line.at(128, 128), line.at(131, 128));
}

// The comic filters are Core Image filters that take "inputImage" and no other key: any other
// key raises (as in every test and in the CI's run), so a misspelt key never leaves an input
// at its default without a word.
TEST(ComicFilterKeys, TakeTheirInputImageAndRaiseOnAnyOtherKey) {
    ASSERT_TRUE(CIFilterRaisesOnUnknownKeys());
    const std::shared_ptr<CIFilter> filters[] = {
        MQVideoComicFilter001::make(), MQVideoComicFilter004_Crosshatch::make(), MQCIMultiscaleFilter::make()};
    const CIImageRef image = flat(0.5f);
    for (const auto& filter : filters) {
        SCOPED_TRACE(filter->name());
        EXPECT_EQ(filter->inputKeys(), std::vector<std::string>{kCIInputImageKey});
        filter->setValue(image, kCIInputImageKey);
        EXPECT_EQ(filter->inputImage(), image);
        EXPECT_THROW(filter->setValue(2.0, kCIInputRadiusKey), NSException);
        EXPECT_THROW(filter->setValue(flat(0.1f), "inputImag"), NSException);
        EXPECT_EQ(filter->inputImage(), image);
    }
}

// A render of part of an image equals the same part of a full render: every kernel that
// reads neighbours or scaled points asks for what it reads.
TEST(ComicPartialRenders, EqualTheCropOfAFullRender) {
    comictest::useAppBundle();
    const CIImageRef in = greyImage(160, 120, [](int x, int y) {
        return 0.5f + 0.4f * std::sin(float(x) * 0.31f) * std::cos(float(y) * 0.23f) + (x > 80 ? 0.05f : 0.0f);
    });
    auto f4 = MQVideoComicFilter004_Crosshatch::make();
    auto f5 = MQVideoComicFilter005_Crosshatch::make();
    auto f6 = MQVideoComicFilter006_Crosshatch_LUT::make();
    auto f2 = MQVideoComicFilter002_GPU_CCR::make();
    auto f10 = MQVideoComicFilter010::initWithSettingsFile("Settings/Comic/Comic V1 BW");
    auto f18 = MQVideoComicFilter018::initWithSettingsFile("Settings/Comic/Comic V1 Smooth");
    auto m = MQCIMultiscaleFilter::make();
    f2->setInputImage(in);
    f10->setInputImage(in);
    f18->setInputImage(in);
    m->setInputImage(in);
    const std::vector<std::pair<std::string, CIImageRef>> images = {
        {"004 normals", f4->convertValueToNormalMap(in)},
        {"004 angle", f4->convertValueToNormalAngle(in)},
        {"005 radius 2.5", f5->convertValueToNormalMap(in, 1, 2.5)},
        {"005 slope radius 3", f5->convertValueToSlopeIntensityMap(in, 3)},
        {"005 edgy", f5->convertValueToEdgyMap(in)},
        {"006 patches", f6->convertValueToUVPatches(in, 2, 1.5)},
        {"002 labels", f2->outputImage()},
        {"010 edges", f10->outputImage()},
        {"018 doubled", f18->outputImage()},
        {"blend 4", m->outputImage_4()},
        {"blend 8", m->outputImage_8()},
    };
    for (const auto& [name, image] : images) {
        ASSERT_TRUE(image) << name;
        const CGRect e = image->extent();
        const auto full = render(image, e);
        const CGRect part = CGRectMake(e.origin.x + 37, e.origin.y + 29, 23, 17);
        const auto crop = render(image, part);
        int mismatches = 0;
        for (int y = 0; y < crop.h; ++y)
            for (int x = 0; x < crop.w; ++x)
                for (int c = 0; c < 4; ++c)
                    mismatches += std::fabs(crop.at(x, y, c) - full.at(x + 37, y + 29, c)) > 1e-4f;
        EXPECT_EQ(mismatches, 0) << name;
    }
}

// The comic kernels give the same bits in the wide row loops as in the plain one.
TEST(ComicKernels, SameBitsInEveryRowLoop) {
    if (cik::widestRowLoop() == cik::RowLoop::Plain) GTEST_SKIP() << "no wide row loop on this machine";
    for (const char* name : {"comic_addWeighted", "comic001_maskInRange", "comic018_maskInRange",
                             "comic_mergeMultichannelLines_withMultichannelBlobs", "comic005_quantizeImageLevels",
                             "comic002_assignPixelID", "comic004_convertNormalMapToValue"})
        ASSERT_TRUE(cik::findKernelDefinition(name)) << name;
    const wembletest::RowLoopComparison r = wembletest::compareColorRowLoops();
    for (const std::string& d : r.differences) ADD_FAILURE() << d;
}
