// The scheduler: a source read by several passes is computed once, buffers
// live exactly as long as a pass reads them, and pooled storage never aliases
// pixels someone still holds.
#include "../src/Engine.h"
#include "../src/FastPath.h"
#include "FastPathsScope.h"
#include "Support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>

using namespace citest;

namespace {

std::atomic<long> gCountedPixels{0};

void registerSchedulerKernels() {
    static bool once = [] {
        // A point-wise step that counts every pixel it computes.
        cik::registerColorKernel("schedCounted", [](const cik::KernelArgs&) {
            return [](const cik::ColorPixel& p) {
                gCountedPixels.fetch_add(1, std::memory_order_relaxed);
                return p.sample(0) * 1.5f - cik::vec4(0.1f, 0.2f, 0.0f, 0.0f);
            };
        });
        cik::registerColorKernel("schedAdd", [](const cik::KernelArgs&) {
            return [](const cik::ColorPixel& p) { return p.sample(0) + p.sample(1); };
        });
        return true;
    }();
    (void)once;
}

CIImageRef noiseImage(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<Px> px(size_t(w) * size_t(h));
    for (auto& p : px) p = {u(rng), u(rng), u(rng), 1};
    return image(w, h, px);
}

CIImageRef add(const CIImageRef& a, const CIImageRef& b) {
    registerSchedulerKernels();
    static auto k = CIColorKernel::kernelWithString("kernel vec4 schedAdd(__sample a, __sample b)");
    return k->applyWithExtent(CGRectIntersection(a->extent(), b->extent()), {a, b});
}

CIImageRef blur(const CIImageRef& in, double sigma, bool clamped) {
    const CGRect e = in->extent();
    const CIImageRef src = clamped ? in->imageByClampingToExtent() : in;
    return src->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, sigma}})->imageByCroppingToRect(e);
}

}  // namespace

// Each recipe reads the counted step K from several places. K must run once
// per pixel of the frame, and the result must match the same recipe over K's
// pixels rendered beforehand.
TEST(CIScheduler, SharedSourceComputedOncePerPixel) {
    registerSchedulerKernels();
    constexpr int W = 160, H = 96;
    const CGRect frame = CGRectMake(0, 0, W, H);
    const CIImageRef src = noiseImage(W, H, 7);
    auto counted = CIColorKernel::kernelWithString("kernel vec4 schedCounted(__sample s)");
    ASSERT_TRUE(counted);
    const CIImageRef K = counted->applyWithExtent(frame, {src});
    const CIImageRef precomputed = image(W, H, floats(K, frame));

    struct Case {
        const char* name;
        std::function<CIImageRef(const CIImageRef&)> recipe;
    } cases[] = {
        {"two blurs and a point-wise reader",
         [](const CIImageRef& k) { return add(add(blur(k, 2, true), blur(k, 6, true)), k); }},
        {"two unclamped blurs of a longer chain",
         [](const CIImageRef& k) {
             const CIImageRef chain = k->imageByApplyingFilter("CIColorInvert");
             return add(blur(chain, 1.5, false), blur(chain, 4, false));
         }},
        {"two point-wise readers in one pass",
         [](const CIImageRef& k) { return add(k->imageByApplyingFilter("CIColorInvert"), k); }},
        // K feeds a blur whose output, mixed with K again, feeds a second
        // blur; a half turn reads K again in the output pass, so K's buffer
        // must outlive both blurs.
        {"blur of a blur, half turn at the end",
         [](const CIImageRef& k) {
             const CIImageRef inner = add(blur(k, 3, true), k);
             const CGAffineTransform half = CGAffineTransformMake(-1, 0, 0, -1, W, H);
             return add(blur(inner, 2, true), k->imageByApplyingTransform(half));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Px> expected = floats(c.recipe(precomputed), frame);
        gCountedPixels = 0;
        const std::vector<Px> got = floats(c.recipe(K), frame);
        EXPECT_LE(gCountedPixels.load(), long(W) * H);
        ASSERT_EQ(got.size(), expected.size());
        size_t mismatches = 0;
        for (size_t i = 0; i < got.size(); ++i)
            for (int ch = 0; ch < 4; ++ch) mismatches += got[i][size_t(ch)] != expected[i][size_t(ch)];
        EXPECT_EQ(mismatches, 0u);
    }
}

// Two pulls of disjoint halves are cheaper recomputed than buffered; either
// way every pixel is right and none is computed twice.
TEST(CIScheduler, DisjointPullsOfOneSource) {
    registerSchedulerKernels();
    constexpr int W = 256, H = 64;
    const CIImageRef src = noiseImage(W, H, 11);
    auto counted = CIColorKernel::kernelWithString("kernel vec4 schedCounted(__sample s)");
    const CIImageRef K = counted->applyWithExtent(src->extent(), {src});
    const CGRect left = CGRectMake(0, 0, W / 2, H), right = CGRectMake(W / 2, 0, W / 2, H);
    auto recipe = [&](const CIImageRef& k) {
        return blur(k->imageByCroppingToRect(left), 2, true)
            ->imageByCompositingOverImage(blur(k->imageByCroppingToRect(right), 5, true));
    };
    const std::vector<Px> kPixels = floats(K, src->extent());
    const std::vector<Px> expected = floats(recipe(image(W, H, kPixels)), src->extent());
    gCountedPixels = 0;
    EXPECT_EQ(floats(recipe(K), src->extent()), expected);
    EXPECT_LE(gCountedPixels.load(), long(W) * H);
}

TEST(CIBufferPool, StorageStillHeldIsNeverHandedOut) {
    const ci::IRect r{0, 0, 300, 200};
    std::shared_ptr<float[]> held;
    float* heldData = nullptr;
    {
        ci::Buffer a = ci::Buffer::allocate(r);
        held = a.storage;
        heldData = a.data;
    }
    ci::Buffer b = ci::Buffer::allocate(r);
    EXPECT_NE(b.data, heldData);
    // Once nobody holds it, the same block comes back for the same size.
    held.reset();
    ci::Buffer c = ci::Buffer::allocate(r);
    EXPECT_EQ(c.data, heldData);
}

// Images that keep rendered pixels (an accumulator's snapshot, a float
// buffer image) keep them through later renders of the same size, whose
// buffers come from the pool.
TEST(CIBufferPool, KeptRenderResultsSurviveLaterRenders) {
    constexpr int W = 120, H = 80;
    const CGRect frame = CGRectMake(0, 0, W, H);
    const CIImageRef first = blur(noiseImage(W, H, 3), 2, true);

    auto acc = CIImageAccumulator::imageAccumulatorWithExtent(frame, kCIFormatRGBAh);
    ASSERT_TRUE(acc);
    acc->setImage(first);
    const CIImageRef snapshot = acc->image();
    const std::vector<Px> snapshotPixels = floats(snapshot, frame);

    const ci::IRect all{0, 0, W, H};
    const CIImageRef kept = CIImage::imageWithNode(ci::makeFloatBuffer(ci::renderToBuffer(first->node(), all)));
    const std::vector<Px> keptPixels = floats(kept, frame);
    EXPECT_EQ(keptPixels, floats(first, frame));

    for (unsigned seed = 20; seed < 24; ++seed) {
        const CIImageRef other = blur(noiseImage(W, H, seed), 3, true);
        acc->setImage(other);
        (void)ci::renderToBuffer(other->node(), all);
        (void)floats(add(other, other), frame);
    }
    EXPECT_EQ(floats(snapshot, frame), snapshotPixels);
    EXPECT_EQ(floats(kept, frame), keptPixels);
    EXPECT_NE(floats(acc->image(), frame), snapshotPixels);
}

// Float pixels an accumulator keeps are read by point-wise passes where they lie: the same
// values as through a copy (the general path), kept exactly as rendered (above 1 and below 0
// included), also off the accumulator's origin and where a pass reaches past its pixels.
TEST(CIBufferPool, KeptFloatPixelsAreReadWhereTheyLie) {
    constexpr int W = 150, H = 70;
    const CGRect frame = CGRectMake(3, 5, W, H);
    auto acc = CIImageAccumulator::imageAccumulatorWithExtent(frame, kCIFormatRGBAf);
    ASSERT_TRUE(acc);
    const CIImageRef source =
        noiseImage(W, H, 11)
            ->imageByApplyingTransform(CGAffineTransformMakeTranslation(3, 5))
            ->imageByApplyingFilter("CIColorMatrix", {{"inputRVector", CIVector({3.0, 0.0, 0.0, 0.0})},
                                                      {"inputBiasVector", CIVector({-1.0, 0.0, 0.0, 0.0})}});
    acc->setImage(source);
    const CIImageRef kept = acc->image();
    EXPECT_EQ(floats(kept, frame), floats(source, frame));  // as rendered, not clamped
    const CIImageRef other = noiseImage(W + 40, H + 40, 12);
    const CIImageRef sum = add(kept, other);
    const CIImageRef partly =
        add(kept->imageByClampingToExtent()->imageByCroppingToRect(CGRectMake(0, 0, W, H)), other);
    const CGRect parts[] = {frame, CGRectMake(20, 9, 61, 33), CGRectMake(0, 0, W, H)};
    for (const CGRect& r : parts) {
        SCOPED_TRACE(testing::Message() << r.origin.x << "," << r.origin.y);
        const CIImageRef& img = CGRectContainsRect(frame, r) ? sum : partly;
        const std::vector<Px> fast = floats(img, r);
        citest::FastPathsAs paths(false);
        const std::vector<Px> general = floats(img, r);
        paths.restore();
        EXPECT_EQ(fast, general);
    }
    const Px a = pixel(source, 10, 10), b = pixel(other, 10, 10), s = pixel(sum, 10, 10);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(s[size_t(c)], a[size_t(c)] + b[size_t(c)]);
}

// A source-in reads no more of its backdrop than the alpha: over kept float pixels it reads the
// alpha plane kept beside them, to the general composite's bits for every alpha (NaN, negative,
// above 1), through a crop, a shift and a clamp, where tiles reach past the kept pixels, and
// with the mask as its own source too; an accumulator set again reads its new alphas.
TEST(CIBufferPool, SourceInReadsTheAlphaPlaneOfKeptPixels) {
    constexpr int W = 150, H = 70;
    const CGRect frame = CGRectMake(3, 5, W, H);
    auto acc = CIImageAccumulator::imageAccumulatorWithExtent(frame, kCIFormatRGBAf);
    ASSERT_TRUE(acc);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto maskPixels = [&](unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(0, 1);
        std::vector<Px> px(size_t(W) * H);
        for (auto& p : px) {
            const float a = u(rng);
            p = {a, a, a, a};
        }
        px[1] = {0, 0, 0, nan}, px[2] = {0, 0, 0, -0.5f}, px[3] = {1, 1, 1, 1.5f}, px[4] = {1, 1, 1, 0};
        return image(W, H, px)->imageByApplyingTransform(CGAffineTransformMakeTranslation(3, 5));
    };
    std::vector<Px> picturePx(size_t(W + 40) * (H + 40), Px{0.25f, 0.5f, 0.75f, 1});
    {
        std::mt19937 rng(13);
        std::uniform_real_distribution<float> u(0, 1);
        for (auto& p : picturePx) p = {u(rng), u(rng), u(rng), u(rng)};
        picturePx[size_t(W + 40) * 100 + 10] = {nan, 2, -1, 1};
    }
    const CIImageRef picture = image(W + 40, H + 40, picturePx);
    auto sourceIn = [](const CIImageRef& a, const CIImageRef& b) {
        return a->imageByApplyingFilter("CISourceInCompositing", {{kCIInputBackgroundImageKey, b}});
    };
    auto sameBits = [](const std::vector<Px>& a, const std::vector<Px>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Px)) == 0;
    };
    const CGRect all = CGRectMake(0, 0, W + 40, H + 40);
    for (unsigned seed : {21u, 22u}) {
        acc->setImage(maskPixels(seed));
        const CIImageRef mask = acc->image();
        // The plane is there to be read, through a whole-pixel shift too.
        {
            ci::EvalContext ctx;
            size_t stride = 0;
            const CIImageRef shifted = mask->imageByApplyingTransform(CGAffineTransformMakeTranslation(7, -2));
            const float* plane = ci::alphaPlaneInPlace(ctx, shifted->node(), ci::IRect{17, 5, 20, 9}, stride);
            ASSERT_NE(plane, nullptr);
            EXPECT_EQ(stride, size_t(W));
            EXPECT_EQ(plane[stride + 1], pixel(mask, 11, 8)[3]);
        }
        const std::pair<CIImageRef, CGRect> cases[] = {
            {sourceIn(picture, mask), frame},
            {sourceIn(picture, mask->imageByCroppingToRect(CGRectMake(20, 9, 61, 33))), all},
            {sourceIn(picture, mask->imageByApplyingTransform(CGAffineTransformMakeTranslation(7, -2))), all},
            {sourceIn(picture, mask->imageByClampingToExtent()), all},
            {sourceIn(mask, mask), frame},
        };
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " case " << i);
            const auto& [img, r] = cases[i];
            const std::vector<Px> fast = floats(img, r);
            citest::FastPathsAs paths(false);
            const std::vector<Px> general = floats(img, r);
            paths.restore();
            EXPECT_TRUE(sameBits(fast, general));
        }
    }
}
