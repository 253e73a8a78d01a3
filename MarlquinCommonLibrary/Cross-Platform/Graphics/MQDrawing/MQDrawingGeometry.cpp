/*
 * Plane geometry for drawing and hit testing: distances and intersections, cubic Bézier
 * evaluation, splitting and flatness, polyline measures and affine transforms. The functions keep
 * no state and work on points passed by value. Curve lengths and areas are found by sampling the
 * curve into straight pieces, while closestPointOnBezier searches the curve itself. Several
 * divisions are unguarded, so degenerate input such as coincident points can give NaN or infinity,
 * as noted at the functions concerned.
 */
#include "MQDrawingGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace mqgeom;

// Projects p onto the segment and picks the nearer end when the projection falls outside. For p
// (3, 4), a (0, 0), b (10, 0): c1 is 30, c2 is 100, and 25 - 900 / 100 gives 16. With a equal to
// b, c1 is 0 and the first return avoids the division.
double distanceSquaredToSegment(CGPoint p, CGPoint a, CGPoint b) {
    CGPoint v = sub(b, a), w = sub(p, a);
    double c1 = dot(w, v);
    if (c1 <= 0) return dot(w, w);
    double c2 = double(float(dot(v, v)));
    if (c1 >= c2) return distanceSquared(p, b);
    return dot(w, w) - c1 * c1 / c2;
}

// Pythagoras against the full line through origin, without clamping behind it. The direction need
// not have unit length, but it must not be zero.
double distanceSquaredToRay(CGPoint p, CGPoint origin, CGPoint direction) {
    CGPoint w = sub(p, origin);
    double wv = dot(w, direction);
    return dot(w, w) - wv * wv / double(float(dot(direction, direction)));
}

// Gives the squared distance from the centre to the border along the line towards p. For a 10 × 4
// rectangle at (0, 0) and p (25, 2), d is (-20, 0), the scale is min(5 / 20, infinity) = 0.25, and
// the result is 25. The centre itself as p gives NaN.
double distanceSquaredFromPointToRectCenter(CGPoint p, CGRect r) {
    double hw = r.size.width / 2, hh = r.size.height / 2;
    CGPoint c = CGPointMake(r.origin.x + hw, r.origin.y + hh);
    CGPoint d = sub(c, p);
    float s = float(std::min(std::fabs(hw / d.x), std::fabs(hh / d.y)));
    float x = s * float(d.x), y = s * float(d.y);
    return double(x * x + y * y);
}

// Clamps both coordinates, so a point inside the rectangle is returned unchanged.
CGPoint closestPointFromPointToRect(CGPoint p, CGRect r) {
    return CGPointMake(std::min(std::max(p.x, r.origin.x), r.origin.x + r.size.width),
                       std::min(std::max(p.y, r.origin.y), r.origin.y + r.size.height));
}

CGPoint closestPointFromPointToRect(double px, double py, double x, double y, double width, double height) {
    return closestPointFromPointToRect(CGPointMake(px, py), CGRectMake(x, y, width, height));
}

// The result is a fraction of a to b, not a length: 0 at a, 1 at b, and outside that range beyond
// the ends. For p (5, 3) on (0, 0) to (10, 0) it is 50 / 100 = 0.5. The points a and b must
// differ.
double closestPointDistanceOnLine(CGPoint p, CGPoint a, CGPoint b) {
    CGPoint v = sub(b, a);
    return dot(v, sub(p, a)) / dot(v, v);
}

CGPoint closestPointOnLine(CGPoint p, CGPoint a, CGPoint b) { return lerp(a, b, closestPointDistanceOnLine(p, a, b)); }

bool intersectTwoLines(CGPoint a1, CGPoint a2, CGPoint b1, CGPoint b2, CGPoint* out) {
    CGPoint r = sub(a2, a1), s = sub(b2, b1), d = sub(b1, a1);
    double den = cross(r, s);
    double t = cross(d, s) / den, u = cross(d, r) / den;
    // Written as a negated test so that NaN also fails: parallel segments divide by zero and are
    // reported as not meeting, even where they overlap. Touching ends count as a hit. Segments (0,
    // 0)-(4, 4) and (0, 4)-(4, 0) give t = u = 0.5 and the point (2, 2). On failure, out is left
    // alone.
    if (!(t >= 0 && t <= 1 && u >= 0 && u <= 1)) return false;
    if (out) *out = lerp(a1, a2, t);
    return true;
}

// Solves the two line equations A·x + B·y = C for lines without ends, so the point may lie outside
// both pairs. Parallel lines are signalled by kMaxDouble in both coordinates.
CGPoint intersectTwoLines_OLD(CGPoint a1, CGPoint a2, CGPoint b1, CGPoint b2) {
    double A1 = a2.y - a1.y, B1 = a1.x - a2.x, C1 = A1 * a1.x + B1 * a1.y;
    double A2 = b2.y - b1.y, B2 = b1.x - b2.x, C2 = A2 * b1.x + B2 * b1.y;
    double det = A1 * B2 - A2 * B1;
    if (det == 0) return CGPointMake(kMaxDouble, kMaxDouble);
    return CGPointMake((B2 * C1 - B1 * C2) / det, (A1 * C2 - A2 * C1) / det);
}

double distanceAlongRay1ToInersectionWithRay2(CGPoint p, CGVector u, CGPoint q, CGVector w) {
    CGPoint U = CGPointMake(u.dx, u.dy), W = CGPointMake(w.dx, w.dy), D = sub(q, p);
    double den = cross(W, U);
    // The crossing is p + t·u, and multiplying by the length of u turns t into a distance. The
    // sign is dropped, so a crossing behind p also counts. From (0, 0) along (2, 0) to the line
    // through (6, -1) along (0, 1), t is 3 and the distance 6. Parallel lines give infinity.
    double t = cross(W, D) / den;
    double dist = std::fabs(t) * std::hypot(U.x, U.y);
    return std::isfinite(dist) ? dist : std::numeric_limits<double>::infinity();
}

// Finds the circle through the three points, whose centre is where the perpendicular bisectors of
// p1-p2 and p1-p3 meet. For (0, 0), (2, 0), (0, 2), den is -4 and k is 0.5, so the centre is (1,
// 1) and the radius √2.
MQCircle circleFromTangentPoints(CGPoint p1, CGPoint p2, CGPoint p3) {
    CGPoint m12 = mul(add(p1, p2), 0.5), m13 = mul(add(p1, p3), 0.5);
    double den = (p3.y - p1.y) * (p1.x - p2.x) - (p2.y - p1.y) * (p1.x - p3.x);
    double k = dot(sub(m13, m12), sub(p2, p1)) / den;
    MQCircle c;
    c.x = m13.x + k * (p3.y - p1.y);
    c.y = m13.y + k * (p1.x - p3.x);
    c.radius = std::sqrt((c.x - p1.x) * (c.x - p1.x) + (c.y - p1.y) * (c.y - p1.y));
    // Points on one line make den zero. Only a NaN radius is turned into 0; an infinite one and
    // the centre coordinates are returned as computed.
    if (std::isnan(c.radius)) c.radius = 0;
    return c;
}

CGPoint evaluateBezierAtInterval(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, double t) {
    // The weights below pass through float, so the ends are returned directly to be exact; joined
    // curves then meet without a gap.
    if (t == 0) return p0;
    if (t == 1) return p3;
    double mt = 1 - t;
    double mt3 = double(std::pow(float(mt), 3.0f)), t3 = double(std::pow(float(t), 3.0f));
    double mt2 = double(float(mt) * float(mt)), t2 = double(float(t) * float(t));
    double b1 = 3 * t * mt2, b2 = 3 * mt * t2;
    return CGPointMake(mt3 * p0.x + b1 * p1.x + b2 * p2.x + t3 * p3.x, mt3 * p0.y + b1 * p1.y + b2 * p2.y + t3 * p3.y);
}

// Stops one level before the curve point: r1 - r0 is a third of the derivative at t, and
// interpolating between the two by t gives the point itself.
static void deCasteljau(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, double t, CGPoint& r0, CGPoint& r1) {
    CGPoint q0 = lerp(p0, p1, t), q1 = lerp(p1, p2, t), q2 = lerp(p2, p3, t);
    r0 = lerp(q0, q1, t);
    r1 = lerp(q1, q2, t);
}

CGVector bezierNormalAtInterval(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, double t) {
    CGPoint r0, r1;
    deCasteljau(p0, p1, p2, p3, t, r0, r1);
    CGPoint d = sub(r1, r0);
    // The tangent turned by a quarter, (x, y) to (-y, x). Where p0 equals p1 the tangent vanishes
    // at t = 0; bezierPointAndNormalAtInterval has a substitute for that case.
    CGPoint n = unit(CGPointMake(-d.y, d.x));
    return CGVectorMake(n.x, n.y);
}

void bezierPointAndNormalAtInterval(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, double t, CGPoint* point,
                                    CGVector* normal) {
    CGPoint r0, r1;
    deCasteljau(p0, p1, p2, p3, t, r0, r1);
    CGPoint d = sub(r1, r0), at = lerp(r0, r1, t);
    // With a control point on its end point, the derivative is zero there. The direction to the
    // next distinct control point is the limit of the tangent, so it is used instead.
    if (t == 0 && p0 == p1) {
        at = p0;
        d = sub(p2, p1);
    } else if (t == 1 && p2 == p3) {
        at = p3;
        d = sub(p3, p1);
    }
    CGPoint n = unit(CGPointMake(-d.y, d.x));
    if (point) *point = at;
    if (normal) *normal = CGVectorMake(n.x, n.y);
}

void splitBezierAtInterval(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, double t, CGPoint left[4],
                           CGPoint right[4]) {
    CGPoint q0 = lerp(p0, p1, t), q1 = lerp(p1, p2, t), q2 = lerp(p2, p3, t);
    CGPoint r0 = lerp(q0, q1, t), r1 = lerp(q1, q2, t), s = lerp(r0, r1, t);
    // Both halves share s, so they join exactly, and together they trace the original curve.
    left[0] = p0, left[1] = q0, left[2] = r0, left[3] = s;
    right[0] = s, right[1] = r1, right[2] = q2, right[3] = p3;
}

double bezierFlatnessHullRatio(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3) {
    float chord = float(length(sub(p0, p3)));
    float hull = float(length(sub(p0, p1))) + float(length(sub(p1, p2))) + float(length(sub(p2, p3)));
    // Chord length over control polygon length: 1 for a straight curve, less the more it bends.
    // For (0, 0), (0, 1), (1, 1), (1, 0) it is 1 / 3. Four coincident points give NaN.
    return double(chord / hull);
}

double bezierFlatnessArea(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3) {
    CGPoint q[4] = {p0, p1, p2, p3};
    // Area of the control polygon over chord length, a mean height that grows with the bend. The
    // end points must differ, or the division is by zero.
    return areaOfPolygonFromPoints2(q, 4) / length(sub(p0, p3));
}

double bezierFlatnessDot(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3) {
    CGPoint e1 = unit(sub(p1, p0)), e2 = unit(sub(p2, p1)), e3 = unit(sub(p3, p2));
    double d1 = dot(e1, e2), d2 = dot(e2, e3);
    if (d1 == 0) d1 = 1;
    if (d2 == 0) d2 = 1;
    return std::min(d1, d2);
}

double bezierFlatnessOther(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3) {
    double ux = 3 * p1.x - 2 * p0.x - p3.x, uy = 3 * p1.y - 2 * p0.y - p3.y;
    double vx = 3 * p2.x - 2 * p3.x - p0.x, vy = 3 * p2.y - 2 * p3.y - p0.y;
    return std::max(ux * ux, vx * vx) + std::max(uy * uy, vy * vy);
}

namespace {
// A cubic in power form, for searches that evaluate it many times.
struct PowerCubic {
    CGPoint a, b, c, d;  // a t³ + b t² + c t + d
    PowerCubic(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3)
        : a(CGPointMake(p3.x - 3 * p2.x + 3 * p1.x - p0.x, p3.y - 3 * p2.y + 3 * p1.y - p0.y)),
          b(CGPointMake(3 * (p2.x - 2 * p1.x + p0.x), 3 * (p2.y - 2 * p1.y + p0.y))),
          c(CGPointMake(3 * (p1.x - p0.x), 3 * (p1.y - p0.y))),
          d(p0) {}
    CGPoint at(double t) const {
        return CGPointMake(((a.x * t + b.x) * t + c.x) * t + d.x, ((a.y * t + b.y) * t + c.y) * t + d.y);
    }
    CGPoint slope(double t) const {
        return CGPointMake((3 * a.x * t + 2 * b.x) * t + c.x, (3 * a.y * t + 2 * b.y) * t + c.y);
    }
    // Second derivative, which the Newton steps need alongside slope.
    CGPoint bend(double t) const { return CGPointMake(6 * a.x * t + 2 * b.x, 6 * a.y * t + 2 * b.y); }
};
}  // namespace

CGPoint closestPointOnBezier(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, CGPoint q) {
    const PowerCubic curve(p0, p1, p2, p3);
    auto dist = [&](double t) { return distanceSquared(q, curve.at(t)); };
    // Coarse search over 26 samples; the first of equal distances wins.
    int best = 0;
    double bestD = kMaxDouble;
    for (int i = 0; i <= 25; ++i) {
        double d = dist(i / 25.0);
        if (d < bestD) bestD = d, best = i;
    }
    // Bisection inside the samples' neighbours, down to 0.001 in t.
    const double lo0 = std::max((best - 1) / 25.0, 0.0), hi0 = std::min((best + 1) / 25.0, 1.0);
    double lo = lo0, hi = hi0, m = 0;
    while (hi - lo > 0.001) {
        m = (lo + hi) / 2;
        // Comparing the distance just left and right of m shows which way it falls. A bracket 0.08
        // wide needs seven halvings.
        if (dist(m - 0.001) < dist(m + 0.001))
            hi = m;
        else
            lo = m;
    }
    // Newton steps on (B(t) − q)·B′(t) polish the answer to full precision
    // inside the same bracket, so the minimum found stays the one bracketed.
    double t = m, dt = dist(m);
    for (int k = 0; k < 4; ++k) {
        CGPoint off = sub(curve.at(t), q), s1 = curve.slope(t), s2 = curve.bend(t);
        // f is half the derivative of the squared distance, and fp is the derivative of f. Where
        // fp is not positive, a step could head for a maximum, so the loop stops.
        double f = dot(off, s1), fp = dot(s1, s1) + dot(off, s2);
        if (!(fp > 0)) break;
        double next = std::clamp(t - f / fp, lo0, hi0);
        if (next == t) break;
        t = next;
    }
    // The Newton result is kept only if it is no farther away than the bisection result.
    if (t != m && dist(t) > dt) t = m;
    // A minimum at an end of the curve is no root of the slope: look at the end itself.
    if (lo0 == 0 && dist(0) <= dist(t)) t = 0;
    if (hi0 == 1 && dist(1) < dist(t)) t = 1;
    if (t == 0) return p0;
    if (t == 1) return p3;
    return curve.at(t);
}

// The chord i of a curve walked in `steps` steps; t is held at 1 so that a
// fractional count never samples past the end.
template <typename F>
static void walkChords(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, double steps, F&& chord) {
    // Refuses zero, negative and NaN counts, so the division by steps below is sound. A count of
    // 2.5 samples t at 0.4, 0.8 and 1. The callback ends the walk by returning false.
    if (!(steps + 1 > 1)) return;
    CGPoint prev = p0;
    for (double i = 1; i < steps + 1; i += 1) {
        double t = std::min(i / steps, 1.0);
        CGPoint c = evaluateBezierAtInterval(p0, p1, p2, p3, t);
        if (!chord(length(sub(c, prev)))) return;
        prev = c;
    }
}

// Adds up chords, so the result approaches the true length from below as steps grows.
double lengthOfBezier(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, double steps) {
    double sum = 0;
    walkChords(p0, p1, p2, p3, steps, [&](double l) {
        sum += l;
        return true;
    });
    return sum;
}

size_t lengthOfBezierSegments(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, double* buffer, size_t capacity,
                              double steps) {
    size_t n = 0;
    if (!buffer || capacity == 0) return 0;
    walkChords(p0, p1, p2, p3, steps, [&](double l) {
        buffer[n++] = l;
        // Stops the walk once the buffer is full. The test follows the write, which is why a
        // capacity of 0 has to be turned away beforehand. The return value counts the lengths
        // stored.
        return n < capacity;
    });
    return n;
}

// Appends without clearing, so several curves can be joined, though a shared end point then
// appears twice. Four steps add five points; one step or fewer adds just the two ends.
void bezierToPolyline(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, std::vector<CGPoint>& polyline, double steps) {
    polyline.push_back(p0);
    for (double i = 1; i < steps; i += 1) polyline.push_back(evaluateBezierAtInterval(p0, p1, p2, p3, i / steps));
    polyline.push_back(p3);
}

// Area between the curve and its chord, as the polygon is closed from p3 to p0. Parts on opposite
// sides of the chord cancel, so an S-shaped curve can come out near 0.
double areaOfBezier(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, double steps) {
    std::vector<CGPoint> poly;
    bezierToPolyline(p0, p1, p2, p3, poly, steps);
    return areaOfPolygonFromPoints(poly);
}

double areaOfPolygonFromPoints2(const CGPoint* points, size_t count) {
    if (count < 2) return 0;
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t j = i + 1 == count ? 0 : i + 1;
        // Signed trapezoid between the edge and the x axis; the last edge wraps to point 0. For
        // the unit square the sum is -1 or 1 depending on direction, hence the absolute value at
        // the end.
        sum += (points[j].x - points[i].x) * (points[i].y + points[j].y) * 0.5;
    }
    return std::fabs(sum);
}

double areaOfPolygonFromPoints(const std::vector<CGPoint>& points) {
    return areaOfPolygonFromPoints2(points.data(), points.size());
}

double minDistanceSquaredToPolyline(const std::vector<CGPoint>& polyline, CGPoint p) {
    // Fewer than two points hold no segment, and the answer is 0 rather than a huge distance, so
    // such a polyline looks like a perfect match to the comparisons below.
    if (polyline.size() < 2) return 0;
    double best = kMaxDouble;
    for (size_t i = 0; i + 1 < polyline.size(); ++i)
        best = std::min(best, distanceSquaredToSegment(p, polyline[i], polyline[i + 1]));
    return best;
}

// Tests the vertices of both lines, since one direction alone can miss a bulge. With a = (0, 0),
// (10, 0) and b = (0, 0), (5, 3), (10, 0), the vertices of a lie on b, but (5, 3) gives 9.
double maxDistanceSquaredBetweenPolylines(const std::vector<CGPoint>& a, const std::vector<CGPoint>& b) {
    double best = 0;
    for (CGPoint p : a) best = std::max(best, minDistanceSquaredToPolyline(b, p));
    for (CGPoint p : b) best = std::max(best, minDistanceSquaredToPolyline(a, p));
    return best;
}

// Averages over the vertices of both lines, so densely sampled stretches weigh more. At least one
// line must have points.
double meanDistanceBetweenPolylines(const std::vector<CGPoint>& a, const std::vector<CGPoint>& b) {
    double sum = 0;
    for (CGPoint p : a) sum += std::sqrt(minDistanceSquaredToPolyline(b, p));
    for (CGPoint p : b) sum += std::sqrt(minDistanceSquaredToPolyline(a, p));
    return sum / double(a.size() + b.size());
}

double polylineLength(const std::vector<CGPoint>& polyline) {
    double sum = 0;
    for (size_t i = 1; i < polyline.size(); ++i) sum += length(sub(polyline[i], polyline[i - 1]));
    return sum;
}

// Cosine of the turn at b: 1 straight on, 0 for a right angle, -1 for turning back. angleDeviation
// gives the same turn in radians.
double dotDeviation(CGPoint a, CGPoint b, CGPoint c) { return dot(unit(sub(a, b)), unit(sub(b, c))); }

double angleDeviation(CGPoint a, CGPoint b, CGPoint c) { return std::acos(dotDeviation(a, b, c)); }

double angleInside(CGPoint a, CGPoint b, CGPoint c) {
    // The two unit vectors point from the neighbours to b, so their sum bisects the corner and
    // points out of it.
    CGPoint w = unit(add(unit(sub(b, a)), unit(sub(b, c))));
    // With x passed first, the angle is counted from the y axis: for (-1, 0), (0, 1), (1, 0) the
    // bisector is (0, 1) and the result 0.
    return -std::atan2(w.x, w.y);
}

CGAffineTransform constructAffineTransform(double sx, double sy, double degrees, double tx, double ty) {
    // The left argument of a concatenation is applied first, so the order is scale, rotate,
    // translate, and the offset is not scaled. With sx 2, 90 degrees and tx 10, the point (1, 0)
    // goes to (2, 0), (0, 2) and then (10, 2).
    CGAffineTransform t = CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy),
                                                  CGAffineTransformMakeRotation(degrees * kDegreesToRadians));
    return CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(tx, ty));
}

CGAffineTransform constructAffineTransformWithCenterOffset(double cx, double cy, double sx, double sy, double degrees,
                                                           double ox, double oy) {
    // Moving the centre to the origin first makes scaling and rotation act around it. The last
    // step moves it back, so (cx, cy) lands on (cx + ox, cy + oy) at any scale or angle.
    CGAffineTransform t = CGAffineTransformMakeTranslation(-cx, -cy);
    t = CGAffineTransformConcat(t, CGAffineTransformMakeScale(sx, sy));
    t = CGAffineTransformConcat(t, CGAffineTransformMakeRotation(degrees * kDegreesToRadians));
    t = CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(ox, oy));
    return CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(cx, cy));
}
