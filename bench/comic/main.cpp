// Comic filter benchmark.
//
// Usage: comic [--threads N] [--frames N] [--out DIR] [--sheet FILE] [--filter NAME] [photo …]
//   --threads N  render threads (default: 2, then 8; repeatable)
//   --frames N   timed frames per photo and filter (default 5, after one warm-up frame)
//   --out DIR    writes every filter's drawing of every photo and size as PNG
//   --sheet FILE instead of timing: one labelled contact sheet of every filter on the first photo
//   --filter N   only the filters whose name contains N
//   --size WxH   only that frame size (938x750 or 1080x1920)
// Prints `name value unit` lines: each filter's median ms per frame at 938 × 750 and 1080 × 1920
// (blob radii up to 435 px there), its CPU ms per frame (all threads; the figure to read on a
// loaded machine), the CPU speck pass's share of the filters that run it, and the
// peers: OpenCV's pencil sketch and comic filter 001's steps written in OpenCV (blurs, weighted
// sums, threshold, component statistics).

#include "app/rendering/MQSpeckPass.h"
#include "bench/BenchDrawings.h"
#include "bench/BenchSupport.h"
#include "generations/ComicFilters.h"
#include "generations/LineoGenerations.h"

#include <CoreImage/CIContext.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIImage.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using bench::msSince;
using bench::print;
using Clock = std::chrono::steady_clock;

/// The photo cut exactly to `size` and rendered to BGRA bytes (kept in `bytes`), then an image over
/// those bytes: a frame as the camera hands it over.
CIImageRef cameraFrame(const std::shared_ptr<CIContext>& context, const CIImageRef& photo, CGSize size,
                       std::shared_ptr<cv::Mat>& bytes) {
    const CIImageRef f = lineoFrameFrom(photo, size.width, size.height);
    bytes = std::make_shared<cv::Mat>(int(size.height), int(size.width), CV_8UC4);
    context->render(f, bytes->data, ptrdiff_t(bytes->step), f->extent(), kCIFormatBGRA8);
    return CIImage::imageWithBitmapDataNoCopy(bytes->data, bytes->step, size, kCIFormatBGRA8,
                                              std::shared_ptr<const void>(bytes, bytes->data));
}

/// The frame sizes timed (and written with --out).
const std::vector<CGSize> kSizes = {{938, 750}, {1080, 1920}};

using Entry = ComicFilter;
std::vector<Entry> entries() { return comicFilters(); }

/// Comic filter 001's steps in OpenCV: value, unsharp mask, two line blurs, their
/// weighted difference with its band flattened, two blob blurs, the sum, the
/// threshold and the removal of small regions by component statistics.
cv::Mat opencvComic001(const cv::Mat& bgr) {
    const double scale = bgr.rows / 750.0;
    std::vector<cv::Mat> ch;
    cv::Mat bgrF;
    bgr.convertTo(bgrF, CV_32F, 1.0 / 255);
    cv::split(bgrF, ch);
    cv::Mat V = cv::max(cv::max(ch[0], ch[1]), ch[2]);
    cv::Mat blurred, E, l1, l2, D, b1, b2, B, S, T;
    cv::GaussianBlur(V, blurred, cv::Size(), 2 * scale);
    cv::addWeighted(V, 1 + 4 * scale, blurred, -4 * scale, 0, E);
    const int r1 = std::max(int(std::round(scale)), 0), r2 = std::max(int(std::round(scale * 2)), 2);
    if (r1 >= 1)
        cv::GaussianBlur(E, l1, cv::Size(), r1);
    else
        l1 = E;
    cv::GaussianBlur(E, l2, cv::Size(), r2);
    cv::addWeighted(l1, 25, l2, -25, 127.0 / 255, D);
    cv::Mat band;
    cv::inRange(D, 0.5 - 223.0 / 255, 0.5 + 223.0 / 255, band);
    D.setTo(0.5, band);
    cv::GaussianBlur(V, b1, cv::Size(), int(scale * 8));
    cv::GaussianBlur(V, b2, cv::Size(), int(scale * 170));
    cv::addWeighted(b1, 1, b2, -1, 0.58, B);
    cv::addWeighted(B, 1, D, 1, -0.5, S);
    cv::threshold(S, T, 0.5, 255, cv::THRESH_BINARY);
    cv::Mat bin;
    T.convertTo(bin, CV_8U);
    const int light = int(std::pow(float(3 * scale), 2)), dark = int(std::pow(float(7 * scale), 2));
    cv::Mat labels, stats, centroids;
    for (int pass = 0; pass < 2; ++pass) {
        cv::Mat mask = pass == 0 ? bin : 255 - bin;
        const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 4, CV_32S);
        std::vector<uint8_t> remove(size_t(n), 0);
        for (int i = 1; i < n; ++i) remove[size_t(i)] = stats.at<int>(i, cv::CC_STAT_AREA) < (pass == 0 ? light : dark);
        for (int y = 0; y < bin.rows; ++y) {
            const int* l = labels.ptr<int>(y);
            uint8_t* b = bin.ptr<uint8_t>(y);
            for (int x = 0; x < bin.cols; ++x)
                if (remove[size_t(l[x])]) b[x] = pass == 0 ? 0 : 255;
        }
    }
    return bin;
}

int writeSheet(const std::string& file, const std::shared_ptr<CIContext>& context, const CIImageRef& frame,
               const std::vector<Entry>& list) {
    const int tileW = 469, tileH = 375, columns = 5;
    bench::ContactSheet sheet(tileW, tileH, 34, tileH + 24, columns,
                              bench::ContactSheet::rowsFor(int(list.size()) + 1, columns));
    sheet.place(0, 0, bench::renderBGR(context, frame), "photo");
    for (size_t i = 0; i < list.size(); ++i) {
        auto filter = list[i].make();
        filter->setValue(frame, kCIInputImageKey);
        CIImageRef out = filter->outputImage();
        cv::Mat bgr(tileH, tileW, CV_8UC3, cv::Scalar(0, 0, 255));
        if (out) bgr = bench::renderBGR(context, out);
        sheet.place(0, int(i) + 1, bgr, list[i].name);
    }
    if (!sheet.write("comic", file)) return 1;
    std::printf("sheet %s: %zu filters\n", file.c_str(), list.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> threadCounts;
    int frames = 5;
    std::string outDir, sheetFile, only, onlySize;
    std::vector<std::string> photos;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        int threads = 0;
        if (bench::countOption(argc, argv, i, "--threads", threads))
            threadCounts.push_back(threads);
        else if (bench::countOption(argc, argv, i, "--frames", frames) ||
                 bench::textOption(argc, argv, i, "--out", outDir) ||
                 bench::textOption(argc, argv, i, "--sheet", sheetFile) ||
                 bench::textOption(argc, argv, i, "--filter", only) ||
                 bench::textOption(argc, argv, i, "--size", onlySize))
            continue;
        else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr,
                         "usage: comic [--threads N] [--frames N] [--out DIR] [--sheet FILE] [--filter NAME] "
                         "[--size WxH] [photo ...]\n");
            return a == "--help" ? 0 : 2;
        } else
            photos.push_back(a);
    }
    if (threadCounts.empty()) threadCounts = {2, 8};
    std::vector<Entry> list = entries();
    if (!only.empty()) std::erase_if(list, [&](const Entry& e) { return e.name.find(only) == std::string::npos; });
    // A filter or size the bench does not draw would print no figure and draw nothing.
    if (list.empty()) {
        std::string names;
        for (const Entry& e : entries()) names += (names.empty() ? "" : " ") + e.name;
        std::fprintf(stderr, "comic: no filter's name contains %s (the filters: %s)\n", only.c_str(), names.c_str());
        return 1;
    }
    if (!bench::sizeIsDrawn("comic", onlySize, kSizes)) return 1;
    photos = bench::photosOrDefault(photos);
    if (!outDir.empty()) std::filesystem::create_directories(outDir);
    NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
    const auto context = CIContext::contextWithOptions({});
    bench::useThreads(threadCounts.front());

    // Read and cut exactly as bench/lineo reads and cuts its photos.
    const auto sources = bench::readPhotos("comic", photos);
    if (sources.empty()) return 1;
    if (!sheetFile.empty()) {
        std::shared_ptr<cv::Mat> bytes;
        return writeSheet(sheetFile, context, cameraFrame(context, sources[0].second, CGSizeMake(938, 750), bytes),
                          list);
    }
    // 017 logs four lines per frame; the figures are what this program prints.
    for (int threads : threadCounts) {
        bench::useThreads(threads);
        const std::string t = "_t" + std::to_string(threads);
        for (const CGSize size : kSizes) {
            const std::string dim = bench::sizeName(size);
            if (!onlySize.empty() && onlySize != dim) continue;
            std::vector<std::pair<std::string, CIImageRef>> framesIn;
            std::vector<cv::Mat> bgrs;
            for (const auto& [name, photo] : sources) {
                std::shared_ptr<cv::Mat> bytes;
                framesIn.push_back({name, cameraFrame(context, photo, size, bytes)});
                cv::Mat bgr;
                cv::cvtColor(*bytes, bgr, cv::COLOR_BGRA2BGR);
                bgrs.push_back(bgr);
            }
            double slowest = 0;
            for (const Entry& entry : list) {
                auto filter = entry.make();
                std::vector<double> ms;
                double cpu = 0;
                double removal0, whole0, removal1, whole1;
                speck::speckPassSeconds(removal0, whole0);
                const auto started = Clock::now();
                for (const auto& [name, frame] : framesIn) {
                    cv::Mat out;
                    for (int k = -1; k < frames; ++k) {
                        const auto t0 = Clock::now();
                        const double c0 = bench::processCpuMs();
                        filter->setValue(frame, kCIInputImageKey);
                        const CIImageRef drawn = filter->outputImage();
                        if (drawn) {
                            const CGRect e = drawn->extent();
                            out.create(int(e.size.height), int(e.size.width), CV_8UC4);
                            context->render(drawn, out.data, ptrdiff_t(out.step), e, kCIFormatBGRA8);
                        }
                        if (k >= 0) {
                            ms.push_back(msSince(t0));
                            cpu += bench::processCpuMs() - c0;
                        }
                    }
                    if (!outDir.empty() && threads == threadCounts.front() && !out.empty())
                        cv::imwrite(outDir + "/" + name + "_" + entry.name + "_" + dim + ".png", out);
                }
                const double total = msSince(started);
                speck::speckPassSeconds(removal1, whole1);
                const double m = bench::median(ms);
                print(entry.name + "_" + dim + t + "_median_ms", m, "ms");
                print(entry.name + "_" + dim + t + "_cpu_ms", ms.empty() ? 0 : cpu / double(ms.size()), "ms");
                if (entry.speckPass && total > 0)
                    print(entry.name + "_" + dim + t + "_speck_removal_share", 1000 * (removal1 - removal0) / total,
                          "of1");
                slowest = std::max(slowest, m);
            }
            print("comic_slowest_" + dim + t + "_median_ms", slowest, "ms");
            std::vector<double> pencil, cv001;
            cv::Mat g, c;
            for (const cv::Mat& bgr : bgrs) {
                for (int k = -1; k < frames; ++k) {
                    auto t0 = Clock::now();
                    cv::pencilSketch(bgr, g, c);
                    if (k >= 0) pencil.push_back(msSince(t0));
                    t0 = Clock::now();
                    cv::Mat drawn = opencvComic001(bgr);
                    if (k >= 0) cv001.push_back(msSince(t0));
                }
            }
            print("cv_pencilSketch_" + dim + t + "_median_ms", bench::median(pencil), "ms");
            print("cv_comic001_steps_" + dim + t + "_median_ms", bench::median(cv001), "ms");
        }
    }
    return 0;
}
