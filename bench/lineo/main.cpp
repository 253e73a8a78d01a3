// Line-drawing renderer benchmark. Renders every style of the bundled set
// through an export (not live) filter on 938 × 750 and 1132 × 750 frames cut
// from a few photographs, and the same frames through OpenCV's stylization and
// pencil sketch, as a peer's cost for this kind of work. Prints one line per
// figure: `name value unit`.
//
// Usage: lineo [--generation N] [--threads N] [--frames N] [--out DIR] [--set S] [--aa] [--sheet FILE] [--clip FILE]
//              [--live] [--movie] [photo …]
//   --generation N  the filter generation drawn (default 029, the live filter; `lineo --help` lists
//                the registered ones, tools/generations/). Another generation is timed beside 029's
//                default set on the same frames (its ratio to 029); work its owner does on the OpenCV
//                hook (a palette) is timed apart. Every generation is driven as the pipeline drives a
//                filter wrapper: processCVImage on the BGRA frame, then processCIImage over its bytes.
//   --threads N  render threads (default: 8, then 2)
//   --frames N   timed frames per photo, style and size (default 3); with --clip, the clip's frames used
//   --out DIR    also write every rendered frame as DIR/<photo>_<style>_<size>.png
//   --style NAME only this style (repeatable)
//   --size WxH   only this frame size (938x750 or 1132x750)
//   --set S      the generation's style set (029: default 8, the one the app loads)
//   --aa         the final drawing smoothed as the live preview smooths it (FXAA and the sharpening after it)
//   --sheet FILE instead of timing: one contact sheet of every style on every photo (a block of rows
//                per photo), labelled;
//                each drawing's share of near-black pixels (luma below 0.2) and of those in solid
//                masses printed beside the photo's own
//   --helpers    instead of timing styles: the earlier generations' helpers — the point tracker per frame
//                at 1132 x 750 and each spot palette per call on a clip's frames (--clip FILE, default the
//                bundled tree.avi; --frames N of them, default 120), and Delaunay on 79 points beside
//                cv::Subdiv2D
//   --clip FILE  instead of timing: the clip's frames through one export filter per style; per style
//                the mean change of the output between frames where the input changed by less than
//                3/255, beside a plain per-frame XDoG on the same frames (at thresholds 0.25 and 0.5);
//                and the same on the wall alone (the pixels within 8/255 through the whole clip: the
//                inside of an evenly coloured moving subject is not), with the share of the wall's pixels
//                that changed by more than 20 levels in a frame pair
//                (with --out DIR each drawn frame written as DIR/<clip>_<style>_<frame>.png)
//   --live       with --clip: the clip through a live filter, as the camera screen draws it (frames
//                1/30 s apart on a manual clock, each style's opening transition played out first)
//   --movie      with --clip: the clip's frames drawn in order as a movie or GIF export draws them,
//                still areas held from frame to frame (without it each frame is drawn alone, as a photo)
// Photos are turned upright by their EXIF orientation. A frame a style does not draw is reported
// (`…_frames_not_drawn`), left out of the timings and never written; the tool then exits with 2.
//   photos       image files (default: a few bundled test photographs)
#include "bench/BenchDrawings.h"
#include "bench/BenchSupport.h"
#include "generations/LineoGenerations.h"
#include "helpers.h"

#include "app/rendering/MQVideoLineoFilterAbstract.h"

#include <CoreImage/CIContext.h>
#include <Foundation/ProcessClock.h>
#include <Foundation/NSBundle.h>
#include <UIKit/UIImage.h>

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>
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

using bench::msSince;
using bench::print;
using bench::renderBGR;
using Clock = std::chrono::steady_clock;

/// The frame sizes timed (and written with --out).
const std::vector<CGSize> kSizes = {{938, 750}, {1132, 750}};

struct Figures {
    double median = 0, worst = 0;
};

Figures summarise(std::vector<double> ms) {
    Figures f;
    if (ms.empty()) return f;
    f.median = bench::median(ms);
    f.worst = *std::max_element(ms.begin(), ms.end());
    return f;
}

std::string stem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

/// --aa: the live preview's smoothing of the final drawing.
bool gLiveSmoothing = false;

/// A generation's filter for frames of `size`; exits with a message when the set is unknown.
LineoGenerationRun makeRun(const LineoGeneration& g, CGSize size, const std::string& set) {
    std::string error;
    auto run = g.make(size, set, error);
    if (!run) {
        std::fprintf(stderr, "lineo: generation %s: %s\n", g.number.c_str(), error.c_str());
        std::exit(1);
    }
    if (gLiveSmoothing)
        if (auto lineo = std::dynamic_pointer_cast<MQVideoLineoFilterAbstract>(run->filter)) lineo->setUseAA(true);
    return std::move(*run);
}

/// One frame through the run as the pipeline passes it, on a copy of the BGR picture.
CIImageRef draw(LineoGenerationRun& run, const cv::Mat& bgr, cv::Mat& bytes, double* ownerSeconds = nullptr,
                const std::shared_ptr<MQLineoStillHolds>& holds = nullptr) {
    cv::cvtColor(bgr, bytes, cv::COLOR_BGR2BGRA);
    return drawLineoFrame(run, bytes, ownerSeconds, holds);
}

// Where a drawing lays its darkest ink: the share of pixels darker than 0.2 in luma, and the share
// that lies in solid masses (dark pixels left after an opening by a 9 × 9 square, which removes
// lines and small marks but keeps filled areas). A photo's own figures say where its real darks are.
struct Darkness {
    double nearBlack = 0, masses = 0;
};
Darkness darknessOf(const cv::Mat& bgr) {
    cv::Mat grey, dark, opened;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::compare(grey, 51, dark, cv::CMP_LT);
    cv::morphologyEx(dark, opened, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9)));
    const double n = double(grey.total());
    return {cv::countNonZero(dark) / n, cv::countNonZero(opened) / n};
}
void printDarkness(const std::string& name, const cv::Mat& bgr) {
    const Darkness d = darknessOf(bgr);
    std::printf("%s_near_black %.1f %% (in masses %.1f %%)\n", name.c_str(), 100 * d.nearBlack, 100 * d.masses);
}

// One labelled tile per style (and the photo first), six to a row, in one block of rows per
// photo; each tile's darkness printed (with the photo's name when there are several).
int writeSheet(const std::string& file, const std::shared_ptr<CIContext>& context,
               const std::vector<std::pair<std::string, cv::Mat>>& photos, const LineoGeneration& g,
               const std::string& set, const std::vector<std::string>& onlyStyles) {
    const CGSize size = CGSizeMake(photos.front().second.cols, photos.front().second.rows);
    auto run = makeRun(g, size, set);
    std::vector<size_t> chosen;
    for (size_t s = 0; s < run.styleNames.size(); ++s)
        if (onlyStyles.empty() ||
            std::find(onlyStyles.begin(), onlyStyles.end(), run.styleNames[s]) != onlyStyles.end())
            chosen.push_back(s);
    const int tileW = 375, tileH = 300, columns = 6;
    const int rowsPerPhoto = bench::ContactSheet::rowsFor(int(chosen.size()) + 1, columns);
    bench::ContactSheet sheet(tileW, tileH, 30, tileH + 22, columns, int(photos.size()) * rowsPerPhoto);
    int notDrawn = 0;
    cv::Mat bytes;
    for (size_t p = 0; p < photos.size(); ++p) {
        const auto& [photoName, photo] = photos[p];
        const std::string prefix = photos.size() > 1 ? photoName + "_" : "";
        auto place = [&](int i, const cv::Mat& bgr, const std::string& name) {
            sheet.place(int(p) * rowsPerPhoto, i, bgr, name);
        };
        place(0, photo, photos.size() > 1 ? photoName : "photo");
        printDarkness(prefix + "photo", photo);
        for (size_t i = 0; i < chosen.size(); ++i) {
            const std::string& name = run.styleNames[chosen[i]];
            run.selectStyle(chosen[i]);
            CIImageRef drawn = draw(run, photo, bytes);
            if (!drawn) {
                // The tile stays blank and says so.
                std::fprintf(stderr, "lineo: %s drew nothing on %s\n", name.c_str(), photoName.c_str());
                place(int(i) + 1, cv::Mat(tileH, tileW, CV_8UC3, cv::Scalar(255, 255, 255)), name + " (not drawn)");
                ++notDrawn;
                continue;
            }
            const cv::Mat tile = renderBGR(context, drawn);
            printDarkness(prefix + name, tile);
            place(int(i) + 1, tile, name);
        }
    }
    if (!sheet.write("lineo", file)) return 1;
    std::printf("sheet %s: generation %s set %s, %zu styles on %zu photos, %d not drawn\n", file.c_str(),
                g.number.c_str(), set.c_str(), chosen.size(), photos.size(), notDrawn);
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

// Whether a pixel's input changed by 3/255 or more in some channel between two frames.
bool inputMoved(const cv::Vec3b& d) { return d[0] >= 3 || d[1] >= 3 || d[2] >= 3; }

// Mean change (in 1/255) of the output between consecutive frames where the input changed by less than
// 3/255 in every channel; the pixels so still, summed over all frame pairs, weigh equally. The inside
// of an evenly coloured moving subject (a plain sleeve) counts as still there, as its own pixels keep
// their colour from frame to frame. The wall is counted apart: the pixels whose input stayed within
// the camera's noise through the whole clip (`wall`), with the share of them whose output changed by
// more than 20 levels (the mean of its channels) in a frame pair.
struct Steadiness {
    double sum = 0, count = 0;
    double wallSum = 0, wallCount = 0, wallJumps = 0;
    void add(const cv::Mat& inA, const cv::Mat& inB, const cv::Mat& outA, const cv::Mat& outB, const cv::Mat& wall) {
        cv::Mat din, dout;
        cv::absdiff(inA, inB, din);
        cv::absdiff(outA, outB, dout);
        for (int y = 0; y < din.rows; ++y)
            for (int x = 0; x < din.cols; ++x) {
                if (inputMoved(din.at<cv::Vec3b>(y, x))) continue;
                const cv::Vec3b o = dout.at<cv::Vec3b>(y, x);
                const double change = (double(o[0]) + o[1] + o[2]) / 3;
                sum += change;
                count += 1;
                if (!wall.at<uint8_t>(y, x)) continue;
                wallSum += change;
                wallCount += 1;
                if (change > 20) wallJumps += 1;
            }
    }
    double mean() const { return count > 0 ? sum / count : 0; }
    double wallMean() const { return wallCount > 0 ? wallSum / wallCount : 0; }
    double wallJumpShare() const { return wallCount > 0 ? wallJumps / wallCount : 0; }
};

// 255 where the input stayed within the camera's noise through the whole clip: no channel's highest
// and lowest value more than 8/255 apart.
cv::Mat stillThroughout(const std::vector<cv::Mat>& frames) {
    cv::Mat lo = frames[0].clone(), hi = frames[0].clone();
    for (const cv::Mat& f : frames) {
        cv::min(lo, f, lo);
        cv::max(hi, f, hi);
    }
    cv::Mat range, wall(frames[0].size(), CV_8UC1);
    cv::absdiff(hi, lo, range);
    for (int y = 0; y < range.rows; ++y)
        for (int x = 0; x < range.cols; ++x) {
            const cv::Vec3b r = range.at<cv::Vec3b>(y, x);
            wall.at<uint8_t>(y, x) = r[0] <= 8 && r[1] <= 8 && r[2] <= 8 ? 255 : 0;
        }
    return wall;
}

int measureClip(const std::string& file, int maxFrames, const std::shared_ptr<CIContext>& context,
                const LineoGeneration& g, const std::string& set, const std::vector<std::string>& onlyStyles, bool live,
                bool movie, const std::string& outDir) {
    cv::VideoCapture clip(file);
    std::vector<cv::Mat> frames;
    cv::Mat f;
    while (int(frames.size()) < maxFrames && clip.read(f)) frames.push_back(f.clone());
    if (frames.size() < 2) {
        std::fprintf(stderr, "lineo: %s has fewer than two frames\n", file.c_str());
        return 1;
    }
    const CGSize size = CGSizeMake(frames[0].cols, frames[0].rows);

    std::printf("clip %s: %zu frames of %dx%d\n", file.c_str(), frames.size(), frames[0].cols, frames[0].rows);
    const cv::Mat wall = stillThroughout(frames);
    print("wall_share", double(cv::countNonZero(wall)) / double(wall.total()), "of the frame");
    std::vector<Steadiness> plains;
    for (double eps : kXDoGThresholds) {
        Steadiness plain;
        cv::Mat previous = xdog(frames[0], eps);
        for (size_t i = 1; i < frames.size(); ++i) {
            cv::Mat next = xdog(frames[i], eps);
            plain.add(frames[i - 1], frames[i], previous, next, wall);
            previous = next;
        }
        char name[64];
        std::snprintf(name, sizeof name, "xdog_eps%.2f_still_change", eps);
        print(name, plain.mean(), "/255");
        std::snprintf(name, sizeof name, "xdog_eps%.2f_wall_change", eps);
        print(name, plain.wallMean(), "/255");
        std::snprintf(name, sizeof name, "xdog_eps%.2f_wall_jumps", eps);
        print(name, plain.wallJumpShare(), "of the wall");
        plains.push_back(plain);
    }
    const size_t styleCount = makeRun(g, size, set).styleNames.size();
    cv::Mat bytes;
    for (size_t s = 0; s < styleCount; ++s) {
        auto run = makeRun(g, size, set);  // one filter per style, fed frame after frame
        const std::string style = run.styleNames[s];
        if (!onlyStyles.empty() && std::find(onlyStyles.begin(), onlyStyles.end(), style) == onlyStyles.end()) continue;
        run.selectStyle(s);
        if (live) {
            // The camera screen's filter: live, its style's opening transition played out before
            // the first frame, one frame every 1/30 s after it.
            if (auto lineo = std::dynamic_pointer_cast<MQVideoLineoFilterAbstract>(run.filter))
                lineo->setIgnoreTransitions(false);
            ProcessClock::advance(10);
        }
        // A movie's frames share one holds, made afresh for each style's movie.
        const auto holds = movie ? std::make_shared<MQLineoStillHolds>() : nullptr;
        Steadiness steady;
        cv::Mat last;  // the drawing of the frame before, empty when that frame was not drawn
        int notDrawn = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (live) ProcessClock::advance(1.0 / 30);
            CIImageRef drawn = draw(run, frames[i], bytes, nullptr, holds);
            if (!drawn) {
                ++notDrawn;
                last.release();
                continue;
            }
            cv::Mat out = renderBGR(context, drawn);
            if (!outDir.empty()) {
                char name[32];
                std::snprintf(name, sizeof name, "_%04zu.png", i);
                cv::imwrite(outDir + "/" + stem(file) + "_" + style + name, out);
            }
            if (!last.empty()) steady.add(frames[i - 1], frames[i], last, out, wall);
            last = out;
        }
        if (notDrawn > 0) std::printf("%s_frames_not_drawn %d frames\n", style.c_str(), notDrawn);
        // Textures that move by design every few frames.
        const std::string moves = run.movesByDesign ? run.movesByDesign(s, frames.size()) : "";
        std::string ratios;
        for (size_t k = 0; k < plains.size(); ++k) {
            char r[64];
            std::snprintf(r, sizeof r, "%s%.2fx xdog eps %.2f", k ? ", " : "",
                          plains[k].mean() > 0 ? steady.mean() / plains[k].mean() : 0.0, kXDoGThresholds[k]);
            ratios += r;
        }
        std::printf("%s_still_change %.3f /255 (%s)%s\n", style.c_str(), steady.mean(), ratios.c_str(),
                    moves.empty() ? "" : (" moves:" + moves).c_str());
        std::printf("%s_wall_change %.3f /255 (xdog eps %.2f: %.3f)\n", style.c_str(), steady.wallMean(),
                    kXDoGThresholds[0], plains[0].wallMean());
        std::printf("%s_wall_jumps %.4f of the wall\n", style.c_str(), steady.wallJumpShare());
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

namespace {

struct StyleTimes {
    std::vector<double> all;
    double worstMedian = 0;
    int notDrawn = 0;
};

/// Every chosen style of `run` on every frame, `frames` times after one warm-up; per-style median and
/// worst printed under `prefix`; the owner's OpenCV-hook work timed apart.
StyleTimes timeStyles(LineoGenerationRun& run, const std::vector<std::pair<std::string, cv::Mat>>& inputs, int frames,
                      const std::vector<std::string>& onlyStyles, const std::string& prefix, const std::string& suffix,
                      const std::string& dim, const std::string& outDir, const std::shared_ptr<CIContext>& context) {
    StyleTimes times;
    cv::Mat out, bytes;
    for (size_t s = 0; s < run.styleNames.size(); ++s) {
        const std::string style = run.styleNames[s];
        if (!onlyStyles.empty() && std::find(onlyStyles.begin(), onlyStyles.end(), style) == onlyStyles.end()) continue;
        run.selectStyle(s);
        std::vector<double> ms;
        int notDrawn = 0;
        for (const auto& [name, bgr] : inputs) {
            bool drewLast = false;
            for (int k = -1; k < frames; ++k) {  // k = -1 warms the caches
                cv::cvtColor(bgr, bytes, cv::COLOR_BGR2BGRA);
                double ownerSeconds = 0;
                const auto t0 = Clock::now();
                CIImageRef drawn = drawLineoFrame(run, bytes, &ownerSeconds);
                drewLast = drawn != nullptr;
                // A frame not drawn is reported, never timed: its time would be the time of failing.
                if (!drawn) {
                    ++notDrawn;
                    std::fprintf(stderr, "lineo: %s drew nothing on %s at %s\n", style.c_str(), name.c_str(),
                                 dim.c_str());
                    continue;
                }
                // The drawing is rendered at its own extent: a style whose canvas is smaller than the
                // requested size leaves no pixels of an earlier frame around it.
                const CGRect extent = drawn->extent();
                out.create(int(std::lround(extent.size.height)), int(std::lround(extent.size.width)), CV_8UC4);
                context->render(drawn, out.data, ptrdiff_t(out.step), extent, kCIFormatBGRA8);
                if (k >= 0) ms.push_back(msSince(t0) - ownerSeconds * 1000);
            }
            // Only a drawing of this photo is written, never what the buffer held before.
            if (drewLast && !outDir.empty())
                cv::imwrite(outDir + "/" + name + "_" + prefix + style + "_" + dim + ".png", out);
        }
        times.notDrawn += notDrawn;
        if (notDrawn > 0) print(prefix + style + "_" + dim + suffix + "_frames_not_drawn", notDrawn, "frames");
        if (ms.empty()) continue;
        const Figures f = summarise(ms);
        print(prefix + style + "_" + dim + suffix + "_median_ms", f.median, "ms");
        print(prefix + style + "_" + dim + suffix + "_worst_ms", f.worst, "ms");
        times.worstMedian = std::max(times.worstMedian, f.median);
        times.all.insert(times.all.end(), ms.begin(), ms.end());
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> threadCounts = {8, 2};
    int frames = 3;
    std::string outDir;
    std::vector<std::string> photos, onlyStyles;
    std::string onlySize, sheetFile, clipFile, set, generationNumber = "029";
    bool live = false, movie = false;
    bool framesGiven = false, helpers = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        int threads = 0;
        std::string style;
        if (bench::countOption(argc, argv, i, "--threads", threads))
            threadCounts = {threads};
        else if (bench::countOption(argc, argv, i, "--frames", frames))
            framesGiven = true;
        else if (bench::textOption(argc, argv, i, "--style", style))
            onlyStyles.push_back(style);
        else if (bench::textOption(argc, argv, i, "--out", outDir) ||
                 bench::textOption(argc, argv, i, "--size", onlySize) ||
                 bench::textOption(argc, argv, i, "--set", set) ||
                 bench::textOption(argc, argv, i, "--generation", generationNumber) ||
                 bench::textOption(argc, argv, i, "--sheet", sheetFile) ||
                 bench::textOption(argc, argv, i, "--clip", clipFile))
            continue;
        else if (a == "--helpers")
            helpers = true;
        else if (a == "--live")
            live = true;
        else if (a == "--movie")
            movie = true;
        else if (a == "--aa")
            gLiveSmoothing = true;
        else if (a == "--help" || a == "-h") {
            std::printf(
                "usage: lineo [--generation N] [--threads N] [--frames N] [--out DIR] [--style NAME] [--size WxH]\n"
                "             [--set S] [--aa] [--sheet FILE] [--clip FILE] [--live] [--movie] [--helpers] [photo "
                "...]\ngenerations:\n");
            for (const auto& [number, g] : lineoGenerations())
                std::printf("  %s  %s; sets %s (default %s)\n", number.c_str(), g.description.c_str(), g.sets.c_str(),
                            g.defaultSet.c_str());
            return 0;
        } else
            photos.push_back(a);
    }
    const LineoGeneration* generation = lineoGeneration(generationNumber);
    const LineoGeneration* reference = lineoGeneration("029");
    if (!generation || !reference) {
        std::fprintf(stderr, "lineo: there is no generation %s (there are %s)\n", generationNumber.c_str(),
                     lineoGenerationNumbers().c_str());
        return 1;
    }
    if (set.empty()) set = generation->defaultSet;
    photos = bench::photosOrDefault(photos);
    if (!outDir.empty()) std::filesystem::create_directories(outDir);

    NSBundle::setMainBundle(NSBundle::bundleWithPath(WEMBLE_APP_RESOURCES_DIR));
    {
        // An unknown set ends here; so do a size the bench does not draw and a style the set lacks,
        // which would otherwise draw nothing and report success.
        const auto probe = makeRun(*generation, CGSizeMake(938, 750), set);
        if (!bench::sizeIsDrawn("lineo", onlySize, kSizes)) return 1;
        for (const auto& style : onlyStyles)
            if (std::find(probe.styleNames.begin(), probe.styleNames.end(), style) == probe.styleNames.end()) {
                std::string names;
                for (const auto& n : probe.styleNames) names += (names.empty() ? "" : ", ") + n;
                std::fprintf(stderr, "lineo: set %s of generation %s has no style %s (it has %s)\n", set.c_str(),
                             generation->number.c_str(), style.c_str(), names.c_str());
                return 1;
            }
    }
    const auto context = CIContext::contextWithOptions({});
    bench::useThreads(threadCounts.front());
    if (helpers) {
        const std::string clip = clipFile.empty() ? bench::photosFolder() + "/tree.avi" : clipFile;
        return timeGenerationHelpers(clip, framesGiven ? frames : 120, threadCounts);
    }
    if (!clipFile.empty()) {
        if (live) ProcessClock::useManualClock();
        return measureClip(clipFile, framesGiven ? frames : 120, context, *generation, set, onlyStyles, live, movie,
                           outDir);
    }

    // Upright by the file's EXIF orientation, as the app's import turns a photo.
    const auto sources = bench::readPhotos("lineo", photos);
    if (sources.empty()) return 1;
    if (!sheetFile.empty()) {
        std::vector<std::pair<std::string, cv::Mat>> frames;
        for (const auto& [name, photo] : sources)
            frames.push_back({name, renderBGR(context, lineoFrameFrom(photo, 938, 750))});
        return writeSheet(sheetFile, context, frames, *generation, set, onlyStyles);
    }

    const bool other = generation != reference;
    const std::string prefix = other ? "g" + generation->number + "_" : "";
    int framesNotDrawn = 0;

    for (int threads : threadCounts) {
        bench::useThreads(threads);
        const std::string t = "_t" + std::to_string(threads);
        for (const CGSize size : kSizes) {
            const std::string dim = bench::sizeName(size);
            if (!onlySize.empty() && onlySize != dim) continue;
            // Decoded once, so the timings measure the renderer, not the decoder.
            std::vector<std::pair<std::string, cv::Mat>> inputs;
            for (const auto& [name, photo] : sources)
                inputs.push_back({name, renderBGR(context, lineoFrameFrom(photo, size.width, size.height))});

            auto run = makeRun(*generation, size, set);
            const std::string written = threads == threadCounts.front() ? outDir : "";
            const StyleTimes times = timeStyles(run, inputs, frames, onlyStyles, prefix, t, dim, written, context);
            framesNotDrawn += times.notDrawn;
            const Figures lineo = summarise(times.all);
            print(prefix + "lineo_all_styles_" + dim + t + "_median_ms", lineo.median, "ms");
            print(prefix + "lineo_slowest_style_" + dim + t + "_median_ms", times.worstMedian, "ms");
            if (run.palette) {
                // The owner's palette per call (the runs above compute it every kLineoPaletteEvery frames).
                std::vector<double> palette;
                cv::Mat bytes;
                for (const auto& [name, bgr] : inputs)
                    for (int k = 0; k < 5 * frames; ++k) {
                        cv::cvtColor(bgr, bytes, cv::COLOR_BGR2BGRA);
                        IplImage frame = cvIplImage(bytes);
                        const auto t0 = Clock::now();
                        run.palette(&frame);
                        palette.push_back(msSince(t0));
                    }
                const Figures p = summarise(palette);
                print(prefix + "palette_" + dim + t + "_median_ms", p.median, "ms");
                print(prefix + "palette_" + dim + t + "_worst_ms", p.worst, "ms");
            }
            if (other) {
                // 029's default set on the same frames, in the same conditions, for the ratio.
                auto ref = makeRun(*reference, size, reference->defaultSet);
                const StyleTimes refTimes = timeStyles(ref, inputs, frames, {}, "g029_", t, dim, "", context);
                const Figures r = summarise(refTimes.all);
                print("g029_lineo_all_styles_" + dim + t + "_median_ms", r.median, "ms");
                if (r.median > 0) {
                    print(prefix + "over_029_" + dim + t + "_median", lineo.median / r.median, "x");
                    print(prefix + "slowest_over_029_slowest_" + dim + t, times.worstMedian / refTimes.worstMedian,
                          "x");
                }
                continue;
            }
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
