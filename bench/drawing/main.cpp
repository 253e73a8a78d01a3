// Drawing model benchmark. Prints one `name value unit` line per figure:
//   - a live stroke: 2,000 timestamped samples fed to a composite path, updated
//     after each sample (the time of every update: median, 95th percentile, max);
//   - a redraw of 200 composite strokes into a 1920 × 1080 context, beside Cairo
//     stroking the same fitted curves at constant width;
//   - closest point, length and split of a cubic beside lib2geom, with the
//     largest gap between the two answers;
//   - elementsAtPoint over 1,000 paths;
//   - a 1,000-stamp brush stroke on a 2048 × 2048 canvas (the time of each flush);
//   - one stroke of 8,000 and of 30,000 smooth points: its archive read and one
//     draw (each should cost time in proportion to the points), in wall time, in
//     the thread's CPU time, and the pages each touched for the first time;
//   - the same drawings opened and drawn into a PNG by `sketch --render` in a process of
//     its own, as a person opens one (wall and CPU time of the whole process and the pages it
//     touched for the first time), beside an empty drawing: what the process costs apart from
//     the drawing.
//
// Usage: drawing [--threads N] [--runs N] | drawing --long-stroke N FILE
//   --threads N  Core Image render threads (default 2); the drawing model itself runs on one thread
//   --runs N     repetitions of the redraw and query timings (default 20)
//   --long-stroke N FILE   writes the long stroke of N points to FILE (a drawing to open by hand) and ends
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/Brush/MQBrushPainter.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/Elements/Paths/Path, Smooth/MQDrawingPathSmooth.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/MQDrawing.h"
#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/MQDrawingGeometry.h"

#include <CoreGraphics/CGContext.h>
#include <CoreImage/CIContext.h>
#include <Foundation/NSData.h>

#include <2geom/bezier-curve.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

/// Minor page faults of the process so far (pages touched for the first time).
long pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

/// The calling thread's CPU time so far.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void print(const std::string& name, double value, const char* unit) {
    std::printf("%s %.4f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

/// A hand-like stroke: a wandering curve sampled every 1/120 s.
std::vector<std::pair<CGPoint, double>> strokeSamples(std::mt19937& rng, int count, CGPoint start, double scale) {
    std::uniform_real_distribution<double> turn(-0.25, 0.25), speed(0.6, 1.4);
    std::vector<std::pair<CGPoint, double>> s;
    double angle = std::uniform_real_distribution<double>(0, 2 * M_PI)(rng), bend = 0;
    CGPoint p = start;
    for (int i = 0; i < count; ++i) {
        s.push_back({p, i / 120.0});
        bend = 0.9 * bend + turn(rng) * 0.1;
        angle += bend;
        double step = 3 * scale * speed(rng);
        p = CGPointMake(p.x + std::cos(angle) * step, p.y + std::sin(angle) * step);
    }
    return s;
}

std::shared_ptr<MQDrawingPathComposite> compositeFrom(const std::vector<std::pair<CGPoint, double>>& samples) {
    auto c = MQDrawingPathComposite::path();
    c->setLineWidth(8);
    c->beginRawInput();
    for (auto& [p, t] : samples) c->rawInputPath()->addRawInputPoint(p, t);
    c->update();
    c->finalizeRawInput();
    c->update();
    return c;
}

void liveStroke(std::mt19937& rng) {
    auto samples = strokeSamples(rng, 2000, {960, 540}, 1);
    auto c = MQDrawingPathComposite::path();
    c->setLineWidth(8);
    c->beginRawInput();
    std::vector<double> t;
    for (auto& [p, ts] : samples) {
        auto a = Clock::now();
        c->rawInputPath()->addRawInputPoint(p, ts);
        c->update();
        t.push_back(ms(a, Clock::now()));
    }
    print("live_update_median", percentile(t, 0.5), "ms");
    print("live_update_p95", percentile(t, 0.95), "ms");
    print("live_update_max", *std::max_element(t.begin(), t.end()), "ms");
    print("live_points", double(c->count()), "count");
}

void redraw(std::mt19937& rng, int runs) {
    std::vector<std::shared_ptr<MQDrawingPathComposite>> strokes;
    std::uniform_real_distribution<double> x(100, 1820), y(100, 980);
    for (int i = 0; i < 200; ++i) strokes.push_back(compositeFrom(strokeSamples(rng, 120, {x(rng), y(rng)}, 1)));
    const int W = 1920, H = 1080;
    std::vector<uint8_t> pixels(size_t(W) * H * 4);
    // The window's layout (bytes B, G, R, A), which Cairo paints in place.
    auto ctx = CGBitmapContextCreate(pixels.data(), W, H, 8, W * 4, CGColorSpaceCreateDeviceRGB(),
                                     CGBitmapInfo(kCGImageAlphaPremultipliedFirst) | kCGBitmapByteOrder32Little);
    std::vector<double> ours, cairoTimes;
    for (int r = 0; r < runs; ++r) {
        // A redraw after every stroke changed: the outlines are rebuilt, as after an edit.
        for (auto& s : strokes)
            for (auto& d : s->displayPaths) d->update();
        auto a = Clock::now();
        CGContextClearRect(ctx, CGRectMake(0, 0, W, H));
        for (auto& s : strokes) s->drawInContext(ctx, 1);
        ours.push_back(ms(a, Clock::now()));
    }
    std::vector<double> cached;
    for (int r = 0; r < runs; ++r) {
        auto a = Clock::now();
        CGContextClearRect(ctx, CGRectMake(0, 0, W, H));
        for (auto& s : strokes) s->drawInContext(ctx, 1);
        cached.push_back(ms(a, Clock::now()));
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(surface);
    for (int r = 0; r < runs; ++r) {
        auto a = Clock::now();
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_set_line_width(cr, 8);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        for (auto& s : strokes) {
            const auto& pts = s->pathPoints();
            cairo_new_path(cr);
            cairo_move_to(cr, pts[0]->transformedPosition().x, pts[0]->transformedPosition().y);
            for (size_t i = 1; i < pts.size(); ++i) {
                auto& A = static_cast<MQDrawingPointBezier&>(*pts[i - 1]);
                auto& B = static_cast<MQDrawingPointBezier&>(*pts[i]);
                cairo_curve_to(cr, A.controlHandleOut().x, A.controlHandleOut().y, B.controlHandleIn().x,
                               B.controlHandleIn().y, B.transformedPosition().x, B.transformedPosition().y);
            }
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
        cairoTimes.push_back(ms(a, Clock::now()));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    const double o = percentile(ours, 0.5), c = percentile(cairoTimes, 0.5);
    print("redraw_200_rebuilt_median", o, "ms");
    print("redraw_200_cached_median", percentile(cached, 0.5), "ms");
    print("redraw_200_cairo_constant_width_median", c, "ms");
    print("redraw_rebuilt_over_cairo", o / c, "ratio");
    print("redraw_cached_over_cairo", percentile(cached, 0.5) / c, "ratio");
}

void cubics(std::mt19937& rng) {
    // Cubics the size of fitted stroke segments (chords up to 60 units, handles
    // within a third of the chord or so), queried from points within 20 units,
    // as hit tests ask.
    const int N = 20000;
    std::uniform_real_distribution<double> u(0, 1000), chord(-60, 60), jitter(-15, 15), near(-20, 20);
    struct Case {
        CGPoint p[4], q;
    };
    std::vector<Case> cases(N);
    for (auto& c : cases) {
        c.p[0] = CGPointMake(u(rng), u(rng));
        c.p[3] = CGPointMake(c.p[0].x + chord(rng), c.p[0].y + chord(rng));
        c.p[1] = CGPointMake(c.p[0].x + (c.p[3].x - c.p[0].x) / 3 + jitter(rng),
                             c.p[0].y + (c.p[3].y - c.p[0].y) / 3 + jitter(rng));
        c.p[2] = CGPointMake(c.p[3].x - (c.p[3].x - c.p[0].x) / 3 + jitter(rng),
                             c.p[3].y - (c.p[3].y - c.p[0].y) / 3 + jitter(rng));
        CGPoint mid =
            evaluateBezierAtInterval(c.p[0], c.p[1], c.p[2], c.p[3], std::uniform_real_distribution<double>(0, 1)(rng));
        c.q = CGPointMake(mid.x + near(rng), mid.y + near(rng));
    }
    auto geomOf = [](const Case& c) {
        return Geom::CubicBezier(Geom::Point(c.p[0].x, c.p[0].y), Geom::Point(c.p[1].x, c.p[1].y),
                                 Geom::Point(c.p[2].x, c.p[2].y), Geom::Point(c.p[3].x, c.p[3].y));
    };
    std::vector<CGPoint> ours(N);
    std::vector<Geom::Point> theirs(N);
    auto a = Clock::now();
    for (int i = 0; i < N; ++i)
        ours[size_t(i)] = closestPointOnBezier(cases[i].p[0], cases[i].p[1], cases[i].p[2], cases[i].p[3], cases[i].q);
    auto b = Clock::now();
    for (int i = 0; i < N; ++i) {
        auto g = geomOf(cases[size_t(i)]);
        theirs[size_t(i)] = g.pointAt(g.nearestTime(Geom::Point(cases[i].q.x, cases[i].q.y)));
    }
    auto c = Clock::now();
    // Where the two answers lie apart (more than one unit), the coarse search of 26
    // samples settled in another local minimum of nearly the same distance; those
    // are counted apart from the gaps of answers in the same minimum.
    std::vector<double> gapDistance, gapPoint;
    double otherMinimumGap = 0;
    int otherMinimum = 0;
    for (int i = 0; i < N; ++i) {
        const CGPoint q = cases[size_t(i)].q;
        double d1 = std::hypot(ours[size_t(i)].x - q.x, ours[size_t(i)].y - q.y);
        double d2 = std::hypot(theirs[size_t(i)][0] - q.x, theirs[size_t(i)][1] - q.y);
        double apart = std::hypot(ours[size_t(i)].x - theirs[size_t(i)][0], ours[size_t(i)].y - theirs[size_t(i)][1]);
        if (apart > 1) {
            ++otherMinimum;
            otherMinimumGap = std::max(otherMinimumGap, d1 - d2);
            continue;
        }
        gapDistance.push_back(std::fabs(d1 - d2));
        gapPoint.push_back(apart);
    }
    print("closest_point_ours", ms(a, b) * 1e6 / N, "ns");
    print("closest_point_lib2geom", ms(b, c) * 1e6 / N, "ns");
    print("closest_point_distance_gap_max", percentile(gapDistance, 1), "units");
    print("closest_point_point_gap_max", percentile(gapPoint, 1), "units");
    print("closest_point_other_local_minimum", 100.0 * otherMinimum / N, "percent");
    print("closest_point_other_local_minimum_distance_gap_max", otherMinimumGap, "units");

    double sum = 0, gapLength = 0, gapLength50 = 0;
    a = Clock::now();
    for (auto& k : cases) sum += lengthOfBezier(k.p[0], k.p[1], k.p[2], k.p[3], 5);
    b = Clock::now();
    for (auto& k : cases) sum += geomOf(k).length(0.01);
    c = Clock::now();
    for (auto& k : cases) {
        double g = geomOf(k).length(1e-6);
        gapLength = std::max(gapLength, std::fabs(lengthOfBezier(k.p[0], k.p[1], k.p[2], k.p[3], 5) - g) / g);
        gapLength50 = std::max(gapLength50, std::fabs(lengthOfBezier(k.p[0], k.p[1], k.p[2], k.p[3], 50) - g) / g);
    }
    print("length_ours_5_steps", ms(a, b) * 1e6 / N, "ns");
    print("length_lib2geom", ms(b, c) * 1e6 / N, "ns");
    print("length_5_steps_relative_gap_max", gapLength, "fraction");
    print("length_50_steps_relative_gap_max", gapLength50, "fraction");

    CGPoint L[4], R[4];
    double gapSplit = 0;
    a = Clock::now();
    for (auto& k : cases) {
        splitBezierAtInterval(k.p[0], k.p[1], k.p[2], k.p[3], 0.37, L, R);
        sum += L[3].x;
    }
    b = Clock::now();
    for (auto& k : cases) sum += geomOf(k).subdivide(0.37).first.finalPoint()[0];
    c = Clock::now();
    for (auto& k : cases) {
        splitBezierAtInterval(k.p[0], k.p[1], k.p[2], k.p[3], 0.37, L, R);
        auto halves = geomOf(k).subdivide(0.37);
        for (int j = 0; j < 4; ++j) {
            gapSplit = std::max(gapSplit, std::hypot(L[j].x - halves.first[j][0], L[j].y - halves.first[j][1]));
            gapSplit = std::max(gapSplit, std::hypot(R[j].x - halves.second[j][0], R[j].y - halves.second[j][1]));
        }
    }
    print("split_ours", ms(a, b) * 1e6 / N, "ns");
    print("split_lib2geom", ms(b, c) * 1e6 / N, "ns");
    print("split_gap_max", gapSplit, "units");
    if (sum == 42) std::printf("\n");
}

void hits(std::mt19937& rng, int runs) {
    std::vector<MQDrawingElementRef> paths;
    std::uniform_real_distribution<double> x(50, 1870), y(50, 1030);
    for (int i = 0; i < 1000; ++i) paths.push_back(compositeFrom(strokeSamples(rng, 40, {x(rng), y(rng)}, 1)));
    std::vector<double> t;
    size_t found = 0;
    for (int r = 0; r < runs * 50; ++r) {
        CGPoint q = CGPointMake(x(rng), y(rng));
        auto a = Clock::now();
        found += MQDrawing::elementsAtPoint(q, 10, paths).size();
        t.push_back(ms(a, Clock::now()));
    }
    print("hit_query_1000_paths_median", percentile(t, 0.5), "ms");
    print("hit_query_1000_paths_max", *std::max_element(t.begin(), t.end()), "ms");
    print("hit_query_results_per_query", double(found) / double(t.size()), "count");
}

void brush(std::mt19937& rng) {
    auto painter = MQBrushPainter::initWithContentSize({2048, 2048});
    const int n = 64;
    std::vector<uint8_t> px(size_t(n * n * 4), 0);
    for (int yy = 0; yy < n; ++yy)
        for (int xx = 0; xx < n; ++xx) {
            double r = std::hypot(xx + 0.5 - n / 2.0, yy + 0.5 - n / 2.0) / (n / 2.0);
            uint8_t v = uint8_t(std::lround(std::clamp(1.5 * (1 - r), 0.0, 1.0) * 255));
            std::memset(&px[size_t((yy * n + xx) * 4)], v, 4);
        }
    auto ctx =
        CGBitmapContextCreate(px.data(), n, n, 8, n * 4, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    painter->setBrushImage(CIImage::imageWithCGImage(CGBitmapContextCreateImage(ctx)));
    painter->setBrushSize(48);
    painter->setBrushColor(CIColor::colorWithRed(0.2, 0.3, 0.8, 0.7));
    auto path = strokeSamples(rng, 1000, {1024, 1024}, 2);
    std::vector<double> flushes, others;
    for (auto& [p, ts] : path) {
        const bool flushes11th = painter->pendingStamps() == 10;
        auto a = Clock::now();
        painter->paintAtNormalizedPoint(
            CGPointMake(std::clamp(p.x, 0.0, 2047.0) / 2048, std::clamp(p.y, 0.0, 2047.0) / 2048));
        (flushes11th ? flushes : others).push_back(ms(a, Clock::now()));
        (void)ts;
    }
    print("brush_flush_median", percentile(flushes, 0.5), "ms");
    print("brush_flush_max", *std::max_element(flushes.begin(), flushes.end()), "ms");
    print("brush_stamp_median", percentile(others, 0.5), "ms");
    print("brush_flushes", double(flushes.size()), "count");
}

/// A drawing of one stroke of n smooth points (corners at its ends): a long sine wave.
MQDrawingRef longStrokeDrawing(size_t n) {
    auto d = MQDrawing::make();
    auto stroke = MQDrawingPathComposite::path();
    std::vector<MQDrawingPointRef> points;
    for (size_t i = 0; i < n; ++i) {
        auto p = std::static_pointer_cast<MQDrawingPointBezier>(
            stroke->pathPointWithCGPoint({20 + double(i) * 0.05, 300 + 100 * std::sin(double(i) * 0.01)}));
        p->setSmoothMode(i == 0 || i + 1 == n ? kMQSmoothModeCorner : kMQSmoothModeSmooth);
        points.push_back(p);
    }
    stroke->setPathPoints(std::move(points));
    stroke->update();
    d->addElement(stroke);
    return d;
}

void longStroke() {
    for (size_t n : {size_t(8000), size_t(30000)}) {
        auto d = longStrokeDrawing(n);
        auto archive = d->archivedData();
        std::vector<uint8_t> pixels(512 * 512 * 4);
        auto ctx = CGBitmapContextCreate(pixels.data(), 512, 512, 8, 512 * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedLast);
        CGContextScaleCTM(ctx, 0.25, 0.25);
        auto a = Clock::now();
        const double cpuA = threadCpuMs();
        const long faultsA = pageFaults();
        auto back = MQDrawing::drawingWithData(*archive);
        auto b = Clock::now();
        const double cpuB = threadCpuMs();
        const long faultsB = pageFaults();
        if (back) back->drawInContext(ctx, 4);
        auto c = Clock::now();
        const double cpuC = threadCpuMs();
        const long faultsC = pageFaults();
        const std::string name = "long_stroke_" + std::to_string(n);
        print(name + "_archive_bytes", double(archive->size()), "bytes");
        print(name + "_read", ms(a, b), "ms");
        print(name + "_draw", ms(b, c), "ms");
        // The same on the thread's own clock: on a busy machine the wall time also counts the waits for a core.
        print(name + "_read_cpu", cpuB - cpuA, "ms");
        print(name + "_draw_cpu", cpuC - cpuB, "ms");
        // Pages the process first touched meanwhile: on a machine where that is slow, memory the
        // step takes afresh (rather than reuses) costs time apart from the step's own work.
        print(name + "_read_page_faults", double(faultsB - faultsA), "count");
        print(name + "_draw_page_faults", double(faultsC - faultsB), "count");
    }
}

#ifdef WEMBLE_SKETCH_PROGRAM
/// `sketch --render` of a drawing of n points (0: an empty drawing) in a child process.
void sketchRender(size_t n) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("wemble-drawing-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string in = (folder / "long.drawing").string(), out = (folder / "long.png").string();
    auto d = n ? longStrokeDrawing(n) : MQDrawing::make();
    auto archive = d->archivedData();
    if (!archive || !NSDataWriteToFile(*archive, in)) return;
    std::vector<std::string> args = {WEMBLE_SKETCH_PROGRAM, "--render", in, out};
    std::vector<char*> argvChild;
    for (auto& a : args) argvChild.push_back(a.data());
    argvChild.push_back(nullptr);
    pid_t pid = 0;
    const auto a = Clock::now();
    if (posix_spawn(&pid, WEMBLE_SKETCH_PROGRAM, nullptr, nullptr, argvChild.data(), environ) != 0) return;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = ms(a, Clock::now());
    auto msOf = [](const timeval& v) { return double(v.tv_sec) * 1e3 + double(v.tv_usec) / 1e3; };
    const std::string name = n ? "sketch_render_" + std::to_string(n) : std::string("sketch_render_empty");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(out)) {
        print(name + "_wall", wall, "ms");
        print(name + "_cpu", msOf(usage.ru_utime) + msOf(usage.ru_stime), "ms");
        print(name + "_page_faults", double(usage.ru_minflt), "count");
    } else {
        std::fprintf(stderr, "drawing: sketch --render failed on %zu points (status %d)\n", n, status);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    int threads = 2, runs = 20;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--long-stroke") && i + 2 < argc) {
            auto archive = longStrokeDrawing(size_t(std::max(2, std::atoi(argv[i + 1]))))->archivedData();
            return archive && NSDataWriteToFile(*archive, argv[i + 2]) ? 0 : 1;
        } else {
            std::fprintf(stderr, "usage: drawing [--threads N] [--runs N] | drawing --long-stroke N FILE\n");
            return 2;
        }
    }
    CIContext::setThreadCount(threads);
    print("threads", CIContext::threadCount(), "count");
    std::mt19937 rng(20261214);
    liveStroke(rng);
    redraw(rng, runs);
    cubics(rng);
    hits(rng, runs);
    brush(rng);
    longStroke();
#ifdef WEMBLE_SKETCH_PROGRAM
    for (size_t n : {size_t(0), size_t(8000), size_t(30000)}) sketchRender(n);
#endif
    return 0;
}
