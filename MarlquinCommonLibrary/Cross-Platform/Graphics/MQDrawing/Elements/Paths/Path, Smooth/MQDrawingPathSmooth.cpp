/*
 * Derives Bezier handles for a list of points, fits such a list to a raw stroke, and splits the
 * result at corners into variable-width display paths. Each update() builds on its base: fit()
 * rebuilds points_ while raw input is open, smooth() sets the handles, and the composite then
 * copies the runs between corners into displayPaths. The smooth mode links the stages, since a
 * corner gets zero handles in smooth() and ends a run in the composite. smooth() uses
 * round6_updatePath; the other update methods apply different formulas to the same three points.
 */
#include "MQDrawingPathSmooth.h"

#include "MQDrawingGeometry.h"

#include <algorithm>
#include <cmath>

using namespace mqgeom;

static CGVector vec(CGPoint p) { return CGVectorMake(p.x, p.y); }

// Smoothing.

void MQDrawingPathSmooth::update() {
    if (blockUpdates_) return;
    MQDrawingPathBezier::update();
    smooth();
}

void MQDrawingPathSmooth::smooth() {
    const int64_t n = int64_t(points_.size());
    if (n == 0) return;
    // An open path has no neighbour beyond its ends, so both become corners. This overwrites the
    // mode stored on those points.
    if (!closed_) {
        bz(*points_.front());
        static_cast<MQDrawingPointBezier&>(*points_.front()).setSmoothMode(kMQSmoothModeCorner);
        static_cast<MQDrawingPointBezier&>(*points_.back()).setSmoothMode(kMQSmoothModeCorner);
    }
    // Handles depend on positions and on the point's own mode, not on the neighbours' handles, so
    // the visiting order does not affect the result.
    for (int64_t i = 0; i < n; ++i) {
        auto& P = static_cast<MQDrawingPointBezier&>(*pointAtIndex(i - 1));
        auto& C = static_cast<MQDrawingPointBezier&>(*pointAtIndex(i));
        auto& N = static_cast<MQDrawingPointBezier&>(*pointAtIndex(i + 1));
        round6_updatePath(P, C, N);
    }
}

void MQDrawingPathSmooth::setClosed(bool closed) {
    MQDrawingPathBezier::setClosed(closed);
    // The first point becomes a corner whether the path is being closed or opened.
    if (!points_.empty()) static_cast<MQDrawingPointBezier&>(*points_.front()).setSmoothMode(kMQSmoothModeCorner);
}

// Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN; that
// case counts as a zero angle.
static double acosOrZero(double x) {
    double r = std::acos(x);
    return std::isnan(r) ? 0 : r;
}

// Treats the curve near the point as an arc of the circle through the three points. Each handle
// gets the usual cubic arc length, 4/3 · r · tan(angle / 4), with the angle measured at the centre
// between the point and that neighbour. For radius 100 and a quarter turn that is about 55.2.
void MQDrawingPathSmooth::round6_updatePath(MQDrawingPointBezier& prev, MQDrawingPointBezier& cur,
                                            MQDrawingPointBezier& next) {
    const CGPoint P = prev.transformedPosition(), C = cur.transformedPosition(), N = next.transformedPosition();
    MQCircle circle = circleFromTangentPoints(P, C, N);
    const CGPoint O = CGPointMake(circle.x, circle.y);
    double r = circle.radius;
    double th1 = acosOrZero(dot(unit(sub(O, P)), unit(sub(O, C))));
    double th2 = acosOrZero(dot(unit(sub(O, N)), unit(sub(O, C))));
    double Lin = -(-1.3333333333333333 * r * std::tan(th1 / 4));
    double Lout = -(-1.3333333333333333 * r * std::tan(th2 / 4));
    const bool corner = cur.smoothMode() == kMQSmoothModeCorner;
    if (!std::isfinite(r) && !corner && P != C && C != N) {
        // Three distinct points on one line: the circle's straight-line limit,
        // where each handle is a third of its neighbouring chord.
        Lin = length(sub(P, C)) / 3;
        Lout = length(sub(N, C)) / 3;
    }
    // Coincident or collinear points can leave an infinite radius times a zero tangent, which is
    // NaN; such a handle collapses onto its point.
    if (!std::isfinite(Lin)) Lin = 0;
    if (!std::isfinite(Lout)) Lout = 0;
    if (corner) Lin = Lout = 0;
    // Both handles lie on one line, the average of the two chord directions pointing back towards
    // the previous point, so the curve passes through without a kink.
    CGPoint t = unit(add(unit(sub(P, C)), unit(sub(C, N))));
    CGPoint vin = mul(t, Lin), vout = mul(t, -Lout);
    // Limits the two handles together to about 0.55 of the distance between the neighbours,
    // keeping their proportion. Handles of 40 and 30 across a distance of 100 give 0.7 and shrink
    // to about 31.6 and 23.7.
    double ratio = (length(vin) + length(vout)) / length(sub(P, N));
    if (ratio > 0.5522847498) {
        double k = 0.5522847498 / ratio;
        vin = mul(vin, k), vout = mul(vout, k);
    }
    cur.setControlVectorIn(vec(vin));
    cur.setControlVectorOut(vec(vout));
}

// Uses the same arc lengths as round6_updatePath, but lays the handles perpendicular to the radius
// at the point and writes them as positions instead of vectors. The joint limit is 0.89 of the
// distance between the neighbours.
void MQDrawingPathSmooth::round5_updatePath(MQDrawingPointBezier& prev, MQDrawingPointBezier& cur,
                                            MQDrawingPointBezier& next) {
    const CGPoint P = prev.transformedPosition(), C = cur.transformedPosition(), N = next.transformedPosition();
    MQCircle circle = circleFromTangentPoints(P, C, N);
    const CGPoint O = CGPointMake(circle.x, circle.y);
    double r = circle.radius;
    CGPoint e = unit(sub(O, C));
    CGPoint D = CGPointMake(-e.y, e.x);
    double th1 = std::acos(dot(unit(sub(O, P)), unit(sub(O, C)))),
           th2 = std::acos(dot(unit(sub(O, N)), unit(sub(O, C))));
    double a = 4.0 / 3.0 * r * std::tan(th1 / 4), b = 4.0 / 3.0 * r * std::tan(th2 / 4);
    if (cur.smoothMode() == kMQSmoothModeCorner) a = b = 0;
    // The lengths are summed without sign, so a negative one counts in full towards the limit.
    double ratio = (std::fabs(a) + std::fabs(b)) / length(sub(P, N));
    if (ratio > 0.89) a *= 0.89 / ratio, b *= 0.89 / ratio;
    cur.setControlHandleIn(add(C, mul(D, a)));
    cur.setControlHandleOut(sub(C, mul(D, b)));
}

namespace {
struct Shape {
    CGPoint P, C, N, u, w;
    double cos, chord, g, m;
};
Shape shapeOf(const MQDrawingPointBezier& prev, const MQDrawingPointBezier& cur, const MQDrawingPointBezier& next) {
    Shape s;
    s.P = prev.transformedPosition(), s.C = cur.transformedPosition(), s.N = next.transformedPosition();
    // Both unit vectors point backwards along the path, so their dot product is 1 for a straight
    // run, 0 for a right angle and -1 for a full reversal.
    s.u = unit(sub(s.P, s.C)), s.w = unit(sub(s.C, s.N));
    s.cos = dot(s.u, s.w);
    s.chord = length(sub(s.P, s.N));
    // Shrinks handles gently as the turn sharpens: 1 when straight, about 0.93 at a right angle, 0
    // at a reversal.
    s.g = double(std::pow(float((s.cos + 1) / 2), 0.1f));
    // Runs from 1 when straight through 1/3 at a right angle to 0 once the turn reaches 120
    // degrees, and stays 0 beyond.
    s.m = std::max((s.cos + 0.5) * 0.6666666666666666, 0.0);
    return s;
}
// D points back along the path, so the incoming handle is added and the outgoing one subtracted.
void place(MQDrawingPointBezier& cur, const Shape& s, CGPoint D, double a, double b) {
    cur.setControlHandleIn(add(s.C, mul(D, a)));
    cur.setControlHandleOut(sub(s.C, mul(D, b)));
}
// Each handle is its neighbour's distance times a factor, which is either fixed or grows with
// straightness by perM. Modes 1 and 3 remove the incoming handle, modes 1 and 4 the outgoing one.
void roundFamily(MQDrawingPointBezier& prev, MQDrawingPointBezier& cur, MQDrawingPointBezier& next, bool factorFromM,
                 double base, double perM) {
    Shape s = shapeOf(prev, cur, next);
    double f = factorFromM ? base + perM * s.m : base;
    int64_t mode = cur.smoothMode();
    double a = (mode == 1 || mode == 3) ? 0 : length(sub(s.P, s.C)) * f * s.g;
    double b = (mode == 1 || mode == 4) ? 0 : length(sub(s.N, s.C)) * f * s.g;
    place(cur, s, unit(add(s.u, s.w)), a, b);
}
}  // namespace

void MQDrawingPathSmooth::round4_updatePath(MQDrawingPointBezier& prev, MQDrawingPointBezier& cur,
                                            MQDrawingPointBezier& next) {
    Shape s = shapeOf(prev, cur, next);
    int64_t mode = cur.smoothMode();
    // Mode 3 lays both handles along the chord from the previous point and mode 4 along the chord
    // to the next, so the curve meets that side straight; mode 0 splits the difference. In mode 1
    // the direction is irrelevant because both lengths are zero.
    CGPoint D = mode == 0 ? unit(add(s.u, s.w)) : mode == 3 ? s.u : mode == 4 ? s.w : mul(add(s.u, s.w), 1 / s.chord);
    double f = (0.25 + 0.25 * s.m) * s.g;
    double a = mode == 1 ? 0 : length(sub(s.P, s.C)) * f, b = mode == 1 ? 0 : length(sub(s.N, s.C)) * f;
    place(cur, s, D, a, b);
}

// Handles are half the neighbour's distance on a straight run and about 0.31 of it at a right
// angle.
void MQDrawingPathSmooth::round3_updatePath(MQDrawingPointBezier& p, MQDrawingPointBezier& c, MQDrawingPointBezier& n) {
    roundFamily(p, c, n, true, 0.25, 0.25);
}

// Fuller than round3_updatePath on gentle turns: the factor reaches 0.6 on a straight run and
// falls to about 0.23 from 120 degrees on.
void MQDrawingPathSmooth::round_updatePath(MQDrawingPointBezier& p, MQDrawingPointBezier& c, MQDrawingPointBezier& n) {
    roundFamily(p, c, n, true, 0.23333, 0.36666999999999994);
}

// The factor stays at a third whatever the turn, so sharpness shortens the handles only through
// the shape's power term.
void MQDrawingPathSmooth::expressive_updatePath(MQDrawingPointBezier& p, MQDrawingPointBezier& c,
                                                MQDrawingPointBezier& n) {
    roundFamily(p, c, n, false, 0.3333333432674408, 0);
}

void MQDrawingPathSmooth::round2_updatePath(MQDrawingPointBezier& prev, MQDrawingPointBezier& cur,
                                            MQDrawingPointBezier& next) {
    Shape s = shapeOf(prev, cur, next);
    double lp = length(sub(s.P, s.C)), ln = length(sub(s.N, s.C));
    double rp = 1 / lp, rn = 1 / ln;
    // A neighbour lying on the point has no direction; zeroing the inverse length makes the cosine
    // 0 instead of NaN.
    if (std::isinf(rp)) rp = 0;
    if (std::isinf(rn)) rn = 0;
    CGPoint a1 = sub(s.P, s.C), a2 = sub(s.C, s.N);
    double cos = (a1.x * rp) * (a2.x * rn) + (a1.y * rp) * (a2.y * rn);
    double m = std::max((cos + 0.5) * 0.6666666666666666, 0.0);
    double f = 0.225 + 0.225 * m;
    // These are fractions of the vector between the neighbours, which place() receives at full
    // length. With a neighbour 100 away, 200 between the neighbours and a straight run, 100 / 200
    // · 0.45 = 0.225, a handle of 45. The cap keeps a handle from exceeding that vector.
    double a = std::min(lp / s.chord * f, 1.0), b = std::min(ln / s.chord * f, 1.0);
    if (cur.smoothMode() == kMQSmoothModeCorner) a = b = 0;
    place(cur, s, sub(s.P, s.N), a, b);
}

void MQDrawingPathSmooth::stable_updatePath(MQDrawingPointBezier& prev, MQDrawingPointBezier& cur,
                                            MQDrawingPointBezier& next) {
    Shape s = shapeOf(prev, cur, next);
    CGPoint S = add(s.u, s.w);
    double ls = length(S);
    // The direction S keeps its own length, 2 when straight and 0 at a reversal, so a straight run
    // gives handles of a third of the neighbour's distance and sharper turns give less. At a
    // reversal the division yields a non-finite value, which is zeroed below.
    double a = length(sub(s.P, s.C)) / ls * ls * 0.1666666716337204;
    double b = length(sub(s.N, s.C)) / ls * ls * 0.1666666716337204;
    if (!std::isfinite(a)) a = 0;
    if (!std::isfinite(b)) b = 0;
    if (cur.smoothMode() == kMQSmoothModeCorner) a = b = 0;
    place(cur, s, S, a, b);
}

void MQDrawingPathSmooth::catmullrom_updatePath(MQDrawingPointBezier& prev, MQDrawingPointBezier& cur,
                                                MQDrawingPointBezier& next) {
    Shape s = shapeOf(prev, cur, next);
    // Dividing by the distance between the neighbours cancels the length of the direction vector,
    // leaving a handle of about a third of the distance to that neighbour.
    double a = length(sub(s.P, s.C)) / s.chord * 0.3333300054073334;
    double b = length(sub(s.N, s.C)) / s.chord * 0.3333300054073334;
    place(cur, s, sub(s.P, s.N), a, b);
}

// Fitting.

void MQDrawingPathOptimized::beginRawInput() { rawInputPath_ = MQDrawingPathScreenInput::path(); }

// Ends the raw stroke. The scale is read before the raw path is released; after that fit() returns
// at once, so later updates keep the fitted points.
void MQDrawingPathOptimized::finalizeRawInput() {
    if (!rawInputPath_) return;
    double sigma = rawInputPath_->inputScale();
    rawInputPath_.reset();
    const size_t n = points_.size();
    if (n >= 3 && length(sub(points_[n - 1]->transformedPosition(), points_[n - 2]->transformedPosition())) < 5 / sigma)
        points_.pop_back();
}

// Rebuilds points_ from all raw samples on each call, so changes made to the points during raw
// input do not last. Without a raw path it leaves them alone.
void MQDrawingPathOptimized::fit() {
    if (!rawInputPath_) return;
    const auto& raw = rawInputPath_->pathPoints();
    points_.clear();
    if (raw.empty()) return;
    const double s = 1 / rawInputPath_->inputScale();
    auto corner = [&] { static_cast<MQDrawingPointBezier&>(*points_.back()).setSmoothMode(kMQSmoothModeCorner); };
    points_.push_back(pathPointWithCGPoint(raw[0]->transformedPosition()));
    // The anchor is the position of the last point placed in points_; comparing it with `previous`
    // before a push prevents duplicates.
    CGPoint anchor = raw[0]->transformedPosition(), previous = anchor;
    for (size_t i = 1; i < raw.size(); ++i) {
        const auto& R = static_cast<const MQDrawingPointScreenInput&>(*raw[i]);
        const CGPoint r = R.transformedPosition();
        if (i + 1 == raw.size()) {
            // The stroke ends at the last sample taken in, not at the final raw sample.
            if (previous != anchor) points_.push_back(pathPointWithCGPoint(previous));
            corner();
            break;
        }
        const double ev = R.easyVelocity;
        const double D2 = distanceSquared(anchor, r);
        // The squared distance is compared: at scale 1 a sample must be about 2.2 from the anchor
        // when easyVelocity is 0, and about 4.5 when it is 1.
        if (D2 < 5 * s + 15 * s * ev) continue;  // `previous` keeps the last sample taken in
        // Places a point when the sample is at least 500 scaled units from the anchor, or when the
        // directions from it back to the anchor and to `previous` differ by 5 degrees or more,
        // rising to 10 as easyVelocity reaches 1.
        if (D2 >= (500 * s) * (500 * s) ||
            dot(unit(sub(r, anchor)), unit(sub(r, previous))) <= std::cos((5 + 5 * ev) * kDegreesToRadians)) {
            if (previous != anchor) points_.push_back(pathPointWithCGPoint(previous));
            corner();
            anchor = previous;
        }
        previous = r;
    }
    const size_t n = points_.size();
    if (n > 2) {
        // Replaces the corner modes given to interior points above: only turns sharper than 75
        // degrees, whose cosine is about 0.2588, stay corners.
        for (size_t k = 1; k + 1 < n; ++k) {
            CGPoint a = points_[k - 1]->transformedPosition(), b = points_[k]->transformedPosition(),
                    c = points_[k + 1]->transformedPosition();
            static_cast<MQDrawingPointBezier&>(*points_[k])
                .setSmoothMode(dot(unit(sub(a, b)), unit(sub(b, c))) < 0.25881904510254217 ? kMQSmoothModeCorner
                                                                                           : kMQSmoothModeSmooth);
        }
        if (!closed_) {
            static_cast<MQDrawingPointBezier&>(*points_[0]).setSmoothMode(kMQSmoothModeCorner);
            // finalizeRawInput uses the same distance to drop the last point, so the point that
            // then becomes the end is already a corner.
            if (length(sub(points_[n - 2]->transformedPosition(), points_[n - 1]->transformedPosition())) < 5 * s)
                static_cast<MQDrawingPointBezier&>(*points_[n - 2]).setSmoothMode(kMQSmoothModeCorner);
        }
    }
}

void MQDrawingPathOptimized::update() {
    // Fitting comes first because it replaces the points and modes that smoothing reads.
    fit();
    MQDrawingPathSmooth::update();
}

// Composite.

MQDrawingPointRef MQDrawingPointComposite::copyPoint() const {
    auto p = copyAs<MQDrawingPointComposite>();
    copyBezierInto(*p);
    p->extendIn = extendIn, p->extendOut = extendOut;
    p->extendInFraction = extendInFraction, p->extendOutFraction = extendOutFraction;
    return p;
}

void MQDrawingPointComposite::clone(const MQDrawingPoint& other) {
    MQDrawingPointBezier::clone(other);
    // The extension values are taken only from another composite point; a clone from any other
    // kind leaves them unchanged.
    if (auto c = dynamic_cast<const MQDrawingPointComposite*>(&other)) {
        extendIn = c->extendIn, extendOut = c->extendOut;
        extendInFraction = c->extendInFraction, extendOutFraction = c->extendOutFraction;
    }
}

void MQDrawingPointComposite::encodeWithCoder(NSCoder& coder) const {
    MQDrawingPointBezier::encodeWithCoder(coder);
    coder.encodeInteger(long(extendIn), ".extendIn");
    coder.encodeInteger(long(extendOut), ".extendOut");
}

bool MQDrawingPointComposite::initWithCoder(const NSCoder& coder) {
    if (!MQDrawingPointBezier::initWithCoder(coder)) return false;
    extendIn = coder.decodeIntegerForKey(".extendIn");
    extendOut = coder.decodeIntegerForKey(".extendOut");
    return true;
}

MQDrawingPointRef MQDrawingPathComposite::pathPointWithCGPoint(CGPoint p) {
    return std::make_shared<MQDrawingPointComposite>(p, self());
}

bool MQDrawingPathComposite::acceptsPoint(const MQDrawingPoint& point) const {
    return dynamic_cast<const MQDrawingPointComposite*>(&point) != nullptr;
}

// Rebuilds everything derived from the points: the centre curve, then one open display path per
// run between corners. Smoothing has to come first, as it supplies both the handles and the corner
// modes used here.
void MQDrawingPathComposite::update() {
    MQDrawingPathOptimized::update();
    cachedBezierPathForSelf = buildCurvePath();
    cachedBezierPath_ = cachedBezierPathForSelf;
    const int64_t n = int64_t(points_.size());
    // The walk starts at a corner, so a run that crosses index 0 of a closed path is not cut
    // there.
    int64_t first = -1;
    for (int64_t i = 0; i < n; ++i)
        if (bz(*points_[size_t(i)]).smoothMode() == kMQSmoothModeCorner) {
            first = i;
            break;
        }
    displayPaths.clear();
    auto me = std::static_pointer_cast<MQDrawingPathComposite>(self());
    if (first < 0) {
        if (n == 0) return;
        auto only = MQDrawingPathExpressive::path();
        only->clone(*this);
        displayPaths.push_back(only);
        // Nothing further is done to this one display path: it is the
        // composite's own (closed) curve.
        return;
    }
    // The run's points are gathered here and installed once it ends: a long
    // run between two corners costs time in proportion to its points.
    auto run = MQDrawingPathExpressive::path();
    std::vector<MQDrawingPointRef> runPoints;
    // A closed path visits its first corner again to finish the last run. Four points with a
    // single corner at index 1 are walked as 1, 2, 3, 0, 1 and give one run of five points.
    const int64_t walk = n + (closed_ ? 1 : 0);
    for (int64_t k = 0; k < walk; ++k) {
        auto src = pointAtIndex(first + k);
        auto pt = std::static_pointer_cast<MQDrawingPointExpressive>(run->pathPointWithCGPoint(CGPointZero));
        pt->clone(*src);
        pt->widthAsFraction = 1;
        if (pt->smoothMode() == kMQSmoothModeCorner) {
            // A corner belongs to two runs, so it is copied as the end of one and again below as
            // the start of the next; each copy refers to its own run.
            auto endCopy = pt->copyPoint();
            endCopy->setPath(run);
            runPoints.push_back(endCopy);
            run->setPathPoints(std::move(runPoints));
            runPoints.clear();
            // The opening corner leaves a run of one point, which has no segment to draw and is
            // dropped.
            if (run->count() >= 2) displayPaths.push_back(run);
            run = MQDrawingPathExpressive::path();
            pt->setPath(run);
        }
        auto c = pt->copyPoint();
        c->setPath(run);
        runPoints.push_back(c);
    }
    run->setPathPoints(std::move(runPoints));
    if (run->count() > 1) displayPaths.push_back(run);
    const MQDrawingPath& style = displayPathStyle ? *displayPathStyle : *this;
    for (auto& d : displayPaths) {
        d->cloneStyle(style);
        // A run is open even when the composite is closed.
        d->MQDrawingPath::setClosed(false);
        d->parent = me;
        // Comes last, once the points, style and parent are in place.
        d->update();
    }
}

void MQDrawingPathComposite::cloneStyle(const MQDrawingPath& other) {
    MQDrawingPathOptimized::cloneStyle(other);
    if (auto c = dynamic_cast<const MQDrawingPathComposite*>(&other)) displayPathStyle = c->displayPathStyle;
}

MQBezierPathRef MQDrawingPathComposite::bezierPath() {
    // After update() the cache holds the centre curve, so that is what callers get; the display
    // paths' outlines are gathered only when the cache is empty.
    if (cachedBezierPath_) return cachedBezierPath_;
    auto bp = MQBezierPath::bezierPath();
    bp->setLineWidth(lineWidth_);
    bp->setLineJoinStyle(kCGLineJoinRound);
    bp->setLineCapStyle(kCGLineCapRound);
    for (auto& d : displayPaths) bp->appendPath(*d->bezierPath());
    cachedBezierPath_ = bp;
    return bp;
}

void MQDrawingPathComposite::drawInContext(const CGContextRef& c, double s) {
    if (hidden_ || !c) return;
    // The visible stroke comes from the display paths alone; the composite's own curve is not
    // drawn here.
    for (auto& d : displayPaths) d->drawInContext(c, s);
}

void MQDrawingPathComposite::drawMetaInContext(const CGContextRef& c, uint8_t mode, double s) {
    if (hidden_ || !c) return;
    if ((mode & kMQDrawingMetaModeOutline) && cachedBezierPathForSelf) {
        CGContextSetRGBStrokeColor(c, kMQDrawingHighlightRGBA[0], kMQDrawingHighlightRGBA[1],
                                   kMQDrawingHighlightRGBA[2], kMQDrawingHighlightRGBA[3]);
        strokeOutline(c, *cachedBezierPathForSelf, 4 * s);
    }
    // The outline bit is cleared because the centre curve has just been stroked; the base class
    // handles the remaining modes.
    MQDrawingPathBezier::drawMetaInContext(c, uint8_t(mode & ~kMQDrawingMetaModeOutline), s);
}

bool MQDrawingPathComposite::initWithCoder(const NSCoder& coder) {
    if (!MQDrawingPathOptimized::initWithCoder(coder)) return false;
    // The display paths and cached curves are derived from the points, so they are rebuilt after
    // decoding.
    update();
    return true;
}
