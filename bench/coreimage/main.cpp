// Core Image engine benchmark. Prints one `name value unit` line per figure.
//
//   blur_rN_ms / blur_rN_opencv_ms / blur_rN_vs_opencv   Gaussian blur of a
//       938 × 750 float RGBA frame (clamped, blurred, cropped back) against
//       cv::GaussianBlur with the same sigma on CV_32FC4; vs = ours / OpenCV
//   blur_r128_vs_r8          cost growth with the radius (ours)
//   blur_wide_rN_rgba_ms / blur_wide_rN_grey_ms / blur_wide_rN_grey_vs_rgba
//       the same blur of a 1132 × 750 frame, coloured and grey (r = g = b,
//       opaque), at radii 1.5 (direct kernel), 4 and 30 (recursive)
//   chain12_ms / chain12_opencv_ms / chain12_vs_opencv   12 point-wise colour
//       kernels rendered to BGRA8 against the same steps as eager cv::Mat
//       operations; vs = OpenCV / ours (the speed-up)
//   kernel_mpps / copy_mpps / kernel_vs_copy   one colour kernel (float in,
//       float out) against memcpy of the same bytes
//   surfaceblur_rN_ms        the live filter's surface blur (threshold 10) at
//       radius N on the 938 × 750 frame; surfaceblur_r8_wide_ms on a
//       1132 × 750 one, surfaceblur_r8_wide_levels_ms on that one rounded to
//       8-bit levels (as a camera frame is); surfaceblur_r8_reduced_camera_ms the live
//       smoothing: a BGRA camera frame under a fade mask, on the reduced grid, into bytes
//   smooth_fxaa_ms / smooth_fxaa_sharpen_ms   the live drawing's final smoothing on a
//       1144 × 762 drawing (flat paper, soft tone patches, anti-aliased strokes): FXAA
//       into a float buffer, and FXAA held in a buffer then sharpened by its luminance
//       into BGRA8; smooth_grain_fxaa_ms the same FXAA on grained paper (as the
//       textured papers give it: most pixels have a short edge direction)
//   gamma_ms                 CIGammaAdjust (power 0.75) of the 938 × 750 frame into floats
//   drawing_fxaa_min_ms / drawing_fxaa_luminance_min_ms NAME (and _median_ms), with
//       --drawing FILE (a PNG, as bench/lineo --out writes them; repeatable): FXAA
//       of that drawing, and FXAA held in a buffer with its luminance beside it
//       (as the sharpening reads them); nothing else is timed then
//
// Usage: coreimage [--threads N] [--runs N] [--only blur|wideblur|chain|kernel|gamma|smooth|surface]
//                  [--drawing FILE ...]

#include "bench/BenchSupport.h"
#include <CoreImage/CoreImage.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kW = 938, kH = 750;
int gRuns = 9;

double medianMs(const std::function<void()>& fn) { return bench::medianMs(fn, gRuns); }

using bench::print;

/// A drawing as the live renderer hands it to its final smoothing: paper of one
/// colour (with `grain`, each pixel's grey moved by up to ± grain / 2), a few
/// soft tone patches, and anti-aliased ink strokes.
std::vector<float> makeDrawing(int w, int h, float grain = 0) {
    const float paper[3] = {0.97f, 0.95f, 0.90f};
    std::vector<float> d(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < d.size(); i += 4) d[i] = paper[0], d[i + 1] = paper[1], d[i + 2] = paper[2], d[i + 3] = 1;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    if (grain > 0)
        for (size_t i = 0; i < d.size(); i += 4) {
            const float g = (u(rng) - 0.5f) * grain;
            for (size_t c = 0; c < 3; ++c) d[i + c] += g;
        }
    auto shade = [&](int x, int y, float ink) {  // ink in [0, 1] over the pixel
        float* p = &d[(size_t(y) * size_t(w) + size_t(x)) * 4];
        for (int c = 0; c < 3; ++c) p[c] *= 1 - 0.85f * ink;
    };
    for (int k = 0; k < 6; ++k) {  // tone patches: a smooth falloff around a centre
        const float cx = u(rng) * w, cy = u(rng) * h, r = 40 + 80 * u(rng);
        for (int y = std::max(0, int(cy - r)); y < std::min(h, int(cy + r)); ++y)
            for (int x = std::max(0, int(cx - r)); x < std::min(w, int(cx + r)); ++x) {
                const float q = 1 - std::hypot(x - cx, y - cy) / r;
                if (q > 0) shade(x, y, 0.3f * q);
            }
    }
    for (int k = 0; k < 400; ++k) {  // strokes: a segment of width ~1.5 with a soft edge
        const float x0 = u(rng) * w, y0 = u(rng) * h, a = u(rng) * 6.2832f, len = 10 + 60 * u(rng);
        const float dx = std::cos(a), dy = std::sin(a);
        const int lo = int(std::min(x0, x0 + dx * len)) - 2, hi = int(std::max(x0, x0 + dx * len)) + 2;
        const int bot = int(std::min(y0, y0 + dy * len)) - 2, top = int(std::max(y0, y0 + dy * len)) + 2;
        for (int y = std::max(0, bot); y <= std::min(h - 1, top); ++y)
            for (int x = std::max(0, lo); x <= std::min(w - 1, hi); ++x) {
                const float t = std::clamp((x + 0.5f - x0) * dx + (y + 0.5f - y0) * dy, 0.0f, len);
                const float dist = std::hypot(x + 0.5f - (x0 + dx * t), y + 0.5f - (y0 + dy * t));
                const float ink = std::clamp(1.25f - dist, 0.0f, 1.0f);
                if (ink > 0) shade(x, y, ink);
            }
    }
    return d;
}

// Twelve point-wise steps, written once as kernels and once as OpenCV calls:
// scale-and-offset (convertTo), colour matrix (cv::transform), clamp (min/max).
struct Step {
    enum Kind { Affine, Matrix, Clamp } kind;
    float a, b;  // affine: v·a + b; clamp: [a, b]
};

const Step kSteps[12] = {
    {Step::Affine, 1.10f, -0.02f}, {Step::Matrix, 0.8f, 0},       {Step::Clamp, -0.1f, 1.2f},
    {Step::Affine, 0.95f, 0.03f},  {Step::Matrix, 1.2f, 0},       {Step::Affine, 1.02f, -0.01f},
    {Step::Clamp, 0.0f, 1.1f},     {Step::Matrix, 0.9f, 0},       {Step::Affine, 0.97f, 0.02f},
    {Step::Matrix, 1.1f, 0},       {Step::Affine, 1.05f, -0.03f}, {Step::Clamp, 0.0f, 1.0f},
};

// Saturation matrix: mix(luma, c, s) on RGB, alpha kept.
void saturationMatrix(float s, float m[16]) {
    const float lr = 0.2126f, lg = 0.7152f, lb = 0.0722f;
    const float rows[3][3] = {{lr * (1 - s) + s, lg * (1 - s), lb * (1 - s)},
                              {lr * (1 - s), lg * (1 - s) + s, lb * (1 - s)},
                              {lr * (1 - s), lg * (1 - s), lb * (1 - s) + s}};
    std::memset(m, 0, 16 * sizeof(float));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r * 4 + c] = rows[r][c];
    m[15] = 1;
}

void registerBenchKernels() {
    cik::registerColorKernel("benchAffine", [](const cik::KernelArgs& a) {
        const float k = a.f(1), b = a.f(2);
        return [k, b](const cik::ColorPixel& p) { return p.sample(0) * k + b; };
    });
    cik::registerColorKernel("benchClamp", [](const cik::KernelArgs& a) {
        const float lo = a.f(1), hi = a.f(2);
        return [lo, hi](const cik::ColorPixel& p) { return cik::clamp(p.sample(0), lo, hi); };
    });
    cik::registerColorKernel("benchSaturation", [](const cik::KernelArgs& a) {
        const float s = a.f(1);
        return [s](const cik::ColorPixel& p) {
            const cik::vec4 c = p.sample(0);
            const float l = cik::dot(c.rgb(), cik::kLumaWeights);
            return cik::vec4(cik::mix(cik::vec3(l), c.rgb(), s), c.w);
        };
    });
}

/// A seeded frame with texture and edges, float RGBA premultiplied (opaque).
std::vector<float> makeFrame(int w, int h) {
    std::vector<float> frame(size_t(w) * h * 4);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> noise(0.0f, 0.2f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = &frame[(size_t(y) * w + x) * 4];
            p[0] = 0.5f + 0.3f * float(((x / 40) + (y / 40)) % 2) + noise(rng) - 0.1f;
            p[1] = float(x) / w;
            p[2] = float(y) / h;
            p[3] = 1;
        }
    return frame;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 0;
    std::string only;
    std::vector<std::string> drawings;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--drawing"))
            drawings.push_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--threads"))
            threads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--only"))
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--runs"))
            gRuns = std::max(1, std::atoi(argv[++i]));
    }
    if (threads > 0) {
        CIContext::setThreadCount(threads);
        cv::setNumThreads(threads);
    }
    print("threads", CIContext::threadCount(), "count");

    std::vector<float> frame = makeFrame(kW, kH);
    auto src = CIImage::imageWithBitmapDataNoCopy(frame.data(), size_t(kW) * 16, CGSizeMake(kW, kH), kCIFormatRGBAf);
    auto ctx = CIContext::context();
    const CGRect rect = CGRectMake(0, 0, kW, kH);
    std::vector<float> outF(frame.size());
    cv::Mat cvSrc(kH, kW, CV_32FC4, frame.data()), cvDst;

    auto wanted = [&](const char* part) { return only.empty() || only == part; };

    // FXAA over drawings the renderer made (PNG files, as bench/lineo --out writes them).
    for (const std::string& file : drawings) {
        const cv::Mat bgra = cv::imread(file, cv::IMREAD_UNCHANGED);
        if (bgra.empty() || bgra.channels() != 4) {
            std::fprintf(stderr, "coreimage: %s is not an RGBA picture\n", file.c_str());
            return 1;
        }
        cv::Mat rgba;
        cv::cvtColor(bgra, rgba, cv::COLOR_BGRA2RGBA);
        rgba.convertTo(rgba, CV_32FC4, 1.0 / 255);
        for (int y = 0; y < rgba.rows; ++y)  // premultiplied, as the renderer's buffers are
            for (int x = 0; x < rgba.cols; ++x) {
                cv::Vec4f& p = rgba.at<cv::Vec4f>(y, x);
                p[0] *= p[3], p[1] *= p[3], p[2] *= p[3];
            }
        const size_t rowBytes = size_t(rgba.cols) * 16;
        auto fxaa = CIImage::imageWithBitmapDataNoCopy(rgba.ptr<float>(), rowBytes, CGSizeMake(rgba.cols, rgba.rows),
                                                       kCIFormatRGBAf)
                        ->imageByApplyingFilter(kWMFXAAFilterName);
        // FXAA held in a buffer with the luminance plane beside it, as the live
        // drawing's sharpening reads them.
        auto luminance = fxaa->imageByApplyingFilter(kWMLuminanceFilterName);
        std::vector<float> out(size_t(rgba.cols) * size_t(rgba.rows) * 4);
        const CGRect dr = CGRectMake(0, 0, rgba.cols, rgba.rows);
        // The least and the median of the runs: on a shared machine the least
        // is the one others disturbed least.
        auto time = [&](const std::function<void()>& fn, const std::string& what) {
            std::vector<double> t;
            fn();  // warm-up
            for (int i = 0; i < gRuns; ++i) {
                const auto a = std::chrono::steady_clock::now();
                fn();
                t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
            }
            std::sort(t.begin(), t.end());
            std::string name = file.substr(file.find_last_of('/') + 1);
            name = name.substr(0, name.find('.'));
            print("drawing_" + what + "_min_ms " + name, t.front(), "ms");
            print("drawing_" + what + "_median_ms " + name, t[t.size() / 2], "ms");
        };
        time([&] { ctx->render(fxaa, out.data(), rowBytes, dr, kCIFormatRGBAf); }, "fxaa");
        time([&] { ctx->render(luminance, out.data(), rowBytes, dr, kCIFormatRGBAf); }, "fxaa_luminance");
    }
    if (!drawings.empty()) return 0;

    // Gaussian blur.
    double ms8 = 0, ms128 = 0;
    for (int r : {2, 8, 32, 128}) {
        if (!wanted("blur")) break;
        auto blurred = src->imageByClampingToExtent()
                           ->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, double(r)}})
                           ->imageByCroppingToRect(rect);
        const double ours = medianMs([&] { ctx->render(blurred, outF.data(), kW * 16, rect, kCIFormatRGBAf); });
        const double theirs = medianMs(
            [&] { cv::GaussianBlur(cvSrc, cvDst, cv::Size(0, 0), double(r), double(r), cv::BORDER_REPLICATE); });
        const std::string n = "blur_r" + std::to_string(r);
        print(n + "_ms", ours, "ms");
        print(n + "_opencv_ms", theirs, "ms");
        print(n + "_vs_opencv", ours / theirs, "ratio");
        if (r == 8) ms8 = ours;
        if (r == 128) ms128 = ours;
    }
    if (wanted("blur")) print("blur_r128_vs_r8", ms128 / ms8, "ratio");

    // Coloured and grey frames of the renderer's size.
    constexpr int kWideW = 1132;
    if (wanted("blur") || only == "wideblur") {
        std::vector<float> colour = makeFrame(kWideW, kH), grey = colour;
        for (size_t i = 0; i < grey.size(); i += 4) grey[i + 1] = grey[i + 2] = grey[i];
        const CGRect wideRect = CGRectMake(0, 0, kWideW, kH);
        std::vector<float> out(colour.size());
        auto blurMs = [&](std::vector<float>& pixels, double r) {
            auto img = CIImage::imageWithBitmapDataNoCopy(pixels.data(), size_t(kWideW) * 16, CGSizeMake(kWideW, kH),
                                                          kCIFormatRGBAf)
                           ->imageByClampingToExtent()
                           ->imageByApplyingFilter("CIGaussianBlur", {{kCIInputRadiusKey, r}})
                           ->imageByCroppingToRect(wideRect);
            return medianMs([&] { ctx->render(img, out.data(), size_t(kWideW) * 16, wideRect, kCIFormatRGBAf); });
        };
        for (double r : {1.5, 4.0, 30.0}) {
            char n[32];
            std::snprintf(n, sizeof n, "blur_wide_r%g", r);
            const double rgba = blurMs(colour, r), g = blurMs(grey, r);
            print(std::string(n) + "_rgba_ms", rgba, "ms");
            print(std::string(n) + "_grey_ms", g, "ms");
            print(std::string(n) + "_grey_vs_rgba", g / rgba, "ratio");
        }
    }

    // Chain of twelve colour kernels to BGRA8.
    registerBenchKernels();
    auto affine = CIColorKernel::kernelWithString("kernel vec4 benchAffine(__sample s, float k, float b)");
    auto clampK = CIColorKernel::kernelWithString("kernel vec4 benchClamp(__sample s, float lo, float hi)");
    auto sat = CIColorKernel::kernelWithString("kernel vec4 benchSaturation(__sample s, float amount)");
    CIImageRef chain = src;
    for (const Step& s : kSteps) {
        switch (s.kind) {
        case Step::Affine: chain = affine->applyWithExtent(rect, {chain, s.a, s.b}); break;
        case Step::Clamp: chain = clampK->applyWithExtent(rect, {chain, s.a, s.b}); break;
        case Step::Matrix: chain = sat->applyWithExtent(rect, {chain, s.a}); break;
        }
    }
    std::vector<uint8_t> out8(size_t(kW) * kH * 4);
    if (wanted("chain")) {
        const double chainOurs = medianMs([&] { ctx->render(chain, out8.data(), kW * 4, rect, kCIFormatBGRA8); });
        cv::Mat bgra8, ping(kH, kW, CV_32FC4), pong(kH, kW, CV_32FC4), low(kH, kW, CV_32FC4), swapped;
        // OpenCV at its best: every step writes a preallocated buffer.
        const double chainTheirs = medianMs([&] {
            cv::Mat cur = cvSrc, next = ping;
            for (const Step& s : kSteps) {
                switch (s.kind) {
                case Step::Affine: cur.convertTo(next, -1, s.a, s.b); break;
                case Step::Clamp: {
                    cv::max(cur, s.a, low);
                    cv::min(low, s.b, next);
                    break;
                }
                case Step::Matrix: {
                    float m[16];
                    saturationMatrix(s.a, m);
                    cv::transform(cur, next, cv::Mat(4, 4, CV_32F, m));
                    break;
                }
                }
                cur = next;
                next = (next.data == ping.data) ? pong : ping;
            }
            cv::cvtColor(cur, swapped, cv::COLOR_RGBA2BGRA);
            swapped.convertTo(bgra8, CV_8UC4, 255.0);
        });
        print("chain12_ms", chainOurs, "ms");
        print("chain12_opencv_ms", chainTheirs, "ms");
        print("chain12_vs_opencv", chainTheirs / chainOurs, "ratio");
    }
    if (wanted("kernel")) {
        // One kernel, float in and out, against a copy of the same bytes.
        auto one = affine->applyWithExtent(rect, {src, 1.5, 0.1});
        const double kernelMs = medianMs([&] { ctx->render(one, outF.data(), kW * 16, rect, kCIFormatRGBAf); });
        const double copyMs = medianMs([&] { std::memcpy(outF.data(), frame.data(), frame.size() * sizeof(float)); });
        const double mp = double(kW) * kH / 1e6;
        print("kernel_mpps", mp / (kernelMs / 1000), "MP/s");
        print("copy_mpps", mp / (copyMs / 1000), "MP/s");
        print("kernel_vs_copy", copyMs / kernelMs, "ratio");
    }
    if (wanted("gamma")) {
        // The tone modes' power (unpremultiplied, each colour channel to the power, premultiplied).
        auto gamma = src->imageByApplyingFilter("CIGammaAdjust", {{"inputPower", 0.75}});
        print("gamma_ms", medianMs([&] { ctx->render(gamma, outF.data(), kW * 16, rect, kCIFormatRGBAf); }), "ms");
    }
    if (wanted("smooth")) {
        constexpr int kDw = 1144, kDh = 762;
        std::vector<float> drawing = makeDrawing(kDw, kDh), smoothed(drawing.size());
        std::vector<uint8_t> bytes(drawing.size());
        const CGRect dr = CGRectMake(0, 0, kDw, kDh);
        auto img =
            CIImage::imageWithBitmapDataNoCopy(drawing.data(), size_t(kDw) * 16, CGSizeMake(kDw, kDh), kCIFormatRGBAf);
        auto fxaa = img->imageByApplyingFilter(kWMFXAAFilterName);
        print("smooth_fxaa_ms",
              medianMs([&] { ctx->render(fxaa, smoothed.data(), size_t(kDw) * 16, dr, kCIFormatRGBAf); }), "ms");
        auto sharp = fxaa->imageByInsertingIntermediate()->imageByApplyingFilter("CISharpenLuminance",
                                                                                 {{kCIInputSharpnessKey, 0.2}});
        print("smooth_fxaa_sharpen_ms",
              medianMs([&] { ctx->render(sharp, bytes.data(), size_t(kDw) * 4, dr, kCIFormatBGRA8); }), "ms");
        std::vector<float> grained = makeDrawing(kDw, kDh, 0.02f);
        auto onGrain =
            CIImage::imageWithBitmapDataNoCopy(grained.data(), size_t(kDw) * 16, CGSizeMake(kDw, kDh), kCIFormatRGBAf)
                ->imageByApplyingFilter(kWMFXAAFilterName);
        print("smooth_grain_fxaa_ms",
              medianMs([&] { ctx->render(onGrain, smoothed.data(), size_t(kDw) * 16, dr, kCIFormatRGBAf); }), "ms");
    }
    if (!wanted("surface")) return 0;

    auto surfaceMs = [&](const CIImageRef& img, int w, int radius) {
        auto surface =
            img->imageByApplyingFilter(kWMSurfaceBlurFilterName, {{kCIInputRadiusKey, radius}, {"inputThreshold", 10}});
        std::vector<float> out(size_t(w) * kH * 4);
        return medianMs(
            [&] { ctx->render(surface, out.data(), size_t(w) * 16, CGRectMake(0, 0, w, kH), kCIFormatRGBAf); });
    };
    for (int r : {4, 6, 8}) print("surfaceblur_r" + std::to_string(r) + "_ms", surfaceMs(src, kW, r), "ms");
    std::vector<float> wide = makeFrame(kWideW, kH);
    auto wideSrc =
        CIImage::imageWithBitmapDataNoCopy(wide.data(), size_t(kWideW) * 16, CGSizeMake(kWideW, kH), kCIFormatRGBAf);
    print("surfaceblur_r8_wide_ms", surfaceMs(wideSrc, kWideW, 8), "ms");
    // The same frame on the 8-bit grid, as a camera frame is.
    std::vector<float> levels(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) levels[i] = std::round(std::clamp(wide[i], 0.0f, 1.0f) * 255) / 255;
    auto levelSrc =
        CIImage::imageWithBitmapDataNoCopy(levels.data(), size_t(kWideW) * 16, CGSizeMake(kWideW, kH), kCIFormatRGBAf);
    print("surfaceblur_r8_wide_levels_ms", surfaceMs(levelSrc, kWideW, 8), "ms");
    // The live smoothing: a camera frame's bytes (BGRA) times a fade mask in floats, blurred on
    // the reduced grid and rendered into bytes.
    std::vector<uint8_t> camera(size_t(kWideW) * kH * 4);
    for (size_t i = 0; i < camera.size(); ++i) camera[i] = uint8_t(std::lround(std::clamp(wide[i], 0.0f, 1.0f) * 255));
    std::vector<float> mask(size_t(kWideW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kWideW; ++x) {
            const float v = std::min(1.0f, std::min(std::min(x, kWideW - 1 - x), std::min(y, kH - 1 - y)) / 40.0f);
            std::fill_n(mask.begin() + (size_t(y) * kWideW + size_t(x)) * 4, 4, v);
        }
    auto cameraSrc =
        CIImage::imageWithBitmapDataNoCopy(camera.data(), size_t(kWideW) * 4, CGSizeMake(kWideW, kH), kCIFormatBGRA8);
    auto maskSrc =
        CIImage::imageWithBitmapDataNoCopy(mask.data(), size_t(kWideW) * 16, CGSizeMake(kWideW, kH), kCIFormatRGBAf);
    auto smoothing =
        cameraSrc->imageByApplyingFilter("CISourceInCompositing", {{kCIInputBackgroundImageKey, maskSrc}})
            ->imageByApplyingFilter(kWMSurfaceBlurFilterName,
                                    {{kCIInputRadiusKey, 8}, {"inputThreshold", 10}, {"inputReducedGrid", 1}});
    std::vector<uint8_t> smoothed(camera.size());
    print("surfaceblur_r8_reduced_camera_ms", medianMs([&] {
              ctx->render(smoothing, smoothed.data(), size_t(kWideW) * 4, CGRectMake(0, 0, kWideW, kH), kCIFormatRGBA8);
          }),
          "ms");
    return 0;
}
