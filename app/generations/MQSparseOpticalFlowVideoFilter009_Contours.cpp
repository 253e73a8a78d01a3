/*
 * Follows a fixed pool of points from frame to frame on a shrunken grey copy and draws what it
 * learns about their motion. processCVImage() makes the copy, matches fresh corners to the pool,
 * moves the points by Lucas-Kanade optical flow, redraws the id map and updates the motion
 * figures, in that order. The first activePointsCount_ records of activePoints_ are in use, and
 * the drawing, touch, heatmap and Delaunay methods work on those. Positions are in pixels of the
 * small copy; scale_ converts them to frame pixels or map cells. The id map of one frame tells the
 * next whose motion a new point takes over.
 */
#include "MQSparseOpticalFlowVideoFilter009_Contours.h"

#include "MQLineoGenerationStages.h"
#include "MQSeededRandom.h"

#include <Foundation/ProcessClock.h>
#include <UIKit/UIGestureRecognizer.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

using P2 = MQTrackedPoint::Point2f;
// Marks both a point the flow has lost and, in the corner buffer, a corner that a record has
// already claimed.
constexpr float kLost = -1000.0f;

// The value a touch paints once a pan began on a point (shared, as touches of one screen are).
std::atomic<bool> gTouchToggleValue{false};

// The distance is squared, so the limits it is compared with must be squares too.
float dist2(P2 a, P2 b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Wraps the array without copying, so the optical flow writes its results straight into it. This
// needs P2 to be exactly two floats.
cv::Mat pointsView(P2* points, int count) { return cv::Mat(count, 1, CV_32FC2, points); }

int clampByte(double v) { return int(std::clamp(v, 0.0, 255.0)); }

// A four-channel image gets an opaque alpha; a plain three-value colour would leave it at 0.
CvScalar colourFor(const IplImage* image, int a, int b, int c) {
    return image->nChannels >= 4 ? cvScalar(a, b, c, 255) : cvScalar(a, b, c);
}

}  // namespace

MQSparseOpticalFlowVideoFilter009_Contours::MQSparseOpticalFlowVideoFilter009_Contours()
    : status_(std::make_unique<cv::Mat>(kCornerBudget, 1, CV_8U, cv::Scalar(0))) {
    // A record's pointId equals its index in referencePoints_, which is how an id read from the
    // map leads back to the record. The other two lists are reordered as frames arrive, so a place
    // in them says nothing about the id.
    for (int i = 0; i < kPointCount; ++i) {
        MQTrackedPoint& p = pool_[size_t(i)];
        p.pointId = uint8_t(i);
        for (auto& c : p.colour) c = MQSeededRandom::rand() % 255;
        referencePoints_[size_t(i)] = activePoints_[size_t(i)] = swapPoints_[size_t(i)] = &p;
    }
}

MQSparseOpticalFlowVideoFilter009_Contours::~MQSparseOpticalFlowVideoFilter009_Contours() {
    releaseFrameImages();
    if (idMap_) cvReleaseImage(&idMap_);
    if (heatmap_) cvReleaseImage(&heatmap_);
}

// cvReleaseImage also nulls the pointer, so a second call does nothing and smallSize() reports
// zero until new images exist.
void MQSparseOpticalFlowVideoFilter009_Contours::releaseFrameImages() {
    for (IplImage** image : {&currentFrame_, &previousFrame_, &scratchFrame_, &eigImage_, &tmpImage_})
        if (*image) cvReleaseImage(image);
}

// The width and height are the frame's, w and h those of the small copy. The grey scratch image
// has the frame's size because the conversion runs before the shrinking.
void MQSparseOpticalFlowVideoFilter009_Contours::makeFrameImages(int width, int height, int w, int h) {
    releaseFrameImages();
    currentFrame_ = cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 1);
    previousFrame_ = cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 1);
    scratchFrame_ = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 1);
    eigImage_ = cvCreateImage(cvSize(w, h), IPL_DEPTH_32F, 1);
    tmpImage_ = cvCreateImage(cvSize(w, h), IPL_DEPTH_32F, 1);
    // Each axis has its own factor, as the small size is cut to whole pixels: a width of 1,001
    // over a copy of 250 gives 4.004. The xf and yf factors lead to the frame, xs and ys back to
    // the copy, mx and my to the map.
    scale_.xf = double(width) / w;
    scale_.yf = double(height) / h;
    scale_.xs = double(w) / width;
    scale_.ys = double(h) / height;
    scale_.mx = double(kMapSize) / w;
    scale_.my = double(kMapSize) / h;
}

void MQSparseOpticalFlowVideoFilter009_Contours::shrinkToCurrent(IplImage* frame) {
    cvCvtColor(frame, scratchFrame_, CV_BGR2GRAY);
    lineogen::shrinkArea(scratchFrame_, currentFrame_);
}

CGSize MQSparseOpticalFlowVideoFilter009_Contours::smallSize() const {
    return currentFrame_ ? CGSizeMake(currentFrame_->width, currentFrame_->height) : CGSizeZero;
}

IplImage* MQSparseOpticalFlowVideoFilter009_Contours::processCVImage(IplImage* frame) {
    if (!frame || frame->depth != IPL_DEPTH_8U || frame->nChannels < 3) return frame;
    currentFrameTime_ = ProcessClock::absoluteTime();
    const int W = frame->width, H = frame->height;
    const int w = int(W * kSmallScale), h = int(H * kSmallScale);
    // A frame too small for a grey copy of at least a pixel is passed on untracked.
    if (w < 1 || h < 1) return frame;
    if (!currentFrame_ || currentFrame_->width != w || currentFrame_->height != h) {
        makeFrameImages(W, H, w, h);
        // Fills the new image now, so that the copy into previousFrame_ below holds this frame
        // rather than unset memory. The first comparison is then of a frame with itself.
        shrinkToCurrent(frame);
    }
    // The maps have a fixed size and outlive a change of frame size. Zeroed, the id map names
    // point 0 until it is first drawn.
    if (!idMap_) {
        idMap_ = cvCreateImage(cvSize(kMapSize, kMapSize), IPL_DEPTH_8U, 1);
        heatmap_ = cvCreateImage(cvSize(kMapSize, kMapSize), IPL_DEPTH_8U, 4);
        cvSetZero(idMap_);
        cvSetZero(heatmap_);
    }
    // The old copy has to be saved before shrinkToCurrent() overwrites it.
    cvCopy(currentFrame_, previousFrame_);
    shrinkToCurrent(frame);

    // This must come before the flow: it fills currentPoints_ and uses updatedPoints_ as its
    // corner buffer, which the flow then overwrites.
    findNewPointsToTrackFromImage(currentFrame_);

    if (currentPointsCount_ > 0) {
        // A view of the first rows of status_, which has kCornerBudget rows, so kPointCount must
        // not be larger than that.
        cv::Mat status = status_->rowRange(0, currentPointsCount_);
        // The pyramid level is 0, so the search runs at one scale with a 10 × 10 window and
        // follows small moves only.
        cv::calcOpticalFlowPyrLK(cv::cvarrToMat(previousFrame_), cv::cvarrToMat(currentFrame_),
                                 pointsView(currentPoints_.data(), currentPointsCount_),
                                 pointsView(updatedPoints_.data(), currentPointsCount_), status, cv::noArray(),
                                 cv::Size(10, 10), 0,
                                 cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03), 0);
    }
    for (int i = 0; i < activePointsCount_; ++i) {
        MQTrackedPoint& p = *activePoints_[size_t(i)];
        const P2 before = currentPoints_[size_t(i)], after = updatedPoints_[size_t(i)];
        // A jump of the limit or more counts as a loss, and so does a result that is not a number,
        // since the comparison is then false.
        if (dist2(before, after) < kMatchLimit2) {
            p.position = after;
            currentPoints_[size_t(i)] = after;
        } else {
            // The lost record keeps its place in the active list until its last sighting is older
            // than kRecycleAge. Its history is cleared so that no old trail remains.
            p.position = {kLost, kLost};
            currentPoints_[size_t(i)] = p.position;
            p.history.fill(P2{});
        }
    }
    // The map is drawn from the positions just updated, and the next frame's new points look
    // themselves up in it.
    drawIdMap();
    analyzeMotion();
    return frame;
}

int32_t MQSparseOpticalFlowVideoFilter009_Contours::findPointsToTrackinImage(IplImage* smallGrey, P2* buffer) {
    // Goes in as the capacity of the buffer and comes back as the number of corners found, so the
    // buffer must hold kCornerBudget points.
    int count = kCornerBudget;
    cvGoodFeaturesToTrack(smallGrey, eigImage_, tmpImage_, reinterpret_cast<CvPoint2D32f*>(buffer), &count, 0.01, 1.0,
                          nullptr, 3, 0, 0.04);
    return count;
}

// Sorts the pool into records to keep and records to reuse, then gives the unclaimed corners to
// the latter. Records choose in list order, each taking the nearest corner still free, so an
// earlier record can take a corner that a later one is closer to.
void MQSparseOpticalFlowVideoFilter009_Contours::findNewPointsToTrackFromImage(IplImage* smallGrey) {
    const int n = findPointsToTrackinImage(smallGrey, updatedPoints_.data());
    // Kept records fill swapPoints_ from the front and reusable ones from the back. Each record
    // takes one slot, so the two ends meet exactly when the pool has been gone through.
    int front = 0, back = kPointCount;
    for (int r = 0; r < kPointCount; ++r) {
        MQTrackedPoint* record = activePoints_[size_t(r)];
        int nearest = -1;
        float best = std::numeric_limits<float>::max();
        for (int c = 0; c < n; ++c) {
            if (updatedPoints_[size_t(c)].x == kLost) continue;
            const float d = dist2(record->position, updatedPoints_[size_t(c)]);
            if (d < best) best = d, nearest = c;
        }
        if (nearest >= 0 && best < kMatchLimit2) {
            // Marking the corner keeps later records from claiming it. The record's own position
            // is left alone here; the optical flow moves it.
            updatedPoints_[size_t(nearest)] = {kLost, kLost};
            record->lastSeenTime = currentFrameTime_;
            // A record with no corner nearby still stays active for a while, so a point does not
            // vanish when the detector misses it in a few frames.
            swapPoints_[size_t(front++)] = record;
        } else if (currentFrameTime_ - record->lastSeenTime < kRecycleAge) {
            swapPoints_[size_t(front++)] = record;
        } else {
            swapPoints_[size_t(--back)] = record;
        }
    }
    // The new order becomes the active list, and the old list serves as the buffer for the next
    // frame.
    std::swap(activePoints_, swapPoints_);
    activePointsCount_ = front;

    // Ends when the corners or the reusable records run out; corners left over are dropped.
    for (int c = 0; c < n && activePointsCount_ < kPointCount; ++c) {
        const P2 corner = updatedPoints_[size_t(c)];
        if (corner.x == kLost) continue;
        // The slot just past the active records holds a reusable one, because those were packed
        // against the end.
        MQTrackedPoint& record = *activePoints_[size_t(activePointsCount_)];
        record.position = corner;
        record.lastSeenTime = currentFrameTime_;
        // The clamp keeps a corner at the edge of the image inside the map.
        const int col = std::clamp(int(std::floor(corner.x * scale_.mx)), 0, kMapSize - 1);
        const int row = std::clamp(int(std::floor(corner.y * scale_.my)), 0, kMapSize - 1);
        // The map still shows the last frame, so this is the point that was nearest to the cell
        // then.
        const uint8_t id = idMap_ ? uint8_t(CV_IMAGE_ELEM(idMap_, uint8_t, row, col)) : 0;
        const MQTrackedPoint& source = *referencePoints_[std::min<size_t>(id, kPointCount - 1)];
        // The new point takes over its neighbour's motion, with the history shifted to end at the
        // corner. For a source at (10, 10) and a corner at (14, 12) the shift is (4, 2), and a
        // past position of (8, 10) becomes (12, 12). Without the shift the trail would jump from
        // the neighbour to the new point.
        const P2 u{corner.x - source.position.x, corner.y - source.position.y};
        record.delta = source.delta;
        record.length = source.length;
        record.speed = source.speed;
        record.historyCount = source.historyCount;
        for (int k = 0; k < MQTrackedPoint::kHistorySize; ++k)
            record.history[size_t(k)] = {source.history[size_t(k)].x + u.x, source.history[size_t(k)].y + u.y};
        // A selection passes on only if the corner lies within the match distance of the source.
        // Otherwise it is cleared, so a reused record does not bring back its old selection.
        record.selected = dist2(corner, source.position) < kMatchLimit2 ? source.selected : false;
        ++activePointsCount_;
    }
    currentPointsCount_ = activePointsCount_;
    // currentPoints_ runs parallel to activePoints_: processCVImage() writes the flow result of
    // index i back to the record at the same index.
    for (int i = 0; i < activePointsCount_; ++i) currentPoints_[size_t(i)] = activePoints_[size_t(i)]->position;
}

// Takes a map cell and compares it with the positions scaled to map units. On a tie the earlier
// record wins. The result is null when no point is active, so callers check the count before they
// use it.
const MQTrackedPoint* MQSparseOpticalFlowVideoFilter009_Contours::nearestPoint(int c, int r) const {
    const MQTrackedPoint* nearest = nullptr;
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < activePointsCount_; ++i) {
        const MQTrackedPoint* p = activePoints_[size_t(i)];
        const double dx = c - scale_.mx * p->position.x, dy = r - scale_.my * p->position.y;
        const double d = dx * dx + dy * dy;
        if (!nearest || d < best) best = d, nearest = p;
    }
    return nearest;
}

// Every cell is compared with all active points, so the cost grows with the map area times their
// number. With no active point the last map stays.
void MQSparseOpticalFlowVideoFilter009_Contours::drawIdMap() {
    if (!idMap_ || activePointsCount_ == 0) return;
    for (int r = 0; r < kMapSize; ++r)
        for (int c = 0; c < kMapSize; ++c) CV_IMAGE_ELEM(idMap_, uint8_t, r, c) = nearestPoint(c, r)->pointId;
}

void MQSparseOpticalFlowVideoFilter009_Contours::analyzeMotion() {
    // Positions are sampled at intervals rather than on every frame, so the history covers a
    // longer stretch of time. One slot index serves all the points.
    if (currentFrameTime_ - lastSampleTime_ > kSampleInterval) {
        historySlot_ = (historySlot_ + 1) % MQTrackedPoint::kHistorySize;
        lastSampleTime_ = currentFrameTime_;
        for (int i = 0; i < activePointsCount_; ++i) {
            MQTrackedPoint& p = *activePoints_[size_t(i)];
            if (p.isLost()) continue;
            p.history[size_t(historySlot_)] = p.position;
            // Counts up and stops at 5: 2 becomes 3, and 5 stays 5. The literals 4 and 5 in this
            // class have to agree with kHistorySize.
            p.historyCount = std::min(p.historyCount, 4) + 1;
        }
    }
    int moving = 0;
    P2 sum;
    double speedSum = 0, shortest = std::numeric_limits<double>::max(), longest = 0;
    for (int i = 0; i < activePointsCount_; ++i) {
        MQTrackedPoint& p = *activePoints_[size_t(i)];
        // Points that are lost or have fewer than three samples count as still and stay out of the
        // means.
        if (p.historyCount < 3 || p.isLost()) {
            p.delta = {};
            p.length = 0;
            p.speed = 0;
            continue;
        }
        // Steps back through the ring from the newest sample. With slot 1 and 4 samples, 1 − 3 =
        // −2 wraps to slot 3, so the samples lie in slots 3, 4, 0 and 1.
        const int oldest = ((historySlot_ - (p.historyCount - 1)) % 5 + 5) % 5;
        const P2 a = p.history[size_t(historySlot_)], b = p.history[size_t(oldest)];
        p.delta = {a.x - b.x, a.y - b.y};
        p.length = std::sqrt(p.delta.x * p.delta.x + p.delta.y * p.delta.y);
        // The speed is in small-copy pixels per sample held: a length of 10 over 5 samples gives
        // 2.
        p.speed = p.length / p.historyCount;
        ++moving;
        sum.x += p.delta.x;
        sum.y += p.delta.y;
        speedSum += p.speed;
        shortest = std::min(shortest, p.speed);
        longest = std::max(longest, p.speed);
    }
    // No moving point: the means are 0 rather than 0 / 0.
    meanDirection_ = moving ? P2{sum.x / float(moving), sum.y / float(moving)} : P2{};
    meanSpeed_ = moving ? speedSum / moving : 0.0;
    // Stays at the largest double when no point is moving.
    shortestSpeed_ = shortest;
    // At least 1, because the drawing methods divide by it. It also keeps a quiet scene dark: a
    // top speed of 0.2 is drawn as 51, not 255.
    longestSpeed_ = std::max(longest, 1.0);
}

// Brings the touch from frame pixels to the small copy and paints the selection of the points
// within reach. When a gesture begins, the first point found in list order is flipped and its new
// state is stored; other points in reach, and those met while dragging, take that state. Starting
// on an unselected point therefore selects along the way. The result is false whether or not a
// point was hit.
bool MQSparseOpticalFlowVideoFilter009_Contours::handleTouchOnImage(const UIGestureRecognizer* recognizer,
                                                                    CGPoint imagePoint) {
    const P2 q{float(scale_.xs * imagePoint.x), float(scale_.ys * imagePoint.y)};
    const bool began = recognizer && recognizer->state() == UIGestureRecognizerStateBegan;
    bool toggled = false;
    for (int i = 0; i < activePointsCount_; ++i) {
        MQTrackedPoint& p = *activePoints_[size_t(i)];
        if (!(dist2(p.position, q) < kTouchLimit2)) continue;
        if (began && !toggled) {
            p.selected = !p.selected;
            gTouchToggleValue = p.selected;
            toggled = true;
        } else {
            p.selected = gTouchToggleValue;
        }
    }
    return false;
}

void MQSparseOpticalFlowVideoFilter009_Contours::computeDelaunay() {
    const CGSize s = smallSize();
    // Four points 10 pixels outside the image surround the rest. They hold indices 0 to 3, so
    // active point i has index i + 4.
    std::vector<CGPoint> points{CGPointMake(-10, -10), CGPointMake(s.width + 10, -10),
                                CGPointMake(s.width + 10, s.height + 10), CGPointMake(-10, s.height + 10)};
    for (int i = 0; i < activePointsCount_; ++i)
        points.push_back(CGPointMake(activePoints_[size_t(i)]->position.x, activePoints_[size_t(i)]->position.y));
    // The triangle indices refer to this stored list, so points and results must be replaced
    // together.
    delaunayPoints_ = std::move(points);
    delaunayResults_ = delaunay_.compute(delaunayPoints_);
}

CGPoint MQSparseOpticalFlowVideoFilter009_Contours::fullPoint(P2 p) const {
    return CGPointMake(scale_.xf * p.x, scale_.yf * p.y);
}

namespace {

// Disc centres are rounded and line ends are cut off: 2.7 becomes 3 here and 2 in end().
CvPoint centre(CGPoint p) { return cvPoint(int(std::nearbyint(p.x)), int(std::nearbyint(p.y))); }
CvPoint end(CGPoint p) { return cvPoint(int(p.x), int(p.y)); }
bool drawable(const IplImage* image) { return image && image->depth == IPL_DEPTH_8U && image->nChannels >= 3; }

}  // namespace

// Asks the callback for a grey per point and draws a filled disc with it. The callback may return
// values outside 0 to 255, as they are clamped here.
void MQSparseOpticalFlowVideoFilter009_Contours::drawDiscs(
    IplImage* image, int radius,
    double (*grey)(const MQTrackedPoint&, const MQSparseOpticalFlowVideoFilter009_Contours&)) const {
    if (!drawable(image)) return;
    for (int i = 0; i < activePointsCount_; ++i) {
        const MQTrackedPoint& p = *activePoints_[size_t(i)];
        const int v = clampByte(std::trunc(grey(p, *this)));
        cvCircle(image, centre(fullPoint(p.position)), radius, colourFor(image, v, v, v), -1, 8, 0);
    }
}

void MQSparseOpticalFlowVideoFilter009_Contours::drawActivePointsOnImage(IplImage* image) const {
    if (!drawable(image)) return;
    for (int i = 0; i < activePointsCount_; ++i) {
        const MQTrackedPoint& p = *activePoints_[size_t(i)];
        cvCircle(image, centre(fullPoint(p.position)), 3, colourFor(image, p.colour[0], p.colour[1], p.colour[2]), 1, 8,
                 0);
    }
}

void MQSparseOpticalFlowVideoFilter009_Contours::drawSelectedPointsOnImage(IplImage* image) const {
    if (!drawable(image)) return;
    for (int i = 0; i < activePointsCount_; ++i) {
        const MQTrackedPoint& p = *activePoints_[size_t(i)];
        // Selected points are blue in BGR order, the others black.
        cvCircle(image, centre(fullPoint(p.position)), 3,
                 p.selected ? colourFor(image, 255, 0, 0) : colourFor(image, 0, 0, 0), -1, 8, 0);
    }
}

// The fastest point comes out brightest: with a top speed of 4, a speed of 2 gives 127.
void MQSparseOpticalFlowVideoFilter009_Contours::drawActivePointsOnImage_activity(IplImage* image) const {
    drawDiscs(image, 5, [](const MQTrackedPoint& p, const MQSparseOpticalFlowVideoFilter009_Contours& t) {
        return p.speed * 255.0 / t.longestSpeed_;
    });
}

// Points at or below the mean speed come out black. With a mean of 1 and a top speed of 5, a speed
// of 3 gives 2 × 255 / 4, drawn as 127. The divisor is at least 1, so equal speeds do not divide
// by zero.
void MQSparseOpticalFlowVideoFilter009_Contours::drawActivePointsOnImage_subMeanDirection(IplImage* image) const {
    drawDiscs(image, 5, [](const MQTrackedPoint& p, const MQSparseOpticalFlowVideoFilter009_Contours& t) {
        return (p.speed - t.meanSpeed_) * 255.0 / std::max(t.longestSpeed_ - t.meanSpeed_, 1.0);
    });
}

// Measures how far a point's own move departs from the mean move. That move spans the whole
// history while longestSpeed_ is per sample, so the result can pass 255 and is clamped in
// drawDiscs().
void MQSparseOpticalFlowVideoFilter009_Contours::drawActivePointsOnImage_subMeanDirection_old(IplImage* image) const {
    drawDiscs(image, 5, [](const MQTrackedPoint& p, const MQSparseOpticalFlowVideoFilter009_Contours& t) {
        const double dx = p.delta.x - t.meanDirection_.x, dy = p.delta.y - t.meanDirection_.y;
        return std::sqrt(dx * dx + dy * dy) * 255.0 / t.longestSpeed_;
    });
}

void MQSparseOpticalFlowVideoFilter009_Contours::drawDeltasOnImage(IplImage* image) const {
    if (!drawable(image)) return;
    for (int i = 0; i < activePointsCount_; ++i) {
        const MQTrackedPoint& p = *activePoints_[size_t(i)];
        // The line runs ahead of the point, to where it would be if it repeated its last measured
        // move.
        const P2 to{p.position.x + p.delta.x, p.position.y + p.delta.y};
        cvLine(image, end(fullPoint(p.position)), end(fullPoint(to)), colourFor(image, 255, 0, 0), 1, 8, 0);
    }
}

void MQSparseOpticalFlowVideoFilter009_Contours::drawPointHistoryOnImage(IplImage* image) const {
    if (!drawable(image)) return;
    for (int i = 0; i < activePointsCount_; ++i) {
        const MQTrackedPoint& p = *activePoints_[size_t(i)];
        if (p.isLost() || p.historyCount < 2) continue;
        int k = historySlot_;
        for (int s = 1; s < p.historyCount; ++s) {
            // Adding 4 modulo 5 is one step back in the ring: slot 0 leads to 4. Five samples give
            // four line pieces.
            const int prev = (k + 4) % 5;
            cvLine(image, end(fullPoint(p.history[size_t(k)])), end(fullPoint(p.history[size_t(prev)])),
                   colourFor(image, 0, 0, 255), 1, 8, 0);
            k = prev;
        }
    }
}

void MQSparseOpticalFlowVideoFilter009_Contours::drawDelaunayLinesOnImage(IplImage* image) const {
    // Nothing is drawn until computeDelaunay() has produced a result.
    if (!drawable(image) || !delaunayResults_) return;
    const auto& idx = *delaunayResults_;
    auto at = [&](int64_t i) {
        const CGPoint q = delaunayPoints_[size_t(i)];
        return end(CGPointMake(scale_.xf * q.x, scale_.yf * q.y));
    };
    // Three indices make a triangle; an incomplete group at the end is passed over.
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const CvPoint a = at(idx[t]), b = at(idx[t + 1]), c = at(idx[t + 2]);
        const CvScalar grey = colourFor(image, 127, 127, 127);
        cvLine(image, a, b, grey, 1, 8, 0);
        cvLine(image, b, c, grey, 1, 8, 0);
        cvLine(image, c, a, grey, 1, 8, 0);
    }
}

namespace {

// The map has four bytes per cell, hence c * 4. Alpha is set to opaque, unlike in a map cleared by
// cvSetZero.
void setCell(IplImage* map, int r, int c, int v) {
    uint8_t* px = &CV_IMAGE_ELEM(map, uint8_t, r, c * 4);
    px[0] = px[1] = px[2] = uint8_t(v);
    px[3] = 255;
}

}  // namespace

// Stamps one disc per point instead of searching for every cell, so a later point covers an
// earlier one where they overlap. Cells no disc reaches stay 0 in all four channels, and within a
// disc alpha equals the grey value.
void MQSparseOpticalFlowVideoFilter009_Contours::fastHeatmap_natural_neighbors_activity() {
    if (!heatmap_ || activePointsCount_ == 0) return;
    cvSetZero(heatmap_);
    for (int i = 0; i < activePointsCount_; ++i) {
        const MQTrackedPoint& p = *activePoints_[size_t(i)];
        const int v = clampByte(std::trunc(p.speed * 255.0 / longestSpeed_));
        cvCircle(heatmap_, cvPoint(int(scale_.mx * p.position.x), int(scale_.my * p.position.y)), 3, cvScalarAll(v), -1,
                 8, 0);
    }
}

// Gives each cell the speed of its nearest point, so the map falls into flat areas. The greys
// depend on the figures of the last analyzeMotion().
void MQSparseOpticalFlowVideoFilter009_Contours::drawHeatmap_natural_neighbors_activity() {
    if (!heatmap_ || activePointsCount_ == 0) return;
    for (int r = 0; r < kMapSize; ++r)
        for (int c = 0; c < kMapSize; ++c)
            setCell(heatmap_, r, c, clampByte(std::trunc(nearestPoint(c, r)->speed * 255.0 / longestSpeed_)));
}

void MQSparseOpticalFlowVideoFilter009_Contours::drawHeatmap_natural_neighbors_activity_interpolated() {
    if (!heatmap_ || activePointsCount_ == 0) return;
    for (int r = 0; r < kMapSize; ++r)
        for (int c = 0; c < kMapSize; ++c) {
            const MQTrackedPoint *a = nullptr, *b = nullptr;
            double d1 = std::numeric_limits<double>::max(), d2 = FLT_MAX;
            for (int i = 0; i < activePointsCount_; ++i) {
                const MQTrackedPoint* p = activePoints_[size_t(i)];
                const double dx = c - scale_.mx * p->position.x, dy = r - scale_.my * p->position.y;
                const double d = dx * dx + dy * dy;
                // On a new nearest point, the one it displaces moves to b, so d2 is larger than
                // d1.
                if (!a || d < d1) {
                    if (a) b = a, d2 = d1;
                    a = p, d1 = d;
                }
            }
            // If the first point was never displaced, b is that same point and the huge d2 brings
            // t to almost 0, which makes the cell black.
            if (!b) b = a, d2 = FLT_MAX;
            const double t = d1 / std::abs(d2 - d1);
            // The product peaks at t = 0.5: squared distances of 4 and 12 with both speeds at the
            // top give 128 × 0.25 = 32. A t above 1 makes it negative, which the clamp turns into
            // 0.
            const double v = 128.0 * t * (1 - t) * a->speed * b->speed / (longestSpeed_ * longestSpeed_);
            // A value that is not a number would pass through the clamp and has no defined
            // conversion to int, so it becomes 0.
            setCell(heatmap_, r, c, std::isfinite(v) ? clampByte(std::trunc(v)) : 0);
        }
}

// Cells nearest to a selected point become black and the others white, both opaque. With no such
// cell the whole map is cleared, alpha included, so it differs from an opaque white one.
void MQSparseOpticalFlowVideoFilter009_Contours::drawHeatmap_natural_neighbors_selected() {
    if (!heatmap_ || activePointsCount_ == 0) return;
    bool any = false;
    for (int r = 0; r < kMapSize; ++r)
        for (int c = 0; c < kMapSize; ++c) {
            const bool selected = nearestPoint(c, r)->selected;
            any |= selected;
            setCell(heatmap_, r, c, selected ? 0 : 255);
        }
    if (!any) cvSetZero(heatmap_);
}
