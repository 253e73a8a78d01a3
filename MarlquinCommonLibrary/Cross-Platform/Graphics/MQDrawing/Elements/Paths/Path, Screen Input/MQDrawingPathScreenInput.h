#pragma once
// A stroke as it arrives from touches or a pointer: one point per sample with
// its timestamp, smoothed spacing and speed, and an easy velocity in 0 … 1 that
// loosens the fitting of fast strokes. Can thin itself out by triangle area.

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/Elements/Paths/Path/MQDrawingPath.h"

#include "MarlquinCommonLibrary/Cross-Platform/General/MQContainers.h"

class MQDrawingPointScreenInput : public MQDrawingPoint {
public:
    using MQDrawingPoint::MQDrawingPoint;
    MQDrawingPointRef copyPoint() const override;
    void clone(const MQDrawingPoint& other) override;
    bool isMoving(double threshold) const { return distance > 0.1 * threshold && rawVelocity > 0.1 * threshold; }
    std::string className() const override { return "MQDrawingPointScreenInput"; }

    double distance = 0, rawVelocity = 0, easyVelocity = 0, triangleArea = 0;
};
using MQDrawingPointScreenInputRef = std::shared_ptr<MQDrawingPointScreenInput>;

class MQDrawingPathScreenInput : public MQDrawingPath {
public:
    MQDrawingPathScreenInput();
    static std::shared_ptr<MQDrawingPathScreenInput> path() { return std::make_shared<MQDrawingPathScreenInput>(); }
    MQDrawingPathRef makeEmpty() const override { return path(); }
    MQDrawingPointRef pathPointWithCGPoint(CGPoint p) override;
    bool acceptsPoint(const MQDrawingPoint& point) const override;

    MQDrawingPointScreenInputRef addRawInputPoint(CGPoint p, double timestamp);
    /// Removes the interior samples of least weight (twice their triangle area)
    /// until every remaining one weighs at least `threshold` or only `minPointCount` remain.
    void reduceRawInputPathByAreaThreshold(double threshold, uint64_t minPointCount);

    double inputScale() const { return inputScale_; }
    void setInputScale(double s) { inputScale_ = s; }
    MovingAverage& movingAverageVelocity() { return velocity_; }
    MovingAverage& movingAverageDistance() { return distance_; }
    std::string className() const override { return "MQDrawingPathScreenInput"; }

private:
    double lastTimestamp_ = 0;
    double inputScale_ = 1.0;
    MovingAverage velocity_{10}, distance_{10};
};
