#pragma once
// MQSparseOpticalFlowVideoFilter009_Contours: follows up to 75 feature points
// through a stream of BGRA frames. Each frame becomes a grey copy at 0.15 of
// its size; strong corners are found there, points that still sit on a corner
// are kept, points lost for 0.25 s are given to new corners, and every point is
// moved along the single-level Lucas-Kanade optical flow from the previous grey
// copy to the new one. A short position history per point gives its motion and
// speed. Around that core: a 32 × 32 map of the nearest point, selection by
// touch, drawings of points, motion, histories and a Delaunay mesh, and heat maps.
//
// Times come from ProcessClock (absolute seconds). The history slot, the time
// of the last history sample and the scale factors belong to each tracker.
// One thread at a time per tracker.

#include "Delaunay.h"

#include <CoreGraphics/CGGeometry.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct _IplImage;
typedef struct _IplImage IplImage;
class UIGestureRecognizer;
namespace cv {
class Mat;
}

/// One tracked point (small-frame pixels).
struct MQTrackedPoint {
    struct Point2f {
        float x = 0, y = 0;
    };
    static constexpr int kHistorySize = 5;

    uint8_t pointId = 0;
    Point2f position;  ///< (−1000, −1000) marks a lost point
    std::array<Point2f, kHistorySize> history{};
    Point2f delta;
    double length = 0;
    double speed = 0;
    int32_t historyCount = 0;
    double lastSeenTime = 0;
    bool selected = false;
    std::array<int32_t, 3> colour{};

    bool isLost() const { return position.x == -1000.0f && position.y == -1000.0f; }
};

class MQSparseOpticalFlowVideoFilter009_Contours {
public:
    static constexpr int kPointCount = 75;
    static constexpr int kCornerBudget = 150;
    static constexpr int kMapSize = 32;
    static constexpr double kSmallScale = 0.15;
    static constexpr double kRecycleAge = 0.25;
    static constexpr double kSampleInterval = 0.05;
    static constexpr float kMatchLimit2 = 100.0f;  ///< 10 small-frame pixels, squared
    static constexpr float kTouchLimit2 = 25.0f;   ///< 5 small-frame pixels, squared

    MQSparseOpticalFlowVideoFilter009_Contours();
    ~MQSparseOpticalFlowVideoFilter009_Contours();
    MQSparseOpticalFlowVideoFilter009_Contours(const MQSparseOpticalFlowVideoFilter009_Contours&) = delete;
    MQSparseOpticalFlowVideoFilter009_Contours& operator=(const MQSparseOpticalFlowVideoFilter009_Contours&) = delete;
    static std::shared_ptr<MQSparseOpticalFlowVideoFilter009_Contours> make() {
        return std::make_shared<MQSparseOpticalFlowVideoFilter009_Contours>();
    }

    /// Tracks one 8-bit BGRA (or BGR) frame; returns it unchanged.
    IplImage* processCVImage(IplImage* frame);
    void findNewPointsToTrackFromImage(IplImage* smallGrey);
    /// Corners of the small grey frame into `buffer` (at least 150 entries); their count.
    int32_t findPointsToTrackinImage(IplImage* smallGrey, MQTrackedPoint::Point2f* buffer);
    void drawIdMap();
    void analyzeMotion();

    /// Touch at a full-frame point; always false.
    bool handleTouchOnImage(const UIGestureRecognizer* recognizer, CGPoint imagePoint);
    bool handleTapOnImage(const UIGestureRecognizer* recognizer, CGPoint imagePoint) {
        return handleTouchOnImage(recognizer, imagePoint);
    }
    bool handlePanOnImage(const UIGestureRecognizer* recognizer, CGPoint imagePoint) {
        return handleTouchOnImage(recognizer, imagePoint);
    }

    void computeDelaunay();

    // Drawings on a caller's full-size 8-bit image of three or four channels.
    void drawActivePointsOnImage(IplImage* image) const;
    void drawSelectedPointsOnImage(IplImage* image) const;
    void drawActivePointsOnImage_subMeanDirection(IplImage* image) const;
    void drawActivePointsOnImage_subMeanDirection_old(IplImage* image) const;
    void drawActivePointsOnImage_activity(IplImage* image) const;
    void drawDeltasOnImage(IplImage* image) const;
    void drawPointHistoryOnImage(IplImage* image) const;
    void drawDelaunayLinesOnImage(IplImage* image) const;

    // Heat maps into heatmap() (32 × 32 BGRA). With no active point they are left as they are.
    void fastHeatmap_natural_neighbors_activity();
    void drawHeatmap_natural_neighbors_activity();
    void drawHeatmap_natural_neighbors_activity_interpolated();
    void drawHeatmap_natural_neighbors_selected();

    const std::vector<CGPoint>& delaunayPoints() const { return delaunayPoints_; }
    void setDelaunayPoints(std::vector<CGPoint> v) { delaunayPoints_ = std::move(v); }
    const Delaunay::IndicesRef& delaunayResults() const { return delaunayResults_; }
    void setDelaunayResults(Delaunay::IndicesRef v) { delaunayResults_ = std::move(v); }

    // Inspection.
    int32_t activePointsCount() const { return activePointsCount_; }
    const MQTrackedPoint& activePoint(int i) const { return *activePoints_[size_t(i)]; }
    const MQTrackedPoint& referencePoint(int id) const { return pool_[size_t(id)]; }
    MQTrackedPoint::Point2f activePointMeanDirection() const { return meanDirection_; }
    double activePointMeanDirectionLengthNormalized() const { return meanSpeed_; }
    double activePointShortestDirectionLengthNormalized() const { return shortestSpeed_; }
    double activePointLongestDirectionLengthNormalized() const { return longestSpeed_; }
    double currentFrameTime() const { return currentFrameTime_; }
    int historySlot() const { return historySlot_; }
    /// The small grey frame, the id map (32 × 32, one byte) and the heat map (32 × 32 BGRA); nullptr before a frame.
    const IplImage* currentFrame() const { return currentFrame_; }
    const IplImage* idMap() const { return idMap_; }
    const IplImage* heatmap() const { return heatmap_; }
    CGSize smallSize() const;

private:
    struct Scale {
        double xf = 1, yf = 1, xs = 1, ys = 1, mx = 1, my = 1;
    };
    void makeFrameImages(int width, int height, int smallWidth, int smallHeight);
    void releaseFrameImages();
    void shrinkToCurrent(IplImage* frame);
    /// The nearest active point of map cell (c, r) (first of equal distances), or nullptr.
    const MQTrackedPoint* nearestPoint(int c, int r) const;
    CGPoint fullPoint(MQTrackedPoint::Point2f p) const;
    void drawDiscs(IplImage* image, int radius,
                   double (*grey)(const MQTrackedPoint&, const MQSparseOpticalFlowVideoFilter009_Contours&)) const;

    std::array<MQTrackedPoint, kPointCount> pool_;
    std::array<MQTrackedPoint*, kPointCount> referencePoints_{};
    std::array<MQTrackedPoint*, kPointCount> activePoints_{};
    std::array<MQTrackedPoint*, kPointCount> swapPoints_{};
    int32_t activePointsCount_ = 0;
    MQTrackedPoint::Point2f meanDirection_;
    double meanSpeed_ = 0, shortestSpeed_ = 0, longestSpeed_ = 0;
    double currentFrameTime_ = 0;

    IplImage* scratchFrame_ = nullptr;
    IplImage* currentFrame_ = nullptr;
    IplImage* previousFrame_ = nullptr;
    IplImage* eigImage_ = nullptr;
    IplImage* tmpImage_ = nullptr;
    IplImage* idMap_ = nullptr;
    IplImage* heatmap_ = nullptr;
    std::array<MQTrackedPoint::Point2f, kCornerBudget> currentPoints_{};
    std::array<MQTrackedPoint::Point2f, kCornerBudget> updatedPoints_{};
    int32_t currentPointsCount_ = -1;
    std::unique_ptr<cv::Mat> status_;  ///< the optical flow's status bytes, made once

    Scale scale_;
    int historySlot_ = 0;
    double lastSampleTime_ = 0;

    Delaunay delaunay_;
    std::vector<CGPoint> delaunayPoints_;
    Delaunay::IndicesRef delaunayResults_;
};
