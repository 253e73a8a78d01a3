// Timings of the earlier generations' helpers (lineo --helpers): the optical-flow
// tracker per frame on a clip's frames at 1132 × 750, each spot palette per call on
// the same frames, and the Delaunay triangulation of 79 points beside OpenCV's
// Subdiv2D on the same points.
#include "helpers.h"

#include "app/generations/Delaunay.h"
#include "app/generations/MQLineoSpotColorCV01.h"
#include "app/generations/MQLineoSpotColorCV02.h"
#include "app/generations/MQSparseOpticalFlowVideoFilter009_Contours.h"
#include "generations/LineoGenerations.h"

#include <CoreImage/CIContext.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Takes the timings by value because sorting reorders them, so the caller's vector keeps its
// order. With no timings it prints nothing, which also keeps the indexing and back() below valid.
void printFigures(const std::string& name, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    // An odd count has one middle value; an even one averages two, so 4 sorted timings give the
    // mean of entries 1 and 2.
    const double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    std::printf("%s_median_ms %.3f ms\n%s_worst_ms %.3f ms\n", name.c_str(), median, name.c_str(), ms.back());
    std::fflush(stdout);
}

}  // namespace

int timeGenerationHelpers(const std::string& clip, int frames, const std::vector<int>& threadCounts) {
    cv::VideoCapture capture(clip);
    std::vector<cv::Mat> bgra;
    cv::Mat f;
    while (capture.isOpened() && int(bgra.size()) < frames && capture.read(f) && !f.empty()) {
        // Declared inside the loop on purpose: push_back shares the pixel buffer, and cvtColor
        // reuses a destination of matching size and type, so one Mat kept across rounds would
        // leave every stored entry showing the last frame.
        cv::Mat b;
        cv::cvtColor(lineoFrameFromBGR(f, 1132, 750), b, cv::COLOR_BGR2BGRA);
        bgra.push_back(b);
    }
    if (bgra.size() < 2) {
        std::fprintf(stderr, "lineo: cannot read frames of %s\n", clip.c_str());
        return 1;
    }
    // The frames are decoded and converted once above, so each thread count runs on the same
    // pictures and no decoding enters the timings.
    for (int threads : threadCounts) {
        CIContext::setThreadCount(threads);
        cv::setNumThreads(threads);
        const std::string t = "_t" + std::to_string(threads);

        // Built anew for each thread count, so no tracking state carries over from the previous
        // run; within a run it gets the frames in clip order.
        MQSparseOpticalFlowVideoFilter009_Contours tracker;
        std::vector<double> track, hue, lab;
        double points = 0;
        for (cv::Mat& frame : bgra) {
            // Only a header over the frame's own pixels, without a copy, so the frame must outlive
            // it.
            IplImage image = cvIplImage(frame);
            auto t0 = Clock::now();
            tracker.processCVImage(&image);
            track.push_back(msSince(t0));
            // Read after the timing is stored, so the query adds nothing to it.
            points += tracker.activePointsCount();
        }
        MQLineoSpotColorCV01 huePalette;
        MQLineoSpotColorCV02 labPalette;
        for (cv::Mat& frame : bgra) {
            IplImage image = cvIplImage(frame);
            auto t0 = Clock::now();
            huePalette.processCVImage(&image);
            hue.push_back(msSince(t0));
            t0 = Clock::now();
            labPalette.processCVImage(&image);
            lab.push_back(msSince(t0));
        }
        printFigures("helper_tracker_1132x750" + t, track);
        std::printf("helper_tracker_active_points_mean %.1f points\n", points / double(bgra.size()));
        printFigures("helper_palette_hue" + t, hue);
        printFigures("helper_palette_lab" + t, lab);
    }

    // 79 points as the tracker meshes them: four frame corners and 75 points in a 169 × 112 frame.
    std::mt19937 rng(79);
    // The fixed seed gives the same points on every run of a build, which keeps its figures
    // comparable.
    std::uniform_real_distribution<double> x(0, 169), y(0, 112);
    // The corners lie 10 outside the 169 × 112 area on each side (169 + 10 = 179, 112 + 10 = 122),
    // so they enclose every random point.
    std::vector<CGPoint> points{CGPointMake(-10, -10), CGPointMake(179, -10), CGPointMake(179, 122),
                                CGPointMake(-10, 122)};
    while (points.size() < 79) points.push_back(CGPointMake(x(rng), y(rng)));
    std::vector<double> ours, theirs;
    size_t ourTriangles = 0, theirTriangles = 0;
    Delaunay delaunay;
    for (int i = 0; i < 200; ++i) {
        auto t0 = Clock::now();
        const auto result = delaunay.compute(points);
        ours.push_back(msSince(t0));
        // Three entries make one triangle; an empty result counts as 0. Each round overwrites the
        // count, so the last one is printed.
        ourTriangles = result ? result->size() / 3 : 0;
        t0 = Clock::now();
        // Spans x from -20 to 190 and y from -20 to 133, since insert raises an error for a point
        // outside the rectangle. Setup, insertion and listing are all timed, to match the single
        // compute call.
        cv::Subdiv2D subdiv(cv::Rect(-20, -20, 210, 153));
        for (const CGPoint& p : points) subdiv.insert(cv::Point2f(float(p.x), float(p.y)));
        std::vector<cv::Vec6f> triangles;
        subdiv.getTriangleList(triangles);
        theirs.push_back(msSince(t0));
        theirTriangles = triangles.size();
    }
    printFigures("helper_delaunay_79", ours);
    printFigures("helper_subdiv2d_79", theirs);
    std::printf("helper_delaunay_79_triangles %zu triangles\nhelper_subdiv2d_79_triangles %zu triangles\n",
                ourTriangles, theirTriangles);
    return 0;
}
