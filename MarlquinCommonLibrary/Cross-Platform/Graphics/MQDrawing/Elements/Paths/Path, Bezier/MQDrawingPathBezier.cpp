/*
 * Implements cubic Bezier paths and their points. A segment is read as four absolute positions: a
 * point, its outgoing handle, the next point's incoming handle and that next point. splitSegment()
 * puts a new point on the curve and rewrites the handles round it so that the shape stays;
 * flattenWithThreshold() repeats this on a copy until the pieces are straight enough. The platform
 * path is built once and kept in cachedBezierPath_. Points are cast to the Bezier kind unchecked,
 * so points_ must hold no other kind.
 */
#include "MQDrawingPathBezier.h"

#include "MQDrawing.h"
#include "MQDrawingGeometry.h"

#include <CoreGraphics/CGGeometryCoding.h>

#include <algorithm>
#include <cmath>

using namespace mqgeom;

// Points.

void MQDrawingPointBezier::copyBezierInto(MQDrawingPointBezier& p) const {
    // Copies what this class adds to a point; the base fields come from copyAs(). Expressive
    // points are copied through here too, so a new Bezier field belongs in this list.
    p.in_ = in_, p.out_ = out_, p.smoothMode_ = smoothMode_;
    p.debugAVector = debugAVector, p.debugBVector = debugBVector;
}

MQDrawingPointRef MQDrawingPointBezier::copyPoint() const {
    auto p = copyAs<MQDrawingPointBezier>();
    copyBezierInto(*p);
    return p;
}

void MQDrawingPointBezier::clone(const MQDrawingPoint& other) {
    MQDrawingPoint::clone(other);
    if (auto b = dynamic_cast<const MQDrawingPointBezier*>(&other))
        in_ = b->in_, out_ = b->out_, smoothMode_ = b->smoothMode_;
}

// The undo action calls this method again with the old mode, which registers the opposite action
// in turn, so redo works as well. Without a path the mode changes, but nothing is registered.
void MQDrawingPointBezier::setSmoothModeWithUndo(int64_t mode) {
    int64_t old = smoothMode_;
    smoothMode_ = mode;
    auto p = path();
    if (!p) return;
    p->update();
    auto d = p->drawing();
    if (d && d->undoManager()) {
        d->undoManager()->registerUndoWithTarget<MQDrawingPoint>(shared_from_this(), [old](MQDrawingPoint& pt) {
            static_cast<MQDrawingPointBezier&>(pt).setSmoothModeWithUndo(old);
        });
    }
}

void MQDrawingPointBezier::incrementMode() {
    auto p = path();
    if (p && p->pointBefore(shared_from_this()) && p->pointAfter(shared_from_this()))
        setSmoothModeWithUndo((smoothMode_ + 1) % 2);
    else
        MQDrawingPoint::incrementMode();
}

// Handles are stored as absolute positions and the vectors measure them from the transformed
// point: a point at (10, 10) with its handle at (7, 10) has the vector (-3, 0).
CGVector MQDrawingPointBezier::controlVectorIn() const {
    CGPoint t = transformedPosition();
    return CGVectorMake(in_.x - t.x, in_.y - t.y);
}
void MQDrawingPointBezier::setControlVectorIn(CGVector v) {
    CGPoint t = transformedPosition();
    in_ = CGPointMake(t.x + v.dx, t.y + v.dy);
}
CGVector MQDrawingPointBezier::controlVectorOut() const {
    CGPoint t = transformedPosition();
    return CGVectorMake(out_.x - t.x, out_.y - t.y);
}
void MQDrawingPointBezier::setControlVectorOut(CGVector v) {
    CGPoint t = transformedPosition();
    out_ = CGPointMake(t.x + v.dx, t.y + v.dy);
}

void MQDrawingPointBezier::encodeWithCoder(NSCoder& coder) const {
    MQDrawingPoint::encodeWithCoder(coder);
    coder.encodeCGPoint(in_, ".controlHandleIn");
    coder.encodeCGPoint(out_, ".controlHandleOut");
    coder.encodeInteger(long(smoothMode_), ".smoothMode");
}

bool MQDrawingPointBezier::initWithCoder(const NSCoder& coder) {
    if (!MQDrawingPoint::initWithCoder(coder)) return false;
    // Handles are texts of numbers, as the position is; a missing one reads as zero.
    in_ = out_ = CGPointZero;
    // A key that is present but can't be read rejects the whole point instead of leaving its
    // handle at zero.
    for (auto [key, handle] : {std::pair{".controlHandleIn", &in_}, std::pair{".controlHandleOut", &out_}})
        if (coder.containsValueForKey(key) && !CGPointDecode(coder, key, *handle)) return false;
    smoothMode_ = coder.decodeIntegerForKey(".smoothMode");
    return isWithin(in_, kMQDrawingMaxArchivedCoordinate) && isWithin(out_, kMQDrawingMaxArchivedCoordinate);
}

// Paths.

MQDrawingPointRef MQDrawingPathBezier::pathPointWithCGPoint(CGPoint p) {
    return std::make_shared<MQDrawingPointBezier>(p, self());
}

// bz() relies on this test: it casts without checking, so a point that fails here must not get
// into points_. Derived kinds pass.
bool MQDrawingPathBezier::acceptsPoint(const MQDrawingPoint& point) const {
    return dynamic_cast<const MQDrawingPointBezier*>(&point) != nullptr;
}

CGPoint MQDrawingPathBezier::evaluateCurvePoint(const MQDrawingPoint& a, const MQDrawingPoint& b, double t) const {
    return evaluateBezierAtInterval(a.transformedPosition(), bz(a).controlHandleOut(), bz(b).controlHandleIn(),
                                    b.transformedPosition(), t);
}

static CGVector toVector(CGPoint p) { return CGVectorMake(p.x, p.y); }

// A handle that lies on its point gives the curve no direction there: the tangent of a cubic at
// its end is then the direction to the next control point that lies apart (a smooth point whose
// handles the fitting left on it, where the stroke runs straight, would otherwise have a
// cross-section of no width, and its ink would break off there).
static bool hasDirection(CGVector v) { return length(v) >= kMinNormal; }

// The direction of travel where the segment leaves a. It tries a's outgoing handle, then the way
// from a to b's incoming handle, then the straight line to b, skipping a corner's own handle. With
// a and its handle both at (0, 0) and b's handle at (3, 4), the second choice gives (0.6, 0.8).
CGVector MQDrawingPathBezier::normalizedTangentInForSegment(const MQDrawingPoint& a, const MQDrawingPoint& b) const {
    const auto &A = bz(a), &B = bz(b);
    if (A.smoothMode() != kMQSmoothModeCorner && hasDirection(A.controlVectorOut())) return unit(A.controlVectorOut());
    const CGVector toHandle = toVector(sub(B.controlHandleIn(), A.transformedPosition()));
    if (B.smoothMode() != kMQSmoothModeCorner && hasDirection(toHandle)) return unit(toHandle);
    return toVector(unit(sub(B.transformedPosition(), A.transformedPosition())));
}

CGVector MQDrawingPathBezier::normalizedTangentOutForSegment(const MQDrawingPoint& a, const MQDrawingPoint& b) const {
    const auto &A = bz(a), &B = bz(b);
    if (B.smoothMode() != kMQSmoothModeCorner && hasDirection(B.controlVectorIn())) {
        // The incoming handle lies behind b, so its direction is reversed to follow the travel: b
        // at (10, 0) with its handle at (7, 0) gives (-1, 0), answered as (1, 0).
        CGVector v = unit(B.controlVectorIn());
        return CGVectorMake(-v.dx, -v.dy);
    }
    const CGVector fromHandle = toVector(sub(B.transformedPosition(), A.controlHandleOut()));
    if (A.smoothMode() != kMQSmoothModeCorner && hasDirection(fromHandle)) return unit(fromHandle);
    return toVector(unit(sub(B.transformedPosition(), A.transformedPosition())));
}

// The turn at b between the arriving and the leaving tangent: 0 when the path runs straight on, pi
// / 2 for (1, 0) followed by (0, 1). It has no sign; curveAngleIsCW() tells the side.
double MQDrawingPathBezier::curveAngleRadians(const MQDrawingPoint& a, const MQDrawingPoint& b,
                                              const MQDrawingPoint& c) const {
    CGVector t1 = normalizedTangentOutForSegment(a, b), t2 = normalizedTangentInForSegment(b, c);
    return std::acos(t1.dx * t2.dx + t1.dy * t2.dy);
}

bool MQDrawingPathBezier::curveAngleIsCW(const MQDrawingPoint& a, const MQDrawingPoint& b,
                                         const MQDrawingPoint& c) const {
    CGVector t1 = normalizedTangentOutForSegment(a, b), t2 = normalizedTangentInForSegment(b, c);
    // The sign of the cross product: (1, 0) then (0, 1) gives 1, which is clockwise where y points
    // down. A straight run gives 0 and answers false.
    return t1.dx * t2.dy - t1.dy * t2.dx > 0;
}

// A cubic stays within the hull of its four control points, so a box round positions and handles
// holds the curve without a search for its extremes, if not tightly. Half the line width is added
// on each side: x from 0 to 100 at width 10 becomes -5 to 105.
CGRect MQDrawingPathBezier::bounds() {
    if (points_.empty()) return CGRectNull;
    double x0 = kMaxDouble, y0 = kMaxDouble, x1 = -kMaxDouble, y1 = -kMaxDouble;
    auto take = [&](CGPoint p) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    };
    for (auto& pt : points_) {
        take(pt->transformedPosition());
        take(bz(*pt).controlHandleIn());
        take(bz(*pt).controlHandleOut());
    }
    double h = lineWidth_ / 2;
    return CGRectMake(x0 - h, y0 - h, x1 - x0 + lineWidth_, y1 - y0 + lineWidth_);
}

// The new point takes the smooth mode of its nearer neighbour, or of the single one it has; on
// equal distances the next point wins.
MQDrawingPointRef MQDrawingPathBezier::insertCGPoint(CGPoint p, int64_t index) {
    auto pt = MQDrawingPath::insertCGPoint(p, index);
    if (!pt) return nullptr;
    auto& P = static_cast<MQDrawingPointBezier&>(*pt);
    int64_t i = indexOfPoint(pt.get());
    const MQDrawingPointBezier* prev = i > 0 ? &bz(*points_[size_t(i - 1)]) : nullptr;
    const MQDrawingPointBezier* next = i + 1 < int64_t(points_.size()) ? &bz(*points_[size_t(i + 1)]) : nullptr;
    const MQDrawingPointBezier* nearer = nullptr;
    if (prev && next)
        nearer = distanceSquared(prev->transformedPosition(), P.transformedPosition()) <
                         distanceSquared(next->transformedPosition(), P.transformedPosition())
                     ? prev
                     : next;
    else
        nearer = prev ? prev : next;
    if (nearer && nearer->smoothMode() != P.smoothMode()) {
        P.setSmoothMode(nearer->smoothMode());
        update();
    }
    return pt;
}

// The two halves together retrace the old cubic. Splitting (0, 0), (0, 8), (8, 8), (8, 0) at t =
// 0.5 puts the new point at (4, 6) with handles (2, 6) and (6, 6); A's outgoing handle becomes (0,
// 4) and B's incoming one (8, 4).
MQDrawingPointBezierRef MQDrawingPathBezier::splitSegment(double t, const MQDrawingPointRef& a,
                                                          const MQDrawingPointRef& b) {
    int64_t ia = indexOfPoint(a.get());
    if (ia < 0 || !b) return nullptr;
    CGPoint L[4], R[4];
    splitBezierAtInterval(a->transformedPosition(), bz(*a).controlHandleOut(), bz(*b).controlHandleIn(),
                          b->transformedPosition(), t, L, R);
    auto um = undoManager();
    // With an undo manager the new handles go to copies, so the points of the old list keep their
    // shape for undo.
    auto A = std::static_pointer_cast<MQDrawingPointBezier>(um ? a->copyPoint() : a);
    auto B = std::static_pointer_cast<MQDrawingPointBezier>(um ? b->copyPoint() : b);
    A->setControlHandleOut(L[1]);
    B->setControlHandleIn(R[2]);
    auto N = std::static_pointer_cast<MQDrawingPointBezier>(pathPointWithCGPoint(L[3]));
    N->setControlHandleIn(L[2]);
    N->setControlHandleOut(R[1]);
    if (um) {
        auto list = points_;
        int64_t ib = indexOfPoint(b.get());
        // The copies go in before N, while ia and ib still fit the list. On a closing segment ia
        // is the last index and ib is 0, so N lands at the end.
        list[size_t(ia)] = A;
        if (ib >= 0) list[size_t(ib)] = B;
        list.insert(list.begin() + ia + 1, N);
        replacePointsWithUndo(list, false);
    } else {
        // a and b may be references into points_ itself, as flattenWithThreshold() passes them, so
        // they must not be read after this insertion.
        points_.insert(points_.begin() + ia + 1, N);
    }
    return N;
}

MQDrawingPointRef MQDrawingPathBezier::splitAtInterval(double t, const MQDrawingPointRef& a,
                                                       const MQDrawingPointRef& b) {
    return splitSegment(t, a, b);
}

std::shared_ptr<MQDrawingHitResultPathSegment> MQDrawingPathBezier::closestSegmentToPoint(CGPoint q) {
    // The curve as five straight pieces.
    return closestSegmentBy([&](size_t i, size_t j) {
        const auto &A = *points_[i], &B = *points_[j];
        double nearest = kMaxDouble;
        CGPoint prev = A.transformedPosition();
        for (int k = 1; k <= 5; ++k) {
            const CGPoint c = evaluateCurvePoint(A, B, k / 5.0);
            nearest = std::min(nearest, distanceSquaredToSegment(q, prev, c));
            prev = c;
        }
        return nearest;
    });
}

CGPoint MQDrawingPathBezier::closestPointOnSegment(CGPoint q, const MQDrawingHitResultPathSegment& s, bool* success) {
    // The (0, 0) answered here could also be a real point, so a caller has to go by the success
    // flag handed to ownsSegment().
    if (!ownsSegment(s, success)) return CGPointMake(0, 0);
    const auto &A = bz(*s.point0), &B = bz(*s.point1);
    return closestPointOnBezier(A.transformedPosition(), A.controlHandleOut(), B.controlHandleIn(),
                                B.transformedPosition(), q);
}

MQDrawingPathRef MQDrawingPathBezier::flattenWithThreshold(double threshold) const {
    auto copy = std::static_pointer_cast<MQDrawingPathBezier>(copyPath());
    if (copy->count() < 2 || threshold >= 1) return copy;
    // A bent segment is halved until each piece is flat enough; a cap on the
    // depth keeps a cusp, which never straightens, from splitting for ever.
    std::vector<int> depth(copy->count(), 0);
    // depth runs parallel to the points: depth[i] counts the halvings behind the segment that
    // starts at point i, so each inserted point needs an entry inserted too.
    size_t i = 0;
    while (i + 1 < copy->count()) {
        if (copy->splitsSegmentWhole(i)) {
            depth.insert(depth.begin() + long(i) + 1, depth[i]);
            i += 1;
            continue;
        }
        const auto &A = bz(*copy->points_[i]), &B = bz(*copy->points_[i + 1]);
        double f = bezierFlatnessDot(A.transformedPosition(), A.controlHandleOut(), B.controlHandleIn(),
                                     B.transformedPosition());
        // A higher value means a flatter segment. After a split i stays where it is, so the first
        // half is tested next; the cap of 16 stops at pieces of 1/65536 of the segment's parameter
        // range.
        if (f < threshold && depth[i] < 16) {
            copy->splitSegment(0.5, copy->points_[i], copy->points_[i + 1]);
            int d = depth[i] + 1;
            depth[i] = d;
            depth.insert(depth.begin() + long(i) + 1, d);
        } else {
            ++i;
        }
    }
    return copy;
}

double MQDrawingPathBezier::computeCurveLength() {
    const size_t n = points_.size();
    if (n < 2) return 0;
    size_t segments = closed_ ? n : n - 1;
    double sum = 0;
    for (size_t i = 0; i < segments; ++i) {
        auto& A = bz(*points_[i]);
        auto& B = *points_[(i + 1) % n];
        double l = lengthOfBezier(A.transformedPosition(), A.controlHandleOut(), bz(B).controlHandleIn(),
                                  B.transformedPosition(), 5);
        B.setComputedDistanceFromPreviousPoint(l);
        sum += l;
    }
    computedLength_ = sum;
    // On a closed path the last segment ends at point 0 and has just stored its length there. That
    // entry goes back to 0, while the returned sum still counts the segment.
    points_[0]->setComputedDistanceFromPreviousPoint(0);
    return sum;
}

MQBezierPathRef MQDrawingPathBezier::buildCurvePath() const {
    auto bp = MQBezierPath::bezierPath();
    bp->setLineWidth(lineWidth_);
    bp->setLineJoinStyle(kCGLineJoinRound);
    bp->setLineCapStyle(kCGLineCapRound);
    const size_t n = points_.size();
    if (n == 0) return bp;
    bp->moveToPoint(points_[0]->transformedPosition());
    size_t segments = closed_ ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
        const auto &A = bz(*points_[i]), &B = bz(*points_[(i + 1) % n]);
        bp->addCurveToPoint(B.transformedPosition(), A.controlHandleOut(), B.controlHandleIn());
    }
    if (closed_) bp->closePath();
    return bp;
}

// A change of points or handles shows here only after cachedBezierPath_ has been cleared;
// buildCurvePath() computes the path afresh.
MQBezierPathRef MQDrawingPathBezier::bezierPath() {
    if (!cachedBezierPath_) cachedBezierPath_ = buildCurvePath();
    return cachedBezierPath_;
}

void MQDrawingPathBezier::drawMetaInContext(const CGContextRef& c, uint8_t mode, double s) {
    if (hidden_ || !c) return;
    if (mode & kMQDrawingMetaModeOutline) MQDrawingPath::drawMetaInContext(c, kMQDrawingMetaModeOutline, s);
    if (mode & kMQDrawingMetaModePoints) {
        MQDrawingSetHighlightFill(c);
        CGContextSetLineWidth(c, 4 * s);
        for (size_t i = 0; i < points_.size(); ++i) {
            // Sizes are multiplied by s to stay constant on screen: at s = 0.5 a corner's square
            // is 14 drawing units wide, which makes 28 screen points. Smooth points get circles.
            const auto& P = bz(*points_[i]);
            CGPoint q = P.transformedPosition();
            CGContextBeginPath(c);
            if (P.smoothMode() == kMQSmoothModeCorner)
                CGContextAddRect(c, CGRectMake(q.x - 14 * s, q.y - 14 * s, 28 * s, 28 * s));
            else
                CGContextAddEllipseInRect(c, CGRectMake(q.x - 16 * s, q.y - 16 * s, 32 * s, 32 * s));
            CGContextDrawPath(c, kCGPathFillStroke);
        }
    }
}
