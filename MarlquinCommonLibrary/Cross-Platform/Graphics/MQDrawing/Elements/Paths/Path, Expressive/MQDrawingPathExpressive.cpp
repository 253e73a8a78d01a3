#include "MQDrawingPathExpressive.h"

#include "MQDrawingGeometry.h"
#include "MQInterpolation.h"

#include <cmath>

using namespace mqgeom;

// Points.

MQDrawingPointRef MQDrawingPointExpressive::copyPoint() const {
    auto p = copyAs<MQDrawingPointExpressive>();
    copyBezierInto(*p);
    p->widthAsFraction = widthAsFraction;
    return p;
}

void MQDrawingPointExpressive::clone(const MQDrawingPoint& other) {
    MQDrawingPointBezier::clone(other);
    if (auto e = dynamic_cast<const MQDrawingPointExpressive*>(&other)) widthAsFraction = e->widthAsFraction;
}

double MQDrawingPointExpressive::lineWidth() const {
    auto p = std::dynamic_pointer_cast<MQDrawingPathExpressive>(path());
    if (!p) return 0;
    double m = p->minWidthAsFractionOfWidth, f = p->variableWidthFalloff;
    return p->lineWidth() * std::pow(m + (1 - m) * widthAsFraction, 1 / f);
}

void MQDrawingPointExpressive::encodeWithCoder(NSCoder& coder) const {
    MQDrawingPointBezier::encodeWithCoder(coder);
    coder.encodeFloat(float(widthAsFraction), ".widthAsFraction");
}

bool MQDrawingPointExpressive::initWithCoder(const NSCoder& coder) {
    if (!MQDrawingPointBezier::initWithCoder(coder)) return false;
    widthAsFraction = coder.decodeFloatForKey(".widthAsFraction");
    return std::isfinite(widthAsFraction);
}

// Paths.

MQDrawingPathExpressive::MQDrawingPathExpressive() = default;

MQDrawingPointRef MQDrawingPathExpressive::pathPointWithCGPoint(CGPoint p) {
    return std::make_shared<MQDrawingPointExpressive>(p, self());
}

bool MQDrawingPathExpressive::acceptsPoint(const MQDrawingPoint& point) const {
    return dynamic_cast<const MQDrawingPointExpressive*>(&point) != nullptr;
}

static MQDrawingPointExpressive& ex(const MQDrawingPointRef& p) { return static_cast<MQDrawingPointExpressive&>(*p); }
static const MQDrawingPointExpressive& ex(const MQDrawingPoint& p) {
    return static_cast<const MQDrawingPointExpressive&>(p);
}

void MQDrawingPathExpressive::update() {
    if (blockUpdates_) return;
    MQDrawingPathBezier::update();
    widthInterpolation = std::make_shared<MQInterpolationLinear>();
    const double L = computePolylineLength();
    double s = 0;
    CGPoint prev = points_.empty() ? CGPointZero : points_[0]->transformedPosition();
    for (auto& p : points_) {
        CGPoint at = p->transformedPosition();
        s += length(sub(at, prev));
        prev = at;
        // A stroke without length (a dot) is drawn at full width.
        double w = L > 0 ? std::pow(1 - std::fabs(s - L / 2) / (L / 2), 1 / variableWidthFalloff) : 1.0;
        if (!std::isfinite(w)) w = 0;
        ex(p).widthAsFraction = w;
        p->setComputedDistanceFromPreviousPoint(s);
        widthInterpolation->addDataX(s, w);
    }
    widthInterpolation->finalizeData();
    linearLength = s;
}

double MQDrawingPathExpressive::lineWidthAtInterval(double t, const MQDrawingPoint& a, const MQDrawingPoint& b) const {
    if (!variableWidth) return lineWidth_;
    double m = minWidthAsFractionOfWidth, wa = ex(a).widthAsFraction, wb = ex(b).widthAsFraction;
    return lineWidth_ * std::pow(m + (1 - m) * (wa + (wb - wa) * t), 1 / variableWidthFalloff);
}

MQDrawingPointRef MQDrawingPathExpressive::splitAtInterval(double t, const MQDrawingPointRef& a,
                                                           const MQDrawingPointRef& b) {
    double wa = a ? ex(a).widthAsFraction : 0, wb = b ? ex(b).widthAsFraction : 0;
    auto n = splitSegment(t, a, b);
    if (!n) return nullptr;
    auto& N = static_cast<MQDrawingPointExpressive&>(*n);
    N.widthAsFraction = wa + (wb - wa) * t;
    // A split with an undo manager works on copies of A and B: measure from the installed ones.
    int64_t i = indexOfPoint(n.get());
    auto A = pointAtIndex(i - 1), B = pointAtIndex(i + 1);
    N.setComputedDistanceFromPreviousPoint(length(sub(N.transformedPosition(), A->transformedPosition())));
    B->setComputedDistanceFromPreviousPoint(length(sub(B->transformedPosition(), N.transformedPosition())));
    return n;
}

bool MQDrawingPathExpressive::splitsSegmentWhole(size_t i) {
    // A segment between two corners is halved once, with widths 0.666, 0.333, 0.666.
    auto A = points_[i], B = points_[i + 1];
    if (bz(*A).smoothMode() != kMQSmoothModeCorner || bz(*B).smoothMode() != kMQSmoothModeCorner) return false;
    auto N = splitSegment(0.5, A, B);
    N->setSmoothMode(kMQSmoothModeSmooth);
    ex(points_[i]).widthAsFraction = 0.666;
    ex(points_[i + 2]).widthAsFraction = 0.666;
    static_cast<MQDrawingPointExpressive&>(*N).widthAsFraction = 0.333;
    return true;
}

void MQDrawingPathExpressive::cloneStyle(const MQDrawingPath& other) {
    MQDrawingPathBezier::cloneStyle(other);
    if (auto e = dynamic_cast<const MQDrawingPathExpressive*>(&other)) {
        variableWidth = e->variableWidth;
        variableWidthFalloff = e->variableWidthFalloff;
        minWidthAsFractionOfWidth = e->minWidthAsFractionOfWidth;
        overshoot = e->overshoot;
        startCapSizeAsFractionOfWidth = e->startCapSizeAsFractionOfWidth;
        endCapSizeAsFractionOfWidth = e->endCapSizeAsFractionOfWidth;
    }
}

MQBezierPathRef MQDrawingPathExpressive::bezierPath() {
    if (cachedBezierPath_) return cachedBezierPath_;
    if (!variableWidth) return MQDrawingPathBezier::bezierPath();
    computePolylineLength();
    auto flat = std::static_pointer_cast<MQDrawingPathExpressive>(flattenWithThreshold(0.975));
    cachedBezierPath_ = bezierPathForPath(*flat);
    return cachedBezierPath_;
}

void MQDrawingPathExpressive::drawInContext(const CGContextRef& c, double s) {
    if (hidden_ || !c) return;
    if (!variableWidth) {
        MQDrawingPathBezier::drawInContext(c, s);
        return;
    }
    auto bp = bezierPath();
    CGContextSaveGState(c);
    // The patches are filled together as one shape, so neighbours share their
    // edges exactly and no seam shows between them; the ink takes the path's
    // stroke colour, or the context's fill colour when the path has none.
    if (strokeColor_) CGContextSetFillColorWithColor(c, strokeColor_);
    CGContextBeginPath(c);
    CGContextAddPath(c, bp->CGPath());
    CGContextFillPath(c);
    CGContextRestoreGState(c);
}

MQBezierPathRef MQDrawingPathExpressive::bezierPathForPath(const MQDrawingPathExpressive& path) {
    auto bp = MQBezierPath::bezierPath();
    bp->setLineWidth(0.5);
    bp->setLineJoinStyle(kCGLineJoinRound);
    const int64_t n = int64_t(path.count());
    if (n < 2) return bp;
    const int64_t segments = path.closed() ? n : n - 1;
    for (int64_t k = 0; k < segments; ++k) bp->appendPath(*bezierPathQuadsForPath(path, k).path);
    return bp;
}

MQExpressivePatch MQDrawingPathExpressive::bezierPathQuadsForPath(const MQDrawingPathExpressive& path, int64_t k) {
    MQExpressivePatch r;
    r.path = MQBezierPath::bezierPath();
    r.path->setLineWidth(0.1);
    r.a = path.pointAtIndex(k);
    r.b = path.pointAtIndex(k + 1);
    if (!r.a || !r.b) return r;
    const MQDrawingPoint &A = *r.a, &B = *r.b;
    CGVector tA = path.normalizedTangentInForPointAtIndex(k), tB = path.normalizedTangentOutForPointAtIndex(k + 1);
    const double hA = path.lineWidthAtInterval(0, A, B) / 2, hB = path.lineWidthAtInterval(1, A, B) / 2;
    auto across = [](CGVector t) {
        double l = length(t);
        if (l < kMinNormal) l = kMinNormal;
        return CGPointMake(t.dy / l, -t.dx / l);
    };
    CGPoint pa = A.transformedPosition(), pb = B.transformedPosition();
    CGPoint nA = across(tA), nB = across(tB);
    CGPoint Ap = add(pa, mul(nA, hA)), Am = sub(pa, mul(nA, hA));
    CGPoint Bp = add(pb, mul(nB, hB)), Bm = sub(pb, mul(nB, hB));
    CGPoint X;
    const bool fold = intersectTwoLines(Ap, Am, Bp, Bm, &X);
    const double S = tA.dy * tB.dx - tA.dx * tB.dy;
    CGPoint prevPlus = Ap, prevMinus = Am;
    auto quad = [&](CGPoint a, CGPoint b, CGPoint c, CGPoint d) {
        r.path->moveToPoint(a);
        r.path->addLineToPoint(b);
        r.path->addLineToPoint(c);
        r.path->addLineToPoint(d);
        r.path->closePath();
    };
    for (double t : {0.25, 0.5, 0.75}) {
        CGPoint C = path.evaluateCurvePoint(A, B, t);
        double w = path.lineWidthAtInterval(t, A, B);
        CGPoint n = unit(sub(lerp(Ap, Bp, t), lerp(Am, Bm, t)));
        CGPoint plus = add(C, mul(n, w / 2)), minus = sub(C, mul(n, w / 2));
        if (fold) {
            if (S > 0)
                plus = X;
            else
                minus = X;
        }
        quad(prevPlus, prevMinus, minus, plus);
        prevPlus = plus, prevMinus = minus;
    }
    quad(prevPlus, prevMinus, Bm, Bp);
    return r;
}

void MQDrawingPathExpressive::encodeWithCoder(NSCoder& coder) const {
    MQDrawingPathBezier::encodeWithCoder(coder);
    coder.encodeBool(variableWidth, ".variableWidth");
    coder.encodeFloat(float(minWidthAsFractionOfWidth), ".minWidthAsFractionOfWidth");
}

bool MQDrawingPathExpressive::initWithCoder(const NSCoder& coder) {
    if (!MQDrawingPathBezier::initWithCoder(coder)) return false;
    variableWidth = coder.decodeBoolForKey(".variableWidth");
    minWidthAsFractionOfWidth = coder.decodeFloatForKey(".minWidthAsFractionOfWidth");
    // A fraction of the line width: outside 0 … 1 the width profile has no real value.
    if (!(minWidthAsFractionOfWidth >= 0 && minWidthAsFractionOfWidth <= 1)) return false;
    update();
    return true;
}
