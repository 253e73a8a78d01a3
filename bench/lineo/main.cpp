// Line-drawing renderer benchmark. Renders every style of the bundled set
// through an export (not live) filter on 938 × 750 and 1132 × 750 frames cut
// from a few photographs, and the same frames through OpenCV's stylization and
// pencil sketch, as a peer's cost for this kind of work. Prints one line per
// figure: `name value unit`.
//
// Usage: lineo [--threads N] [--frames N] [--out DIR] [photo …]
//   --threads N  render threads (default: 8, then 2)
//   --frames N   timed frames per photo, style and size (default 3)
//   --out DIR    also write every rendered frame as DIR/<photo>_<style>_<size>.png
//   --style NAME only this style (repeatable)
//   --size WxH   only this frame size (938x750 or 1132x750)
//   photos       image files (default: a few bundled test photographs)
#include "LineoFilterStyleSet.h"
#include "app/rendering/MQVideoLineoFilter029.h"

#include <CoreImage/CIContext.h>
#include <Foundation/ProcessClock.h>
#include <UIKit/UIImage.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void print(const std::string& name, double value, const char* unit) {
    std::printf("%s %.3f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

struct Figures {
    double median = 0, worst = 0;
};

Figures summarise(std::vector<double> ms) {
    Figures f;
    if (ms.empty()) return f;
    std::sort(ms.begin(), ms.end());
    f.median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    f.worst = ms.back();
    return f;
}

// The photo scaled to cover w × h and cut to its centre.
CIImageRef frameFrom(const CIImageRef& photo, double w, double h) {
    const CGRect e = photo->extent();
    const double s = std::max(w / e.size.width, h / e.size.height);
    CIImageRef scaled = photo->imageByApplyingTransform(CGAffineTransformMakeScale(s, s));
    const CGRect se = scaled->extent();
    const double x = se.origin.x + std::floor((se.size.width - w) / 2),
                 y = se.origin.y + std::floor((se.size.height - h) / 2);
    return scaled->imageByCroppingToRect(CGRectMake(x, y, w, h))
        ->imageByApplyingTransform(CGAffineTransformMakeTranslation(-x, -y));
}

cv::Mat renderBGR(const std::shared_ptr<CIContext>& context, const CIImageRef& image) {
    const CGRect e = image->extent();
    cv::Mat bgra(int(e.size.height), int(e.size.width), CV_8UC4);
    context->render(image, bgra.data, ptrdiff_t(bgra.step), e, kCIFormatBGRA8);
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

std::string stem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> threadCounts = {8, 2};
    int frames = 3;
    std::string outDir;
    std::vector<std::string> photos, onlyStyles;
    std::string onlySize;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc)
            threadCounts = {std::max(1, std::atoi(argv[++i]))};
        else if (a == "--frames" && i + 1 < argc)
            frames = std::max(1, std::atoi(argv[++i]));
        else if (a == "--out" && i + 1 < argc)
            outDir = argv[++i];
        else if (a == "--style" && i + 1 < argc)
            onlyStyles.push_back(argv[++i]);
        else if (a == "--size" && i + 1 < argc)
            onlySize = argv[++i];
        else if (a == "--help" || a == "-h") {
            std::printf(
                "usage: lineo [--threads N] [--frames N] [--out DIR] [--style NAME] [--size WxH] [photo ...]\n");
            return 0;
        } else
            photos.push_back(a);
    }
    if (photos.empty()) {
        const char* env = std::getenv("WEMBLE_PHOTOS_DIR");
        const std::string dir = env ? env : WEMBLE_BENCH_PHOTOS_DIR;
        for (const char* name : {"aero3.jpg", "leuvenB.jpg", "orange.jpg"}) photos.push_back(dir + "/" + name);
    }
    if (!outDir.empty()) std::filesystem::create_directories(outDir);

    std::vector<std::pair<std::string, CIImageRef>> sources;
    for (const auto& path : photos) {
        auto ui = UIImage::imageWithContentsOfFile(path);
        if (!ui) {
            std::fprintf(stderr, "lineo: cannot read %s\n", path.c_str());
            continue;
        }
        sources.push_back({stem(path), CIImage::imageWithUIImage(ui)});
    }
    if (sources.empty()) return 1;

    const auto styles = lineoBundledStyleSet();
    const std::vector<CGSize> sizes = {{938, 750}, {1132, 750}};
    const auto context = CIContext::contextWithOptions({});

    for (int threads : threadCounts) {
        CIContext::setThreadCount(threads);
        cv::setNumThreads(threads);
        const std::string t = "_t" + std::to_string(threads);
        for (const CGSize size : sizes) {
            const std::string dim = std::to_string(int(size.width)) + "x" + std::to_string(int(size.height));
            if (!onlySize.empty() && onlySize != dim) continue;
            std::vector<std::pair<std::string, cv::Mat>> inputs;
            std::vector<CIImageRef> frameImages;
            for (const auto& [name, photo] : sources) {
                // Decoded once, so the timings measure the renderer, not the decoder.
                CIImageRef frame = frameFrom(photo, size.width, size.height);
                cv::Mat bgr = renderBGR(context, frame);
                cv::Mat bgra;
                cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
                auto bytes = std::make_shared<cv::Mat>(bgra);
                frameImages.push_back(CIImage::imageWithBitmapDataNoCopy(
                    bytes->data, bytes->step, size, kCIFormatBGRA8, std::shared_ptr<const void>(bytes, bytes->data)));
                inputs.push_back({name, bgr});
            }

            auto filter = MQVideoLineoFilter029::makeForSize(size);
            filter->setIgnoreTransitions(true);
            filter->setFilterSettings(styles);
            std::vector<double> all;
            double worstMedian = 0;
            cv::Mat out(int(size.height), int(size.width), CV_8UC4);
            for (size_t s = 0; s < styles.size(); ++s) {
                filter->setCurrentFilterIndex(int64_t(s));
                const std::string style = styles[s]->filterName();
                if (!onlyStyles.empty() && std::find(onlyStyles.begin(), onlyStyles.end(), style) == onlyStyles.end())
                    continue;
                std::vector<double> ms;
                for (size_t p = 0; p < frameImages.size(); ++p) {
                    for (int k = -1; k < frames; ++k) {  // k = -1 warms the caches
                        const auto t0 = Clock::now();
                        CIImageRef drawn = filter->processCIImage(frameImages[p]);
                        if (drawn)
                            context->render(drawn, out.data, ptrdiff_t(out.step), drawn->extent(), kCIFormatBGRA8);
                        if (k >= 0) ms.push_back(msSince(t0));
                    }
                    if (!outDir.empty() && threads == threadCounts.front())
                        cv::imwrite(outDir + "/" + inputs[p].first + "_" + style + "_" + dim + ".png", out);
                }
                const Figures f = summarise(ms);
                print(style + "_" + dim + t + "_median_ms", f.median, "ms");
                print(style + "_" + dim + t + "_worst_ms", f.worst, "ms");
                worstMedian = std::max(worstMedian, f.median);
                all.insert(all.end(), ms.begin(), ms.end());
            }
            const Figures lineo = summarise(all);
            print("lineo_all_styles_" + dim + t + "_median_ms", lineo.median, "ms");
            print("lineo_slowest_style_" + dim + t + "_median_ms", worstMedian, "ms");
            if (!onlyStyles.empty()) continue;  // the peers only with the whole set

            std::vector<double> styl, pencil;
            cv::Mat dst, gray, colour;
            for (const auto& [name, bgr] : inputs) {
                auto t0 = Clock::now();
                cv::stylization(bgr, dst);
                styl.push_back(msSince(t0));
                t0 = Clock::now();
                cv::pencilSketch(bgr, gray, colour);
                pencil.push_back(msSince(t0));
            }
            const Figures fs = summarise(styl), fp = summarise(pencil);
            print("cv_stylization_" + dim + t + "_median_ms", fs.median, "ms");
            print("cv_pencilSketch_" + dim + t + "_median_ms", fp.median, "ms");
            if (lineo.median > 0) {
                print("stylization_over_lineo_" + dim + t, fs.median / lineo.median, "x");
                print("pencilSketch_over_lineo_" + dim + t, fp.median / lineo.median, "x");
            }
        }
    }
    return 0;
}
