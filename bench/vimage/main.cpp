// vImage stand-in benchmark. Prints one `name value unit` line per figure, on one
// thread (the operations are single-threaded), for a 1024 × 768 image:
//
//   erode_planar8_ms / _opencv_ms / _vs_opencv      3 × 3 erosion, one channel
//   dilate_argb_ms / _opencv_ms / _vs_opencv         3 × 3 dilation, four channels
//   sepconvolve_planar8_ms / _opencv_ms / _vs_opencv 9-tap separable float kernel
//   convolve_argb_ms / _opencv_ms / _vs_opencv       5 × 5 int16 kernel with divisor
//   equalize_planar8_ms / _opencv_ms / _vs_opencv    histogram equalisation
// vs = ours / OpenCV (below 1: ours is faster).
//
// Usage: vimage [--runs N]

#include "bench/BenchSupport.h"
#include <Accelerate/vImage.h>

#include <opencv2/core.hpp>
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

constexpr int kW = 1024, kH = 768;
// Passed to bench::medianMs for both sides of a comparison; main may replace it, and does so
// before the first report.
int gRuns = 15;

double medianMs(const std::function<void()>& fn) { return bench::medianMs(fn, gRuns); }

// Times all of ours before theirs, then prints both medians and their quotient: 2 ms against 4 ms
// gives 0.500 x.
void report(const std::string& name, const std::function<void()>& ours, const std::function<void()>& theirs) {
    const double a = medianMs(ours), b = medianMs(theirs);
    std::printf("%s_ms %.3f ms\n%s_opencv_ms %.3f ms\n%s_vs_opencv %.3f x\n", name.c_str(), a, name.c_str(), b,
                name.c_str(), a / b);
}

}  // namespace

int main(int argc, char** argv) {
    // The bound i + 1 < argc guarantees a value after the option, so a trailing --runs is ignored.
    // Text that is not a number becomes 0 in atoi and is raised to 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) gRuns = std::max(1, std::atoi(argv[++i]));
    cv::setNumThreads(1);

    // The fixed seed gives every run the same pixels, so figures from different runs stay
    // comparable.
    std::mt19937 rng(7);
    cv::Mat gray(kH, kW, CV_8UC1), argb(kH, kW, CV_8UC4);
    for (int y = 0; y < kH; ++y) {
        // A diagonal ramp plus noise of 0 to 31, wrapped to a byte: x = 100, y = 0 gives 300 plus
        // noise, stored as 44 to 75.
        for (int x = 0; x < kW; ++x) gray.at<uint8_t>(y, x) = uint8_t((x * 3 + y + (rng() & 31)) & 255);
        for (int x = 0; x < kW * 4; ++x) argb.ptr<uint8_t>(y)[x] = uint8_t(rng() & 255);
    }
    cv::Mat grayOut(kH, kW, CV_8UC1), argbOut(kH, kW, CV_8UC4);
    // Height comes before width here. The buffers point into the Mats' own memory, so both
    // libraries read and write the same pixels and the Mats must outlive them.
    vImage_Buffer g{gray.data, kH, kW, gray.step}, go{grayOut.data, kH, kW, grayOut.step};
    vImage_Buffer c{argb.data, kH, kW, argb.step}, co{argbOut.data, kH, kW, argbOut.step};

    // Every entry is equal, which makes this a flat 3 × 3 neighbourhood like OpenCV's rectangle
    // below.
    const unsigned char box[9] = {255, 255, 255, 255, 255, 255, 255, 255, 255};
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    report(
        "erode_planar8", [&] { vImageErode_Planar8(&g, &go, 0, 0, box, 3, 3, 0); },
        [&] { cv::erode(gray, grayOut, element); });
    report(
        "dilate_argb", [&] { vImageDilate_ARGB8888(&c, &co, 0, 0, box, 3, 3, 0); },
        [&] { cv::dilate(argb, argbOut, element); });

    std::vector<float> taps(9, 1.0f / 9);
    const cv::Mat tapsMat(1, 9, CV_32F, taps.data());
    report(
        "sepconvolve_planar8",
        [&] {
            vImageSepConvolve_Planar8(&g, &go, nullptr, 0, 0, taps.data(), 9, taps.data(), 9, 0, 0, kvImageEdgeExtend);
        },
        [&] { cv::sepFilter2D(gray, grayOut, CV_8U, tapsMat, tapsMat, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); });

    std::vector<int16_t> kernel(25, 1);
    // Index 12 is the centre (row 2, column 2). The weights sum to 24 + 8 = 32, matching the
    // divisor, so overall brightness is kept.
    kernel[12] = 8;
    const Pixel_8888 background = {0, 0, 0, 0};
    cv::Mat kernelF(5, 5, CV_32F);
    // filter2D takes no divisor, so it is folded into the weights: 8 / 32 = 0.25 at the centre, 1
    // / 32 elsewhere.
    for (int i = 0; i < 25; ++i) kernelF.at<float>(i / 5, i % 5) = float(kernel[size_t(i)]) / 32.0f;
    report(
        "convolve_argb",
        [&] {
            vImageConvolve_ARGB8888(&c, &co, nullptr, 0, 0, kernel.data(), 5, 5, 32, background, kvImageEdgeExtend);
        },
        [&] { cv::filter2D(argb, argbOut, CV_8U, kernelF, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); });

    report(
        "equalize_planar8", [&] { vImageEqualization_Planar8(&g, &go, 0); }, [&] { cv::equalizeHist(gray, grayOut); });
    return 0;
}
