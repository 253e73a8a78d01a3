/*
 * Checks the Delaunay triangulation, the array helpers and the point tracker on seeded input. The
 * triangulation is tested against geometry computed here (hull size, circumcircles), not against
 * stored triangles. The tracker tests share a fixture that cuts frames from one large texture, so
 * a change of offset is a known motion, and that drives time by a manual clock, so sampling and
 * retiring depend only on the advances in each test. The tracker works on a picture of 0.15 times
 * the frame's size, and its positions are in those small pixels.
 */
#include "Delaunay.h"
#include "MQSparseOpticalFlowVideoFilter009_Contours.h"
#include "MQSeededRandom.h"
#include "NSMutableArrayExtension.h"

#include <Foundation/ProcessClock.h>

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <random>
#include <set>

namespace {

// The same seed repeats the same points within one build. The order in which x and y are drawn is
// left to the compiler, so a test should rest on properties of the set, not on exact coordinates.
std::vector<CGPoint> seededPoints(uint32_t seed, int count, double w, double h) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> x(0, w), y(0, h);
    std::vector<CGPoint> points;
    for (int i = 0; i < count; ++i) points.push_back(CGPointMake(x(rng), y(rng)));
    return points;
}

// Compares exactly and in order, without a tolerance: it is meant for points that must come back
// untouched, not for computed ones.
bool samePoints(const std::vector<CGPoint>& a, const std::vector<CGPoint>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    return true;
}

}  // namespace

TEST(Delaunay, SeededSetsHaveEmptyCirclesAndCoverTheHull) {
    for (uint32_t seed : {1u, 7u, 42u}) {
        std::vector<CGPoint> points = seededPoints(seed, 79, 170, 113);
        const auto before = points;
        Delaunay d;
        const auto tris = d.compute(points);
        ASSERT_TRUE(tris);
        EXPECT_TRUE(samePoints(points, before)) << "the caller's points come back unchanged";
        ASSERT_EQ(tris->size() % 3, 0u);
        // Euler: n points, h of them on the hull, make 2n − 2 − h triangles.
        std::vector<cv::Point2f> cvPoints;
        for (auto p : points) cvPoints.emplace_back(float(p.x), float(p.y));
        std::vector<int> hull;
        cv::convexHull(cvPoints, hull);
        // Hull triangles whose circles reach the super triangle's corners are dropped with them.
        const size_t full = 2 * points.size() - 2 - hull.size();
        EXPECT_LE(tris->size() / 3, full) << "seed " << seed;
        EXPECT_GE(tris->size() / 3, full * 95 / 100) << "seed " << seed;
        EXPECT_EQ(std::set<int64_t>(tris->begin(), tris->end()).size(), points.size()) << "every point is a corner";
        for (size_t t = 0; t < tris->size(); t += 3) {
            const CGPoint a = points[size_t((*tris)[t])], b = points[size_t((*tris)[t + 1])],
                          c = points[size_t((*tris)[t + 2])];
            const double ax = a.x, ay = a.y, bx = b.x, by = b.y, cx = c.x, cy = c.y;
            // The circumcentre (ux, uy) from the corner coordinates; g is four times the signed
            // area, so its sign follows the winding and cancels in the quotients. For (0,0),
            // (2,0), (0,2): g = 8, the centre is (1, 1) and r2 = 2.
            const double g = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
            const double ux =
                ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) + (cx * cx + cy * cy) * (ay - by)) /
                g;
            const double uy =
                ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) + (cx * cx + cy * cy) * (bx - ax)) /
                g;
            const double r2 = (ux - ax) * (ux - ax) + (uy - ay) * (uy - ay);
            for (size_t i = 0; i < points.size(); ++i) {
                const double dx = points[i].x - ux, dy = points[i].y - uy;
                // The triangle's own corners lie on the circle and are tested too, so the bound is
                // relaxed by a ten-thousandth of r2; an exact comparison would fail on rounding.
                EXPECT_GE(dx * dx + dy * dy, r2 * (1 - 1e-4)) << "point " << i << " inside triangle " << t / 3;
            }
        }
    }
}

TEST(Delaunay, ThreePointsMakeOneTriangleFewerMakeNone) {
    Delaunay d;
    std::vector<CGPoint> three{CGPointMake(200, 300), CGPointMake(400, 300), CGPointMake(300, 500)};
    const auto tri = d.compute(three);
    ASSERT_TRUE(tri);
    ASSERT_EQ(tri->size(), 3u);
    EXPECT_EQ(std::set<int64_t>(tri->begin(), tri->end()), (std::set<int64_t>{0, 1, 2}));
    EXPECT_EQ(three.size(), 3u);

    std::vector<CGPoint> two{CGPointMake(1, 2), CGPointMake(3, 4)};
    // Too few points give a null result, not an empty list, and the input is still handed back as
    // it was.
    EXPECT_FALSE(d.compute(two));
    EXPECT_TRUE(samePoints(two, {CGPointMake(1, 2), CGPointMake(3, 4)}));
    // The earlier result is left alone by a later run.
    EXPECT_EQ(tri->size(), 3u);
}

TEST(Delaunay, ArrayRangesCopyOneObjectForCountZero) {
    namespace ext = NSMutableArrayExtension;
    std::vector<int> a{10, 20, 30};
    // A count of 0 still yields the object at the index, while a negative count yields none.
    EXPECT_EQ(ext::makeArray(a, 1, 0), std::vector<int>{20});
    EXPECT_TRUE(ext::makeArray(a, 1, -1).empty());
    // With count 0 the object is copied but stays in the array, so the size is still 3; the splice
    // with count 2 further down does remove what it returns.
    EXPECT_EQ(ext::splice(a, 1, 0), std::vector<int>{20});
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(ext::splice(a, 0, 2), (std::vector<int>{10, 20}));
    EXPECT_EQ(a, std::vector<int>{30});
    // Only {30} is left here, so index 1 is past the end.
    EXPECT_THROW(ext::makeArray(a, 1, 1), NSException);
    std::vector<int> empty;
    EXPECT_THROW(ext::pop(empty), NSException);
    EXPECT_TRUE(ext::random(empty).empty());
    std::vector<int> many{1, 2, 3, 4, 5};
    auto shuffled = ext::random(many);
    // The shuffle takes the objects out of its source; the set below shows that none was lost or
    // doubled on the way.
    EXPECT_TRUE(many.empty());
    EXPECT_EQ(std::set<int>(shuffled.begin(), shuffled.end()), (std::set<int>{1, 2, 3, 4, 5}));
}

namespace {

/// A smooth seeded texture (blurred noise) of twice the frame's size; frames are cut from it at an offset.
class TrackerTest : public testing::Test {
protected:
    // Offsets passed to frameAt must stay within 0 to W and 0 to H, since the texture is only
    // twice the frame in each direction.
    static constexpr int W = 1000, H = 700;
    void SetUp() override {
        // Set before a test makes its tracker, so that the first sample is already timed by the
        // manual clock; TearDown gives the system clock back to later tests.
        ProcessClock::useManualClock();
        MQSeededRandom::seed(5);
        cv::RNG rng(1234);
        cv::Mat noise(2 * H, 2 * W, CV_8UC1);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
        // The kernel size follows from sigma 12, which is about 1.8 pixels at the tracker's scale,
        // so detail survives the shrinking. Blurring flattens the noise towards grey; the
        // normalisation stretches it to 0..255 again.
        cv::GaussianBlur(noise, texture_, cv::Size(0, 0), 12);
        cv::normalize(texture_, texture_, 0, 255, cv::NORM_MINMAX);
        frame_ = cvCreateImage(cvSize(W, H), IPL_DEPTH_8U, 4);
    }
    void TearDown() override {
        cvReleaseImage(&frame_);
        ProcessClock::useSystemClock();
    }
    /// The frame shows the texture from (x0, y0) on: content moves by (−x0, −y0) as x0, y0 grow.
    IplImage* frameAt(int x0, int y0) {
        cv::Mat grey = texture_(cv::Rect(x0, y0, W, H));
        cv::Mat bgra = cv::cvarrToMat(frame_);
        // Size and type already match, so the conversion writes straight into the memory of
        // frame_. Each call overwrites the picture of the call before: a frame must be processed
        // before the next one is asked for.
        cv::cvtColor(grey, bgra, cv::COLOR_GRAY2BGRA);
        return frame_;
    }
    static void blank(IplImage* image) { cvSet(image, cvScalarAll(128)); }
    cv::Mat texture_;
    IplImage* frame_ = nullptr;
};

}  // namespace

TEST_F(TrackerTest, FirstFrameFillsThePoolFromTheLastRecord) {
    MQSparseOpticalFlowVideoFilter009_Contours tracker;
    IplImage* frame = frameAt(100, 100);
    EXPECT_EQ(tracker.processCVImage(frame), frame);
    ASSERT_EQ(tracker.activePointsCount(), 75);
    // The record ids run against the active order: active point i holds id 74 - i.
    EXPECT_EQ(tracker.activePoint(0).pointId, 74) << "free records fill from the back of the pool";
    EXPECT_EQ(tracker.activePoint(74).pointId, 0);
    EXPECT_EQ(tracker.smallSize().width, 150);
    EXPECT_EQ(tracker.smallSize().height, 105);
    for (int i = 0; i < 75; ++i) EXPECT_FALSE(tracker.activePoint(i).isLost());
    // No motion yet: the means are numbers (0), not 0 / 0.
    EXPECT_EQ(tracker.activePointMeanDirectionLengthNormalized(), 0.0);
    EXPECT_EQ(tracker.activePointLongestDirectionLengthNormalized(), 1.0);
}

TEST_F(TrackerTest, PointsFollowAShiftAtTheSmallScaleAndAJumpLosesThem) {
    MQSparseOpticalFlowVideoFilter009_Contours tracker;
    tracker.processCVImage(frameAt(200, 200));
    // Keyed by id, not by active index, because the order of the active points may change between
    // frames.
    std::map<int, MQTrackedPoint::Point2f> before;
    for (int i = 0; i < tracker.activePointsCount(); ++i)
        before[tracker.activePoint(i).pointId] = tracker.activePoint(i).position;

    // The picture moves by (−20, −20) full pixels: (−3, −3) small pixels.
    ProcessClock::advance(0.066);
    tracker.processCVImage(frameAt(220, 220));
    int followed = 0, compared = 0;
    for (int i = 0; i < tracker.activePointsCount(); ++i) {
        const auto& p = tracker.activePoint(i);
        auto it = before.find(p.pointId);
        // Points that are new in this frame have nothing to be compared with, and lost ones no
        // longer follow the picture.
        if (it == before.end() || p.isLost()) continue;
        ++compared;
        if (std::abs(p.position.x - (it->second.x - 3.0f)) < 0.5f &&
            std::abs(p.position.y - (it->second.y - 3.0f)) < 0.5f)
            ++followed;
    }
    // Without this floor the share checked next could pass on a handful of points, or on none.
    ASSERT_GT(compared, 40);
    EXPECT_GE(followed, compared * 4 / 5);

    // A jump of 12 small pixels (80 full pixels): points the flow carries that far are lost at once.
    ProcessClock::advance(0.066);
    // From 220 to 300 are 80 full pixels, and 80 * 0.15 = 12 small ones, along x alone.
    tracker.processCVImage(frameAt(300, 220));
    int lost = 0;
    for (int i = 0; i < tracker.activePointsCount(); ++i) {
        const auto& p = tracker.activePoint(i);
        if (!p.isLost()) continue;
        ++lost;
        for (const auto& h : p.history) EXPECT_TRUE(h.x == 0 && h.y == 0);
    }
    EXPECT_GT(lost, 20);
}

TEST_F(TrackerTest, HistorySamplesEveryFiftiethAndPointsRetireAfterAQuarterSecond) {
    MQSparseOpticalFlowVideoFilter009_Contours tracker;
    tracker.processCVImage(frameAt(100, 100));
    EXPECT_EQ(tracker.historySlot(), 1) << "the first frame takes a sample";
    ProcessClock::advance(0.04);
    tracker.processCVImage(frameAt(100, 100));
    EXPECT_EQ(tracker.historySlot(), 1) << "0.04 s is too soon for the next sample";
    // 0.04 + 0.02 = 0.06 s since the first sample, which is past the twentieth of a second between
    // samples.
    ProcessClock::advance(0.02);
    tracker.processCVImage(frameAt(100, 100));
    EXPECT_EQ(tracker.historySlot(), 2);

    // A picture without corners: points seen within 0.25 s stay, older ones are freed.
    blank(frame_);
    // The points were last seen at 0.06 s. This frame comes 0.2 s after that, within the quarter
    // second, and the next one 0.3 s after it, beyond.
    ProcessClock::advance(0.2);
    tracker.processCVImage(frame_);
    EXPECT_EQ(tracker.activePointsCount(), 75);
    ProcessClock::advance(0.1);
    tracker.processCVImage(frame_);
    EXPECT_EQ(tracker.activePointsCount(), 0);
    // Nothing active: the maps are left as the last frame with points made them.
    tracker.drawHeatmap_natural_neighbors_activity();
    tracker.computeDelaunay();
    ASSERT_TRUE(tracker.delaunayResults());
    EXPECT_EQ(tracker.delaunayResults()->size(), 6u) << "the four frame corners alone make two triangles";
}

TEST_F(TrackerTest, TwoTrackersKeepTheirOwnSampleClock) {
    MQSparseOpticalFlowVideoFilter009_Contours a, b;
    a.processCVImage(frameAt(100, 100));
    // The clock does not move between the two calls. Were the time of the last sample shared, the
    // second tracker would find 0 s gone by and take no sample.
    b.processCVImage(frameAt(100, 100));
    EXPECT_EQ(a.historySlot(), 1);
    EXPECT_EQ(b.historySlot(), 1) << "a second tracker samples its own first frame";
}

TEST_F(TrackerTest, MeshAndDrawingsCoverThePoints) {
    MQSparseOpticalFlowVideoFilter009_Contours tracker;
    tracker.processCVImage(frameAt(100, 100));
    tracker.computeDelaunay();
    // The 75 active points and the four frame corners.
    ASSERT_EQ(tracker.delaunayPoints().size(), 79u);
    ASSERT_TRUE(tracker.delaunayResults());
    // Three indices a triangle, so this asks for more than 75 triangles. With just the four
    // corners on the hull, a full mesh has 2 * 79 - 2 - 4 = 152.
    EXPECT_GT(tracker.delaunayResults()->size(), 3u * 75);
    IplImage* canvas = cvCreateImage(cvSize(W, H), IPL_DEPTH_8U, 4);
    // The canvas starts at zero, so each non-zero value counted below comes from the drawing.
    cvSetZero(canvas);
    tracker.drawDelaunayLinesOnImage(canvas);
    tracker.drawActivePointsOnImage(canvas);
    const cv::Mat m = cv::cvarrToMat(canvas);
    std::vector<cv::Mat> ch;
    cv::split(m, ch);
    EXPECT_GT(cv::countNonZero(ch[0]), 5000) << "mesh edges and point rings are drawn";
    cvReleaseImage(&canvas);
}
