#pragma once
// Paths of cubic Bezier segments. Each point carries an incoming and an
// outgoing control handle (absolute positions) and a smooth mode: 0 smooth,
// 1 corner (tangent computations treat a corner's handles as lying on it).

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/Elements/Paths/Path/MQDrawingPath.h"

enum : int64_t { kMQSmoothModeSmooth = 0, kMQSmoothModeCorner = 1 };

class MQDrawingPointBezier : public MQDrawingPoint {
public:
    using MQDrawingPoint::MQDrawingPoint;
    MQDrawingPointRef copyPoint() const override;
    void clone(const MQDrawingPoint& other) override;
    void incrementMode() override;
    void setSmoothModeWithUndo(int64_t mode);

    int64_t smoothMode() const { return smoothMode_; }
    void setSmoothMode(int64_t m) { smoothMode_ = m; }
    CGPoint controlHandleIn() const { return in_; }
    void setControlHandleIn(CGPoint p) { in_ = p; }
    CGPoint controlHandleOut() const { return out_; }
    void setControlHandleOut(CGPoint p) { out_ = p; }
    CGVector controlVectorIn() const;
    void setControlVectorIn(CGVector v);
    CGVector controlVectorOut() const;
    void setControlVectorOut(CGVector v);
    CGVector debugAVector{}, debugBVector{};

    std::string className() const override { return "MQDrawingPointBezier"; }
    void encodeWithCoder(NSCoder& coder) const override;
    bool initWithCoder(const NSCoder& coder) override;

protected:
    void copyBezierInto(MQDrawingPointBezier& p) const;
    int64_t smoothMode_ = 0;
    CGPoint in_{}, out_{};
};
using MQDrawingPointBezierRef = std::shared_ptr<MQDrawingPointBezier>;

class MQDrawingPathBezier : public MQDrawingPath {
public:
    static MQDrawingPathRef path() { return std::make_shared<MQDrawingPathBezier>(); }
    MQDrawingPathRef makeEmpty() const override { return path(); }
    MQDrawingPointRef pathPointWithCGPoint(CGPoint p) override;
    bool acceptsPoint(const MQDrawingPoint& point) const override;

    CGPoint evaluateCurvePoint(const MQDrawingPoint& a, const MQDrawingPoint& b, double t) const override;
    CGVector normalizedTangentInForSegment(const MQDrawingPoint& a, const MQDrawingPoint& b) const override;
    CGVector normalizedTangentOutForSegment(const MQDrawingPoint& a, const MQDrawingPoint& b) const override;
    double curveAngleRadians(const MQDrawingPoint& a, const MQDrawingPoint& b, const MQDrawingPoint& c) const;
    bool curveAngleIsCW(const MQDrawingPoint& a, const MQDrawingPoint& b, const MQDrawingPoint& c) const;

    CGRect bounds() override;
    MQDrawingPointRef insertCGPoint(CGPoint p, int64_t index) override;
    MQDrawingPointRef splitAtInterval(double t, const MQDrawingPointRef& a, const MQDrawingPointRef& b) override;
    std::shared_ptr<MQDrawingHitResultPathSegment> closestSegmentToPoint(CGPoint q) override;
    CGPoint closestPointOnSegment(CGPoint q, const MQDrawingHitResultPathSegment& segment, bool* success) override;
    MQDrawingPathRef flattenWithThreshold(double threshold) const;
    double computeCurveLength();
    MQBezierPathRef bezierPath() override;
    void drawMetaInContext(const CGContextRef& c, uint8_t mode, double s) override;
    /// The platform path of the curve through the points (no cache).
    MQBezierPathRef buildCurvePath() const;

    std::string className() const override { return "MQDrawingPathBezier"; }

protected:
    static const MQDrawingPointBezier& bz(const MQDrawingPoint& p) {
        return static_cast<const MQDrawingPointBezier&>(p);
    }
    /// Splits the cubic after A at t, keeping A's and B's new handles; answers the new point.
    MQDrawingPointBezierRef splitSegment(double t, const MQDrawingPointRef& a, const MQDrawingPointRef& b);
    /// Flattening: a kind may split segment i in one step of its own (answering
    /// YES), after which flattening goes on from the new point.
    virtual bool splitsSegmentWhole(size_t) { return false; }
};
