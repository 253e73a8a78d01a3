// The engine's contracts: output conversion, unclamped premultiplied values
// between nodes, borrowed bytes, extents, orientation, kernels, ROI.
#include "Support.h"

#include "../src/Engine.h"

#include <CoreImage/CIKernelDefinition.h>
#include <Foundation/ProcessorQuota.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace citest;

namespace {

std::atomic<int> gCountedRows{0};

void registerTestKernels() {
    static bool once = [] {
        cik::registerColorKernel("testCounted", [](const cik::KernelArgs&) {
            ++gCountedRows;
            return [](const cik::ColorPixel& p) { return p.sample(0); };
        });
        cik::registerColorKernel("testAdd", [](const cik::KernelArgs&) {
            return [](const cik::ColorPixel& p) { return p.sample(0) + p.sample(1); };
        });
        cik::registerColorKernel("testScale", [](const cik::KernelArgs& a) {
            const float k = a.f(1);
            return [k](const cik::ColorPixel& p) { return p.sample(0) * k; };
        });
        cik::registerColorKernel("testCoord", [](const cik::KernelArgs&) {
            return [](const cik::ColorPixel& p) { return cik::vec4(p.destCoord().x, p.destCoord().y, 0, 1); };
        });
        // Reads the pixel one to the left: needs an ROI one pixel wider.
        cik::registerGeneralKernel("testShiftRight", [](const cik::KernelArgs&) {
            return [](const cik::GeneralPixel& p) { return p.sample(0, p.destCoord() - cik::vec2(1, 0)); };
        });
        // Fails when its second argument is positive, as a kernel meeting bad input would.
        cik::registerColorKernel("testThrowsBelow", [](const cik::KernelArgs& a) {
            if (a.f(1) > 0) throw std::runtime_error("kernel failed");
            return [](const cik::ColorPixel& p) { return p.sample(0); };
        });
        cik::registerWarpKernel("testMirror", [](const cik::KernelArgs& a) {
            const float w = a.f(0);
            return [w](cik::vec2 d) { return cik::vec2(w - d.x, d.y); };
        });
        return true;
    }();
    (void)once;
}

TEST(CIContextOutput, ClampsRoundsAndZeroesNaN) {
    struct Case {
        float in;
        uint8_t out;
    } cases[] = {{0.5f, 128},
                 {0.0f, 0},
                 {1.0f, 255},
                 {-0.3f, 0},
                 {7.0f, 255},
                 {0.2f / 255.0f, 0},
                 {0.6f / 255.0f, 1},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 255},
                 {-std::numeric_limits<float>::infinity(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto img = image(1, 1, {{c.in, c.in, c.in, 1}});
        auto b = bytes(img, CGRectMake(0, 0, 1, 1));
        EXPECT_EQ(b[0], c.out);
        EXPECT_EQ(b[3], 255);
    }
}

TEST(CIContextOutput, FormatsAndRowOrder) {
    // Two rows: top red, bottom half-transparent green (premultiplied).
    auto img = image(1, 2, {{1, 0, 0, 1}, {0, 0.5f, 0, 0.5f}});
    const CGRect r = CGRectMake(0, 0, 1, 2);
    EXPECT_EQ(bytes(img, r, kCIFormatRGBA8), (std::vector<uint8_t>{255, 0, 0, 255, 0, 128, 0, 128}));
    EXPECT_EQ(bytes(img, r, kCIFormatBGRA8), (std::vector<uint8_t>{0, 0, 255, 255, 0, 128, 0, 128}));
    EXPECT_EQ(bytes(img, r, kCIFormatARGB8), (std::vector<uint8_t>{255, 255, 0, 0, 128, 0, 128, 0}));
    EXPECT_EQ(bytes(img, r, kCIFormatR8), (std::vector<uint8_t>{255, 0}));
    // Bounds wider than the extent: transparent black outside it.
    EXPECT_EQ(bytes(img, CGRectMake(-1, 1, 2, 1), kCIFormatR8), (std::vector<uint8_t>{0, 255}));
    // Half floats round-trip through an RGBAh image.
    auto h = bytes(img, r, kCIFormatRGBAh);
    auto back = CIImage::imageWithBitmapData(NSData(h.begin(), h.end()), 8, CGSizeMake(1, 2), kCIFormatRGBAh);
    EXPECT_EQ(pixel(back, 0, 0), (Px{0, 0.5f, 0, 0.5f}));
}

TEST(CIEngine, AKernelThatThrowsOnAWorkerFailsTheRenderNotTheProgram) {
    registerTestKernels();
    auto k = CIColorKernel::kernelWithString("kernel vec4 testThrowsBelow(__sample s, float fail)");
    ASSERT_TRUE(k);
    auto img = CIImage::imageWithColor(CIColor(0.5, 0.5, 0.5, 1))->imageByCroppingToRect(CGRectMake(0, 0, 512, 512));
    std::vector<uint8_t> px(512 * 512 * 4);
    auto ctx = CIContext::context();
    EXPECT_THROW(
        ctx->render(k->applyWithExtent(img->extent(), {img, 1.0}), px.data(), 512 * 4, img->extent(), kCIFormatRGBA8),
        std::runtime_error);
    // The pool is whole afterwards: the next render runs on it.
    ctx->render(k->applyWithExtent(img->extent(), {img, 0.0}), px.data(), 512 * 4, img->extent(), kCIFormatRGBA8);
    EXPECT_EQ(px[4 * (511 * 512 + 511)], 128);
}

TEST(CIEngine, ValuesStayPremultipliedAndUnclampedBetweenNodes) {
    registerTestKernels();
    auto scale = CIColorKernel::kernelWithString("kernel vec4 testScale(__sample s, float k) { return s * k; }");
    ASSERT_NE(scale, nullptr);
    auto img = image(1, 1, {{0.4f, 0.2f, 0.1f, 0.5f}});
    auto up = scale->applyWithExtent(img->extent(), {img, 4.0});
    auto down = scale->applyWithExtent(up->extent(), {up, 0.25});
    const Px p = pixel(down, 0, 0);
    EXPECT_FLOAT_EQ(p[0], 0.4f);  // 1.6 in between, not clipped to 1
    EXPECT_FLOAT_EQ(p[3], 0.5f);
    // Colour filters unpremultiply: inverting (0.4,0.2,0.1)/0.5 gives (0.2,0.6,0.8)·0.5.
    const Px inv = pixel(img->imageByApplyingFilter("CIColorInvert"), 0, 0);
    EXPECT_NEAR(inv[0], 0.1f, 1e-6);
    EXPECT_NEAR(inv[1], 0.3f, 1e-6);
    EXPECT_NEAR(inv[2], 0.4f, 1e-6);
}

TEST(CIEngine, BorrowedBytesAreReadAtRenderTime) {
    std::vector<uint8_t> px = {10, 20, 30, 255};
    auto borrowed = CIImage::imageWithBitmapDataNoCopy(px.data(), 4, CGSizeMake(1, 1), kCIFormatRGBA8);
    auto copied = CIImage::imageWithBitmapData(NSData(px.begin(), px.end()), 4, CGSizeMake(1, 1), kCIFormatRGBA8);
    // A chain over the borrowed bytes, built before they change.
    auto chain = borrowed->imageByApplyingFilter("CIColorInvert");
    px = {200, 100, 50, 255};
    EXPECT_EQ(bytes(borrowed, CGRectMake(0, 0, 1, 1))[0], 200);
    EXPECT_EQ(bytes(chain, CGRectMake(0, 0, 1, 1))[0], 55);
    EXPECT_EQ(bytes(copied, CGRectMake(0, 0, 1, 1))[0], 10);
}

TEST(CIEngine, ExtentAlgebra) {
    auto img = image(4, 2, std::vector<Px>(8, Px{1, 1, 1, 1}));
    const CGRect inf = CGRectInfinite;
    struct Case {
        const char* name;
        CIImageRef image;
        CGRect extent;
    } cases[] = {
        {"crop", img->imageByCroppingToRect(CGRectMake(1, -5, 2, 10)), CGRectMake(1, 0, 2, 2)},
        {"crop outside", img->imageByCroppingToRect(CGRectMake(10, 10, 2, 2)), CGRectNull},
        {"clamp", img->imageByClampingToExtent(), inf},
        {"clamp then crop", img->imageByClampingToExtent()->imageByCroppingToRect(CGRectMake(-3, -3, 2, 2)),
         CGRectMake(-3, -3, 2, 2)},
        {"scale", img->imageByApplyingTransform(CGAffineTransformMakeScale(0.5, 3)), CGRectMake(0, 0, 2, 6)},
        {"translate", img->imageByApplyingTransform(CGAffineTransformMakeTranslation(-4, 1)), CGRectMake(-4, 1, 4, 2)},
        {"zero matrix", img->imageByApplyingTransform({0, 0, 0, 0, 0, 0}), CGRectNull},
        {"orientation 6", img->imageByApplyingOrientation(6), CGRectMake(0, 0, 2, 4)},
        {"orientation 3", img->imageByApplyingOrientation(3), CGRectMake(0, 0, 4, 2)},
        {"tile", img->imageByApplyingFilter("CIAffineTile"), inf},
        {"constant", CIImage::imageWithColor(CIColor::redColor()), inf},
        {"blur grows 3 sigma", img->imageByApplyingFilter("CIGaussianBlur", {{"inputRadius", 2}}),
         CGRectMake(-6, -6, 16, 14)},
        {"source over unites",
         img->imageByCompositingOverImage(img->imageByApplyingTransform(CGAffineTransformMakeTranslation(10, 0))),
         CGRectMake(0, 0, 14, 2)},
        {"area average", img->imageByApplyingFilter("CIAreaAverage"), CGRectMake(0, 0, 1, 1)},
        {"lanczos", img->imageByApplyingFilter("CILanczosScaleTransform", {{"inputScale", 0.5}}),
         CGRectMake(0, 0, 2, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.image, nullptr);
        const CGRect e = c.image->extent();
        if (CGRectIsNull(c.extent))
            EXPECT_TRUE(c.image->isEmpty());
        else if (CGRectIsInfinite(c.extent))
            EXPECT_TRUE(c.image->isInfinite());
        else
            EXPECT_TRUE(CGRectEqualToRect(e, c.extent))
                << e.origin.x << "," << e.origin.y << " " << e.size.width << "x" << e.size.height;
    }
}

TEST(CIEngine, OrientationsMoveThePixels) {
    // 2×1: A left, B right. Upright display for each EXIF orientation, top row first.
    const Px A{1, 0, 0, 1}, B{0, 1, 0, 1};
    auto img = image(2, 1, {A, B});
    struct Case {
        int orientation;
        int w, h;
        std::vector<Px> topDown;
    } cases[] = {{1, 2, 1, {A, B}}, {2, 2, 1, {B, A}}, {3, 2, 1, {B, A}}, {4, 2, 1, {A, B}},
                 {5, 1, 2, {A, B}}, {6, 1, 2, {A, B}}, {7, 1, 2, {B, A}}, {8, 1, 2, {B, A}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        auto o = img->imageByApplyingOrientation(c.orientation);
        EXPECT_EQ(floats(o, CGRectMake(0, 0, c.w, c.h)), c.topDown);
    }
}

TEST(CIEngine, SamplingAndClampingAtEdges) {
    auto img = image(2, 1, {{0, 0, 0, 1}, {1, 1, 1, 1}});
    // Linear sampling halfway between the two pixels; nearest keeps them.
    auto shifted = img->imageByApplyingTransform(CGAffineTransformMakeTranslation(0.5, 0));
    EXPECT_NEAR(pixel(shifted, 1, 0)[0], 0.5f, 1e-6);
    EXPECT_NEAR(pixel(shifted, 0, 0)[3], 0.5f, 1e-6);  // blends with transparent outside
    auto nearest = img->imageBySamplingNearest()->imageByApplyingTransform(CGAffineTransformMakeScale(2, 1));
    EXPECT_EQ(floats(nearest, CGRectMake(0, 0, 4, 1))[1], (Px{0, 0, 0, 1}));
    EXPECT_EQ(floats(nearest, CGRectMake(0, 0, 4, 1))[2], (Px{1, 1, 1, 1}));
    // Clamp repeats the edge pixels far away, both sides and corners.
    auto clamped = img->imageByClampingToExtent();
    EXPECT_EQ(pixel(clamped, -50, 30), (Px{0, 0, 0, 1}));
    EXPECT_EQ(pixel(clamped, 90, -7), (Px{1, 1, 1, 1}));
    // Tiles repeat the extent.
    auto tiled = img->imageByApplyingFilter("CIAffineTile");
    EXPECT_EQ(pixel(tiled, 5, 3), (Px{1, 1, 1, 1}));
    EXPECT_EQ(pixel(tiled, -2, -1), (Px{0, 0, 0, 1}));
}

TEST(CIKernels, BuiltOncePerProcessAndUnknownNamesGiveNil) {
    registerTestKernels();
    const size_t before = CIKernel::builtKernelCount();
    auto a = CIKernel::kernelWithString("kernel vec4 testCoord() { return vec4(destCoord(), 0, 1); }");
    auto b = CIColorKernel::kernelWithString("/* again */ kernel vec4 testCoord( ) {}");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_LE(CIKernel::builtKernelCount(), before + 1);
    EXPECT_NE(dynamic_cast<CIColorKernel*>(a.get()), nullptr);
    EXPECT_EQ(CIKernel::kernelWithString("kernel vec4 noSuchKernel(__sample s) { return s; }"), nullptr);
    EXPECT_EQ(CIKernel::kernelWithString("no kernel here"), nullptr);
    EXPECT_EQ(CIWarpKernel::kernelWithString("kernel vec4 testCoord()"), nullptr);  // wrong kind
    NSErrorPtr error;
    EXPECT_EQ(CIKernel::kernelWithFunctionName("testMirror", {}, &error), nullptr);
    EXPECT_NE(error, nullptr);
    EXPECT_NE(CIKernel::kernelWithFunctionName("testMirror", NSData{1}, nullptr), nullptr);
}

TEST(CIKernels, ColorGeneralAndWarpKernelsApply) {
    registerTestKernels();
    auto coord = CIColorKernel::kernelWithString("kernel vec4 testCoord()");
    auto c = coord->applyWithExtent(CGRectMake(2, 3, 2, 2), {});
    EXPECT_EQ(pixel(c, 3, 3), (Px{3.5f, 3.5f, 0, 1}));
    EXPECT_EQ(pixel(c, 0, 0), (Px{0, 0, 0, 0}));  // outside the given extent

    auto img = image(3, 1, {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}});
    auto shift = CIKernel::kernelWithString("kernel vec4 testShiftRight(sampler s)");
    ASSERT_NE(shift, nullptr);
    auto roi = [](int, CGRect r) { return CGRectInset(CGRectOffset(r, -1, 0), 0, 0); };
    auto shifted = shift->applyWithExtent(CGRectMake(0, 0, 4, 1), roi, {img});
    EXPECT_EQ(floats(shifted, CGRectMake(0, 0, 4, 1)),
              (std::vector<Px>{{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}));

    auto mirror = CIWarpKernel::kernelWithString("kernel vec2 testMirror(float w)");
    ASSERT_NE(mirror, nullptr);
    auto m = mirror->applyWithExtent(img->extent(), nullptr, img, {3.0});
    EXPECT_EQ(floats(m, CGRectMake(0, 0, 3, 1)), (std::vector<Px>{{0, 0, 1, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}}));

    // An endless region of interest over an endless input is refused
    // (transparent), not allocated.
    auto endless = shift->applyWithExtent(CGRectMake(0, 0, 2, 1), [](int, CGRect) { return CGRectInfinite; },
                                          {img->imageByClampingToExtent()});
    EXPECT_EQ(pixel(endless, 0, 0), (Px{0, 0, 0, 0}));
    // A missing image argument or an empty extent give nil, never a crash.
    EXPECT_EQ(shift->applyWithExtent(CGRectMake(0, 0, 1, 1), nullptr, {CIImageRef()}), nullptr);
    EXPECT_EQ(coord->applyWithExtent(CGRectNull, {}), nullptr);
}

// A kernel defined once and called through its definition, with the argument kinds its body reads.
using cik::Color;
using cik::Sample;
CIK_COLOR_KERNEL(testTypedTint, (Sample s, float k, Color c),
                 { return cik::vec4(s.x * k + c.x, s.y * k + c.y, s.z * k + c.z, s.w); })

template <class... A>
constexpr bool callsTint = std::is_invocable_v<decltype(testTypedTint), A...>;

TEST(CIKernels, ADefinitionAppliesWithTypedArguments) {
    static_assert(callsTint<CIImageRef, double, CIColor>);
    static_assert(!callsTint<double, CIImageRef, CIColor>, "an image and a number swapped");
    static_assert(!callsTint<CIImageRef, CIColor, double>, "a colour and a number swapped");
    static_assert(!callsTint<CIImageRef, double>, "an argument missing");
    static_assert(!callsTint<CIImageRef, double, CIColor, double>, "an argument too many");

    auto img = image(2, 1, {{0.5f, 0.25f, 0, 1}, {1, 0, 0.5f, 1}});
    const CIImageRef typed = testTypedTint(img, 0.5, CIColor(0.25, 0, 0, 1));
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->extent(), img->extent());
    // The same pixels as the kernel applied through its text.
    auto byText = CIColorKernel::kernelWithString(testTypedTint.text)
                      ->applyWithExtent(img->extent(), {img, 0.5, CIColor(0.25, 0, 0, 1)});
    EXPECT_EQ(floats(typed, img->extent()), floats(byText, img->extent()));
    EXPECT_EQ(floats(typed, img->extent()), (std::vector<Px>{{0.5f, 0.125f, 0, 1}, {0.75f, 0, 0.25f, 1}}));
    // A missing image gives nil, as the text's kernel does.
    EXPECT_EQ(testTypedTint(nullptr, 0.5, CIColor(0, 0, 0, 0)), nullptr);
}

TEST(CIEngine, SharedStepsAreEvaluatedOncePerTile) {
    // x, then twelve times x := x + x: a graph of 13 nodes whose tree has
    // 4096 leaves. The shared step must run once, not once per path.
    registerTestKernels();
    auto counted = CIColorKernel::kernelWithString("kernel vec4 testCounted(__sample s)");
    auto add = CIColorKernel::kernelWithString("kernel vec4 testAdd(__sample a, __sample b)");
    auto img = image(1, 1, {{1, 0, 0, 1}});
    CIImageRef x = counted->applyWithExtent(img->extent(), {img});
    for (int i = 0; i < 12; ++i) x = add->applyWithExtent(img->extent(), {x, x});
    gCountedRows = 0;
    EXPECT_FLOAT_EQ(pixel(x, 0, 0)[0], 4096);
    EXPECT_EQ(gCountedRows.load(), 1);
}

TEST(CIEngine, ThreadCountDoesNotChangeResults) {
    std::vector<Px> px;
    for (int i = 0; i < 300 * 70; ++i) px.push_back({float(i % 17) / 16, float(i % 5) / 4, 0.5f, 1});
    auto img =
        image(300, 70, px)->imageByClampingToExtent()->imageByApplyingFilter("CIGaussianBlur", {{"inputRadius", 6}});
    const CGRect r = CGRectMake(0, 0, 300, 70);
    const int saved = CIContext::threadCount();
    CIContext::setThreadCount(1);
    auto one = bytes(img, r);
    CIContext::setThreadCount(4);
    auto four = bytes(img, r);
    CIContext::setThreadCount(saved);
    EXPECT_EQ(one, four);
    // A sub-rect renders the pixels of the whole (within the recursive
    // blur's rounding: its start-up differs with the region processed).
    auto part = bytes(img, CGRectMake(100, 20, 50, 30));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50 * 4; ++x)
            ASSERT_NEAR(part[size_t(y * 200 + x)], one[size_t((70 - 50 + y) * 1200 + 400 + x)], 1) << x << "," << y;
}

TEST(CIEngine, BadInputGivesNilOrEmpty) {
    EXPECT_EQ(CIImage::imageWithBitmapData(NSData(10), 4, CGSizeMake(2, 2), kCIFormatRGBA8), nullptr);  // short
    EXPECT_EQ(CIImage::imageWithBitmapData(NSData(16), 4, CGSizeMake(0, 2), kCIFormatRGBA8), nullptr);
    EXPECT_EQ(CIImage::imageWithBitmapDataNoCopy(nullptr, 4, CGSizeMake(1, 1), kCIFormatRGBA8), nullptr);
    EXPECT_EQ(CIImage::imageWithCGImage(nullptr), nullptr);
    EXPECT_EQ(CIImage::imageWithCVPixelBuffer(nullptr), nullptr);
    uint8_t out[4] = {1, 2, 3, 4};
    auto ctx = CIContext::context();
    ctx->render(nullptr, out, 4, CGRectMake(0, 0, 1, 1), kCIFormatRGBA8);
    ctx->render(CIImage::emptyImage(), out, 4, CGRectInfinite, kCIFormatRGBA8);
    ctx->render(CIImage::emptyImage(), out, 2, CGRectMake(0, 0, 1, 1), kCIFormatRGBA8);  // row too short
    EXPECT_EQ(out[0], 1);
    ctx->render(CIImage::emptyImage(), out, 4, CGRectMake(0, 0, 1, 1), kCIFormatRGBA8);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(ctx->createCGImage(CIImage::imageWithColor(CIColor::redColor()), CGRectInfinite), nullptr);
}

}  // namespace

// Scratch a thread keeps for its next tiles goes when the caches are cleared,
// even while that thread sits idle (after a burst of full-size stills each
// render thread would otherwise hold its share for good); the thread renders on.
TEST(CIEngine, ClearingTheCachesFreesScratchKeptByIdleThreads) {
    ci::releaseCachedBuffers();
    std::mutex m;
    std::condition_variable cv;
    bool kept = false, done = false;
    float second = 0;
    std::thread worker([&] {
        {
            ci::Scratch a(size_t(1) << 20);  // 4 MB, kept after use
            a.data()[0] = 1;
        }
        std::unique_lock<std::mutex> lock(m);
        kept = true;
        cv.notify_all();
        cv.wait(lock, [&] { return done; });
        ci::Scratch b(size_t(1) << 10);
        b.data()[1023] = 2;
        second = b.data()[1023];
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return kept; });
    }
    EXPECT_GE(ci::keptScratchBytes(), size_t(4) << 20);
    ci::releaseCachedBuffers();
    EXPECT_EQ(ci::keptScratchBytes(), 0u);
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    worker.join();
    EXPECT_EQ(second, 2);
}

// Buffers kept for reuse that no render has taken again for a few seconds go without anyone
// clearing the caches (a process that stops rendering keeps nothing of its last renders), and
// nothing given back since the moment looked at is freed.
TEST(CIEngine, KeptBuffersNoRenderTookAgainAreFreedOnceIdle) {
    ci::releaseCachedBuffers();
    const auto before = std::chrono::steady_clock::now();
    { ci::Buffer::allocate({0, 0, 512, 512}); }  // a frame buffer, 4 MB, kept once dropped
    {
        ci::Scratch s(size_t(1) << 20);  // this thread's scratch, 4 MB, kept after use
        s.data()[0] = 1;
    }
    EXPECT_EQ(ci::releaseIdleBuffers(before), 0u);
    ci::releaseIdleBuffers(std::chrono::steady_clock::now() + std::chrono::minutes(1));
    EXPECT_EQ(ci::keptBlockBytes(), 0u);
    EXPECT_EQ(ci::keptScratchBytes(), 0u);
    // The next buffer of that size is made afresh, and usable.
    const size_t fresh = ci::freshBuffers().count;
    ci::Buffer again = ci::Buffer::allocate({0, 0, 512, 512});
    again.data[512 * 512 * 4 - 1] = 2;
    EXPECT_EQ(ci::freshBuffers().count, fresh + 1);
}

// A kept buffer goes again to a request of about its size only: a still's large buffer taken by the
// preview's smaller renders would go round with them for good and never be idle.
TEST(CIEngine, KeptBuffersGoAgainOnlyToRequestsOfAboutTheirSize) {
    ci::releaseCachedBuffers();
    { ci::Buffer::allocate({0, 0, 1024, 1024}); }  // 16 MB, kept
    size_t fresh = ci::freshBuffers().count;
    { ci::Buffer::allocate({0, 0, 512, 512}); }  // a quarter of it: made afresh
    EXPECT_EQ(ci::freshBuffers().count, fresh + 1);
    fresh = ci::freshBuffers().count;
    { ci::Buffer::allocate({0, 0, 1024, 1000}); }  // nearly its size: the kept one
    EXPECT_EQ(ci::freshBuffers().count, fresh);
    ci::releaseCachedBuffers();
}

// The render pool a program starts with has as many threads as the processors it may use: run
// pinned to two processors, this test program's pool has two, not one per processor of the machine.
// The program runs itself again pinned (the pool is made once per process, at its first use).
// Renders asked for at low priority (a photo being saved) run on workers of their own that the
// scheduler ranks below the preview's: the asking thread only waits, and the passes a worker starts
// inside one stay on those workers. Every pass runs once.
TEST(CIEngine, LowPriorityRendersRunOnLowerPriorityWorkersOnly) {
    const auto thread = [] { return pid_t(::syscall(SYS_gettid)); };
    const pid_t caller = thread();
    const int callerNice = ::getpriority(PRIO_PROCESS, id_t(caller));
    std::mutex m;
    std::vector<std::pair<pid_t, int>> ran;
    std::atomic<int> passes{0};
    auto note = [&] {
        ++passes;
        std::lock_guard<std::mutex> lock(m);
        ran.emplace_back(thread(), ::getpriority(PRIO_PROCESS, id_t(thread())));
    };
    {
        ci::LowPriorityRenders low;
        ci::parallelFor(48, [&](size_t) {
            note();
            ci::parallelFor(3, [&](size_t) { note(); });
        });
    }
    EXPECT_EQ(passes.load(), 48 * 4);
    for (const auto& [id, nice] : ran) {
        EXPECT_NE(id, caller) << "the asking thread leaves its render to the low-priority workers";
        EXPECT_GT(nice, callerNice);
    }
    // Without the scope the caller takes part again, at its own priority.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, id_t(caller)), callerNice);
    ran.clear();
    ci::CallingThreadOnly alone;
    ci::parallelFor(4, [&](size_t) { note(); });
    ASSERT_EQ(ran.size(), 4u);
    EXPECT_EQ(ran[0].first, caller);
}

TEST(CIEngine, ThePoolStartsWithTheProcessorsOfTheAffinityMask) {
    if (const char* report = std::getenv("WEMBLE_POOL_THREADS_REPORT")) {
        std::FILE* f = std::fopen(report, "w");
        ASSERT_TRUE(f);
        std::fprintf(f, "%d", CIContext::threadCount());
        std::fclose(f);
        return;
    }
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
    if (allowed.size() < 3) GTEST_SKIP() << "fewer than three processors: pinning to two changes nothing";

    const std::string report = ::testing::TempDir() + "pool-threads-" + std::to_string(::getpid());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t two;
        CPU_ZERO(&two);
        CPU_SET(allowed[0], &two);
        CPU_SET(allowed[1], &two);
        ::setenv("WEMBLE_POOL_THREADS_REPORT", report.c_str(), 1);
        const std::string filter = "--gtest_filter=CIEngine.ThePoolStartsWithTheProcessorsOfTheAffinityMask";
        char* args[] = {const_cast<char*>("CoreImageTests"), const_cast<char*>(filter.c_str()), nullptr};
        if (::sched_setaffinity(0, sizeof two, &two) == 0) ::execv("/proc/self/exe", args);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the pinned run failed";
    std::ifstream in(report);
    int threads = 0;
    ASSERT_TRUE(in >> threads);
    std::remove(report.c_str());
    EXPECT_EQ(threads, int(processor_quota::processorsFor(2, processor_quota::forProcess())));
}
