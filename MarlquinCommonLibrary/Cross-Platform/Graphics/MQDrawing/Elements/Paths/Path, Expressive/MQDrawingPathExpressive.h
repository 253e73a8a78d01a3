#pragma once
// A Bezier path drawn as a variable-width stroke: thinnest at both ends, full
// at the middle of its length, built from quadrilateral patches, four per
// segment, bounded by cross-sections perpendicular to the curve.

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/Elements/Paths/Path, Bezier/MQDrawingPathBezier.h"

class MQInterpolationLinear;
class MQDrawingPathComposite;

class MQDrawingPointExpressive : public MQDrawingPointBezier {
public:
    MQDrawingPointExpressive() = default;
    MQDrawingPointExpressive(CGPoint p, const MQDrawingPathRef& path)
        : MQDrawingPointBezier(p, path), widthAsFraction(1.0) {}
    MQDrawingPointRef copyPoint() const override;
    void clone(const MQDrawingPoint& other) override;
    /// The path's line width × (m + (1 − m)·w)^(1/f).
    double lineWidth() const;
    std::string className() const override { return "MQDrawingPointExpressive"; }
    void encodeWithCoder(NSCoder& coder) const override;
    bool initWithCoder(const NSCoder& coder) override;

    double widthAsFraction = 0;  // read archives start from 0; new points from 1
};

/// One segment's patch: its outline and the points it runs between.
struct MQExpressivePatch {
    MQBezierPathRef path;
    MQDrawingPointRef a, b;
};

/// The longer patch record: also the end tangents and the four corners.
struct MQExpressivePatchWithCorners : MQExpressivePatch {
    CGVector tangentA{}, tangentB{};
    CGPoint aPlus{}, bPlus{}, aMinus{}, bMinus{};
};

class MQDrawingPathExpressive : public MQDrawingPathBezier {
public:
    MQDrawingPathExpressive();
    static std::shared_ptr<MQDrawingPathExpressive> path() { return std::make_shared<MQDrawingPathExpressive>(); }
    MQDrawingPathRef makeEmpty() const override { return path(); }
    MQDrawingPointRef pathPointWithCGPoint(CGPoint p) override;
    bool acceptsPoint(const MQDrawingPoint& point) const override;
    void update() override;
    double lineWidthAtInterval(double t, const MQDrawingPoint& a, const MQDrawingPoint& b) const;
    MQDrawingPointRef splitAtInterval(double t, const MQDrawingPointRef& a, const MQDrawingPointRef& b) override;
    void cloneStyle(const MQDrawingPath& other) override;
    MQBezierPathRef bezierPath() override;
    void drawInContext(const CGContextRef& c, double s) override;
    /// The drawn outline: a closed polygon round each run of patches, which fills (non-zero) as they do.
    static MQBezierPathRef bezierPathForPath(const MQDrawingPathExpressive& path);
    /// Segment k as its four quadrilateral patches, each a closed subpath.
    static MQExpressivePatch bezierPathQuadsForPath(const MQDrawingPathExpressive& path, int64_t k);
    // Alternative patch builders for callers (no fold handling); the outline does not use them.
    static MQExpressivePatch bezierPathQuadsForPath_CLEAN_LERP(const MQDrawingPathExpressive& path, int64_t k);
    static MQExpressivePatchWithCorners bezierPathQuadsForPath_SIMPLE_LERP(const MQDrawingPathExpressive& path,
                                                                           int64_t k);
    static MQBezierPathRef bezierPathPolygonForPath(const MQDrawingPathExpressive& path, int64_t k);

    bool variableWidth = true;
    bool overshoot = false;
    std::weak_ptr<MQDrawingPathComposite> parent;
    double variableWidthFalloff = 3.0;
    double minWidthAsFractionOfWidth = 0.5;
    double startCapSizeAsFractionOfWidth = 0.5, endCapSizeAsFractionOfWidth = 0.5;
    double startCapSizeAsFractionOfLength = 0.01, endCapSizeAsFractionOfLength = 0.01;
    std::shared_ptr<MQInterpolationLinear> widthInterpolation;
    double linearLength = 0;

    std::string className() const override { return "MQDrawingPathExpressive"; }
    void encodeWithCoder(NSCoder& coder) const override;
    bool initWithCoder(const NSCoder& coder) override;

protected:
    bool splitsSegmentWhole(size_t i) override;
};
