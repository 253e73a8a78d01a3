// Line-drawing renderer benchmark. Renders every style of the bundled set
// through an export (not live) filter on 938 × 750 and 1132 × 750 frames cut
// from a few photographs, and the same frames through OpenCV's stylization and
// pencil sketch, as a peer's cost for this kind of work. Prints one line per
// figure: `name value unit`.
//
// Usage: lineo [--threads N] [--frames N] [--out DIR] [--set N] [--sheet FILE] [--clip FILE] [photo …]
//   --threads N  render threads (default: 8, then 2)
//   --frames N   timed frames per photo, style and size (default 3); with --clip, the clip's frames used
//   --out DIR    also write every rendered frame as DIR/<photo>_<style>_<size>.png
//   --style NAME only this style (repeatable)
//   --size WxH   only this frame size (938x750 or 1132x750)
//   --set N      the style set (default 8, the one the app loads)
//   --sheet FILE instead of timing: one contact sheet of every style on the first photo, labelled
//   --clip FILE  instead of timing: the clip's frames through one export filter per style; per style
//                the mean change of the output between frames where the input changed by less than
//                3/255, beside a plain per-frame XDoG on the same frames (at thresholds 0.25 and 0.5)
// Photos are turned upright by their EXIF orientation. A frame a style does not draw is reported
// (`…_frames_not_drawn`), left out of the timings and never written; the tool then exits with 2.
//   photos       image files (default: a few bundled test photographs)
#include "app/rendering/MQLineoStyleSets.h"
#include "app/rendering/MQVideoLineoFilter029.h"

#include <CoreImage/CIContext.h>
#include <Foundation/ProcessClock.h>
#include <Foundation/NSBundle.h>
#include <UIKit/UIImage.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/videoio.hpp>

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

// The photo scaled to cover w × h and cut to its centre, on whole pixels. The scale is
// nudged up until the scaled photo covers every pixel of the frame: w / width × width
// can come out a hair under w (902 × 938/902 = 937.999…), and a cut at x = −1 would
// leave a column outside the photo.
CIImageRef frameFrom(const CIImageRef& photo, double w, double h) {
    const CGRect e = photo->extent();
    double s = std::max(w / e.size.width, h / e.size.height);
    while (e.size.width * s < w || e.size.height * s < h) s = std::nextafter(s, HUGE_VAL);
    CIImageRef scaled = photo->imageByApplyingTransform(CGAffineTransformMakeScale(s, s));
    const CGRect se = scaled->extent();
    const double x = std::floor(se.origin.x + std::max(0.0, (se.size.width - w) / 2)),
                 y = std::floor(se.origin.y + std::max(0.0, (se.size.height - h) / 2));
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

// A BGR picture as a frame the filter takes (the bytes stay alive with the image).
CIImageRef frameImage(const cv::Mat& bgr) {
    auto bytes = std::make_shared<cv::Mat>();
    cv::cvtColor(bgr, *bytes, cv::COLOR_BGR2BGRA);
    return CIImage::imageWithBitmapDataNoCopy(bytes->data, bytes->step, CGSizeMake(bytes->cols, bytes->rows),
                                              kCIFormatBGRA8, std::shared_ptr<const void>(bytes, bytes->data));
}

std::shared_ptr<MQVideoLineoFilter029> exportFilter(CGSize size, const std::vector<MQLineoSettingsV3Ref>& styles) {
    auto filter = MQVideoLineoFilter029::makeForSize(size);
    filter->setIgnoreTransitions(true);
    filter->setFilterSettings(styles);
    return filter;
}

// One labelled tile per style (and the photo first), six to a row.
int writeSheet(const std::string& file, const std::shared_ptr<CIContext>& context, const cv::Mat& photo,
               const std::vector<MQLineoSettingsV3Ref>& styles) {
    const int tileW = 375, tileH = 300, label = 30, columns = 6;
    const int count = int(styles.size()) + 1;
    const int rows = (count + columns - 1) / columns;
    cv::Mat sheet(rows * (tileH + label), columns * tileW, CV_8UC3, cv::Scalar(255, 255, 255));
    auto place = [&](int i, const cv::Mat& bgr, const std::string& name) {
        const int x = (i % columns) * tileW, y = (i / columns) * (tileH + label);
        cv::Mat tile;
        cv::resize(bgr, tile, cv::Size(tileW, tileH), 0, 0, cv::INTER_AREA);
        tile.copyTo(sheet(cv::Rect(x, y, tileW, tileH)));
        cv::putText(sheet, name, cv::Point(x + 8, y + tileH + 22), cv::FONT_HERSHEY_SIMPLEX, 0.7, cv::Scalar(0, 0, 0),
                    2, cv::LINE_AA);
    };
    place(0, photo, "photo");
    const CGSize size = CGSizeMake(photo.cols, photo.rows);
    auto filter = exportFilter(size, styles);
    const CIImageRef input = frameImage(photo);
    int notDrawn = 0;
    for (size_t s = 0; s < styles.size(); ++s) {
        filter->setCurrentFilterIndex(int64_t(s));
        CIImageRef drawn = filter->processCIImage(input);
        if (!drawn) {
            // The tile stays blank and says so.
            std::fprintf(stderr, "lineo: %s drew nothing\n", styles[s]->filterName().c_str());
            place(int(s) + 1, cv::Mat(tileH, tileW, CV_8UC3, cv::Scalar(255, 255, 255)),
                  styles[s]->filterName() + " (not drawn)");
            ++notDrawn;
            continue;
        }
        place(int(s) + 1, renderBGR(context, drawn), styles[s]->filterName());
    }
    if (!cv::imwrite(file, sheet)) {
        std::fprintf(stderr, "lineo: cannot write %s\n", file.c_str());
        return 1;
    }
    std::printf("sheet %s: %zu styles, %d not drawn\n", file.c_str(), styles.size(), notDrawn);
    return notDrawn > 0 ? 2 : 0;
}

// A plain per-frame XDoG: S = (1 + p)·G(σ) − p·G(kσ) on the grey frame, white where S ≥ ε, else 1 + tanh(φ(S − ε)).
// The bench reports it at two thresholds: ε = 0.25, the usual setting, and ε = 0.5, which draws more dark.
const double kXDoGThresholds[] = {0.25, 0.5};
cv::Mat xdog(const cv::Mat& bgr, double eps) {
    const double sigma = 1.0, k = 1.6, p = 20, phi = 10;
    cv::Mat grey, g1, g2;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(grey, CV_32F, 1.0 / 255);
    cv::GaussianBlur(grey, g1, cv::Size(), sigma);
    cv::GaussianBlur(grey, g2, cv::Size(), sigma * k);
    cv::Mat S = (1 + p) * g1 - p * g2, out(S.size(), CV_8UC1);
    for (int y = 0; y < S.rows; ++y)
        for (int x = 0; x < S.cols; ++x) {
            const float v = S.at<float>(y, x);
            const double t = v >= eps ? 1.0 : 1.0 + std::tanh(phi * (v - eps));
            out.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(255 * t);
        }
    cv::Mat bgrOut;
    cv::cvtColor(out, bgrOut, cv::COLOR_GRAY2BGR);
    return bgrOut;
}

// Mean change (in 1/255) of the output between consecutive frames where the input changed by less than
// 3/255 in every channel; the pixels so still, summed over all frame pairs, weigh equally.
struct Steadiness {
    double sum = 0, count = 0;
    void add(const cv::Mat& inA, const cv::Mat& inB, const cv::Mat& outA, const cv::Mat& outB) {
        cv::Mat din, dout;
        cv::absdiff(inA, inB, din);
        cv::absdiff(outA, outB, dout);
        for (int y = 0; y < din.rows; ++y)
            for (int x = 0; x < din.cols; ++x) {
                const cv::Vec3b d = din.at<cv::Vec3b>(y, x);
                if (d[0] >= 3 || d[1] >= 3 || d[2] >= 3) continue;
                const cv::Vec3b o = dout.at<cv::Vec3b>(y, x);
                sum += (double(o[0]) + o[1] + o[2]) / 3;
                count += 1;
            }
    }
    double mean() const { return count > 0 ? sum / count : 0; }
};

int measureClip(const std::string& file, int maxFrames, const std::shared_ptr<CIContext>& context,
                const std::vector<MQLineoSettingsV3Ref>& styles, const std::vector<std::string>& onlyStyles) {
    cv::VideoCapture clip(file);
    std::vector<cv::Mat> frames;
    cv::Mat f;
    while (int(frames.size()) < maxFrames && clip.read(f)) frames.push_back(f.clone());
    if (frames.size() < 2) {
        std::fprintf(stderr, "lineo: %s has fewer than two frames\n", file.c_str());
        return 1;
    }
    std::vector<CIImageRef> inputs;
    for (const auto& frame : frames) inputs.push_back(frameImage(frame));
    const CGSize size = CGSizeMake(frames[0].cols, frames[0].rows);

    std::printf("clip %s: %zu frames of %dx%d\n", file.c_str(), frames.size(), frames[0].cols, frames[0].rows);
    std::vector<Steadiness> plains;
    for (double eps : kXDoGThresholds) {
        Steadiness plain;
        cv::Mat previous = xdog(frames[0], eps);
        for (size_t i = 1; i < frames.size(); ++i) {
            cv::Mat next = xdog(frames[i], eps);
            plain.add(frames[i - 1], frames[i], previous, next);
            previous = next;
        }
        char name[64];
        std::snprintf(name, sizeof name, "xdog_eps%.2f_still_change", eps);
        print(name, plain.mean(), "/255");
        plains.push_back(plain);
    }
    for (size_t s = 0; s < styles.size(); ++s) {
        const auto& st = *styles[s];
        const std::string style = st.filterName();
        if (!onlyStyles.empty() && std::find(onlyStyles.begin(), onlyStyles.end(), style) == onlyStyles.end()) continue;
        auto filter = exportFilter(size, styles);  // one filter per style, fed frame after frame
        filter->setCurrentFilterIndex(int64_t(s));
        Steadiness steady;
        cv::Mat last;  // the drawing of the frame before, empty when that frame was not drawn
        int notDrawn = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            CIImageRef drawn = filter->processCIImage(inputs[i]);
            if (!drawn) {
                ++notDrawn;
                last.release();
                continue;
            }
            cv::Mat out = renderBGR(context, drawn);
            if (!last.empty()) steady.add(frames[i - 1], frames[i], last, out);
            last = out;
        }
        if (notDrawn > 0) std::printf("%s_frames_not_drawn %d frames\n", style.c_str(), notDrawn);
        // Textures that move by design every few frames.
        std::string moves;
        if (st.linesAddBlobbyTexture() && st.linesAddBlobbyTextureCycle() < int64_t(frames.size()))
            moves += " lines-texture/" + std::to_string(st.linesAddBlobbyTextureCycle());
        if (st.postBlobsAddTexture() && st.postBlobsAddTextureCycle() < int64_t(frames.size()))
            moves += " blobs-texture/" + std::to_string(st.postBlobsAddTextureCycle());
        std::string ratios;
        for (size_t k = 0; k < plains.size(); ++k) {
            char r[64];
            std::snprintf(r, sizeof r, "%s%.2fx xdog eps %.2f", k ? ", " : "",
                          plains[k].mean() > 0 ? steady.mean() / plains[k].mean() : 0.0, kXDoGThresholds[k]);
            ratios += r;
        }
        std::printf("%s_still_change %.3f /255 (%s)%s\n", style.c_str(), steady.mean(), ratios.c_str(),
                    moves.empty() ? "" : (" moves:" + moves).c_str());
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> threadCounts = {8, 2};
    int frames = 3;
    std::string outDir;
    std::vector<std::string> photos, onlyStyles;
    std::string onlySize, sheetFile, clipFile;
    int setNumber = 8;
    bool framesGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc)
            threadCounts = {std::max(1, std::atoi(argv[++i]))};
        else if (a == "--frames" && i + 1 < argc)
            frames = std::max(1, std::atoi(argv[++i])), framesGiven = true;
        else if (a == "--out" && i + 1 < argc)
            outDir = argv[++i];
        else if (a == "--style" && i + 1 < argc)
            onlyStyles.push_back(argv[++i]);
        else if (a == "--size" && i + 1 < argc)
            onlySize = argv[++i];
        else if (a == "--set" && i + 1 < argc)
            setNumber = std::atoi(argv[++i]);
        else if (a == "--sheet" && i + 1 < argc)
            sheetFile = argv[++i];
        else if (a == "--clip" && i + 1 < argc)
            clipFile = argv[++i];
        else if (a == "--help" || a == "-h") {
            std::printf(
                "usage: lineo [--threads N] [--frames N] [--out DIR] [--style NAME] [--size WxH] [--set N]\n"
                "             [--sheet FILE] [--clip FILE] [photo ...]\n");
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

    // The set as the app builds it: the list styles, then every pack's styles.
    NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
    auto set = MQLineoStyleSets::build(setNumber);
    std::vector<MQLineoSettingsV3Ref> styles = set.styles;
    for (const auto& pack : set.packs)
        styles.insert(styles.end(), pack->childStyles().begin(), pack->childStyles().end());
    if (styles.empty()) {
        std::fprintf(stderr, "lineo: there is no style set %d\n", setNumber);
        return 1;
    }
    const auto context = CIContext::contextWithOptions({});
    CIContext::setThreadCount(threadCounts.front());
    cv::setNumThreads(threadCounts.front());
    if (!clipFile.empty()) return measureClip(clipFile, framesGiven ? frames : 120, context, styles, onlyStyles);

    std::vector<std::pair<std::string, CIImageRef>> sources;
    for (const auto& path : photos) {
        auto ui = UIImage::imageWithContentsOfFile(path);
        if (!ui) {
            std::fprintf(stderr, "lineo: cannot read %s\n", path.c_str());
            continue;
        }
        // Upright by the file's EXIF orientation, as the app's import turns a photo.
        CIImageOptions upright;
        upright.applyOrientationProperty = true;
        sources.push_back({stem(path), CIImage::imageWithUIImage(ui, upright)});
    }
    if (sources.empty()) return 1;
    if (!sheetFile.empty() && !onlyStyles.empty())
        std::erase_if(styles, [&](const MQLineoSettingsV3Ref& st) {
            return std::find(onlyStyles.begin(), onlyStyles.end(), st->filterName()) == onlyStyles.end();
        });
    if (!sheetFile.empty())
        return writeSheet(sheetFile, context, renderBGR(context, frameFrom(sources[0].second, 938, 750)), styles);

    const std::vector<CGSize> sizes = {{938, 750}, {1132, 750}};
    int framesNotDrawn = 0;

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
                int notDrawn = 0;
                for (size_t p = 0; p < frameImages.size(); ++p) {
                    bool drewLast = false;
                    for (int k = -1; k < frames; ++k) {  // k = -1 warms the caches
                        const auto t0 = Clock::now();
                        CIImageRef drawn = filter->processCIImage(frameImages[p]);
                        drewLast = drawn != nullptr;
                        // A frame not drawn is reported, never timed: its time would be the time of failing.
                        if (!drawn) {
                            ++notDrawn;
                            std::fprintf(stderr, "lineo: %s drew nothing on %s at %s\n", style.c_str(),
                                         inputs[p].first.c_str(), dim.c_str());
                            continue;
                        }
                        context->render(drawn, out.data, ptrdiff_t(out.step), drawn->extent(), kCIFormatBGRA8);
                        if (k >= 0) ms.push_back(msSince(t0));
                    }
                    // Only a drawing of this photo is written, never what the buffer held before.
                    if (drewLast && !outDir.empty() && threads == threadCounts.front())
                        cv::imwrite(outDir + "/" + inputs[p].first + "_" + style + "_" + dim + ".png", out);
                }
                framesNotDrawn += notDrawn;
                if (notDrawn > 0) print(style + "_" + dim + t + "_frames_not_drawn", notDrawn, "frames");
                if (ms.empty()) continue;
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
    return framesNotDrawn > 0 ? 2 : 0;
}
