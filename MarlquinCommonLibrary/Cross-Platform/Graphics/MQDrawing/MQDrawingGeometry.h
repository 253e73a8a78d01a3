#pragma once
// Geometry of the vector drawing model: distances, projections, intersections,
// circles, cubic Bezier evaluation, splitting, flatness, closest points,
// lengths, areas, angles and affine transforms. Plain functions without state.
//
// Numeric conventions: a unit vector divides by max(length, DBL_MIN), so a zero
// vector stays zero; a length is the single-precision square root of the
// double-precision squared length; degrees become radians by 0.017453292519943.
// A cubic is given by p0 (start), p1 (start handle), p2 (end handle), p3 (end);
// its interval t runs from 0 at p0 to 1 at p3. A polyline is a list of points.

#include <CoreGraphics/CGGeometry.h>

#include <cstddef>
#include <vector>

/// Circle through three points: centre (x, y) and radius.
struct MQCircle {
    double x = 0, y = 0, radius = 0;
};

namespace mqgeom {
constexpr double kMinNormal = 2.2250738585072014e-308;
constexpr double kMaxDouble = 1.7976931348623157e308;
constexpr double kDegreesToRadians = 0.017453292519943;
/// Single-precision root of the double-precision squared length.
inline double length(double x, double y) { return double(__builtin_sqrtf(float(x * x + y * y))); }
inline double length(CGPoint v) { return length(v.x, v.y); }
inline double length(CGVector v) { return length(v.dx, v.dy); }
inline CGPoint unit(CGPoint v) {
    double l = length(v);
    if (l < kMinNormal) l = kMinNormal;
    return CGPointMake(v.x / l, v.y / l);
}
inline CGVector unit(CGVector v) {
    CGPoint u = unit(CGPointMake(v.dx, v.dy));
    return CGVectorMake(u.x, u.y);
}
inline CGPoint sub(CGPoint a, CGPoint b) { return CGPointMake(a.x - b.x, a.y - b.y); }
inline CGPoint add(CGPoint a, CGPoint b) { return CGPointMake(a.x + b.x, a.y + b.y); }
inline CGPoint mul(CGPoint a, double s) { return CGPointMake(a.x * s, a.y * s); }
inline double dot(CGPoint a, CGPoint b) { return a.x * b.x + a.y * b.y; }
inline double cross(CGPoint a, CGPoint b) { return a.x * b.y - a.y * b.x; }
inline CGPoint lerp(CGPoint a, CGPoint b, double t) {
    return CGPointMake(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
}
inline double distanceSquared(CGPoint a, CGPoint b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }
inline bool isFinite(CGPoint p) { return __builtin_isfinite(p.x) && __builtin_isfinite(p.y); }
/// Finite and within `limit` of the origin on both axes.
inline bool isWithin(CGPoint p, double limit) {
    return isFinite(p) && __builtin_fabs(p.x) <= limit && __builtin_fabs(p.y) <= limit;
}
}  // namespace mqgeom

// Points, lines and rectangles.
double distanceSquaredToSegment(CGPoint p, CGPoint a, CGPoint b);
double distanceSquaredToRay(CGPoint p, CGPoint origin, CGPoint direction);
double distanceSquaredFromPointToRectCenter(CGPoint p, CGRect r);
/// Each coordinate raised to at least the rectangle's origin, then lowered to at
/// most origin + size: a point inside comes back unchanged; a rectangle of
/// negative size answers origin + size on that axis.
CGPoint closestPointFromPointToRect(CGPoint p, CGRect r);
CGPoint closestPointFromPointToRect(double px, double py, double x, double y, double width, double height);
/// Projection parameter of p on the line a-b (0 at a, 1 at b, not clamped).
double closestPointDistanceOnLine(CGPoint p, CGPoint a, CGPoint b);
CGPoint closestPointOnLine(CGPoint p, CGPoint a, CGPoint b);
/// Crossing of the segments a1-a2 and b1-b2, both ends included; false (and the
/// out point untouched) when they do not cross or are parallel.
bool intersectTwoLines(CGPoint a1, CGPoint a2, CGPoint b1, CGPoint b2, CGPoint* out);
/// Crossing of the infinite lines; (DBL_MAX, DBL_MAX) for parallel lines.
CGPoint intersectTwoLines_OLD(CGPoint a1, CGPoint a2, CGPoint b1, CGPoint b2);
/// Distance from the first ray's origin p to the crossing of the line through
/// p along u with the line through q along w; +infinity when they never cross
/// (parallel or a zero direction).
double distanceAlongRay1ToInersectionWithRay2(CGPoint p, CGVector u, CGPoint q, CGVector w);
MQCircle circleFromTangentPoints(CGPoint p1, CGPoint p2, CGPoint p3);

// Cubic Bezier segments.
CGPoint evaluateBezierAtInterval(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, double t);
CGVector bezierNormalAtInterval(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, double t);
void bezierPointAndNormalAtInterval(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, double t, CGPoint* point,
                                    CGVector* normal);
void splitBezierAtInterval(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, double t, CGPoint left[4], CGPoint right[4]);
double bezierFlatnessHullRatio(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3);
double bezierFlatnessArea(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3);
double bezierFlatnessDot(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3);
double bezierFlatnessOther(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3);
CGPoint closestPointOnBezier(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, CGPoint q);
/// Sum of the chords between the curve points at t = i / steps, i = 1 … ⌈steps⌉;
/// t never passes 1, so a fractional count ends exactly at p3. 0 for steps ≤ 0.
double lengthOfBezier(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, double steps);
/// The same chords, one per slot of `buffer`, which holds `capacity` values;
/// answers how many were written (never more than capacity).
size_t lengthOfBezierSegments(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, double* buffer, size_t capacity,
                              double steps);
/// Appends p0, the curve points at t = i / steps for i = 1, 2, … while i < steps, then p3.
void bezierToPolyline(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, std::vector<CGPoint>& polyline, double steps);
double areaOfBezier(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, double steps);

// Polygons and polylines.
double areaOfPolygonFromPoints2(const CGPoint* points, size_t count);
double areaOfPolygonFromPoints(const std::vector<CGPoint>& points);
double minDistanceSquaredToPolyline(const std::vector<CGPoint>& polyline, CGPoint p);
double maxDistanceSquaredBetweenPolylines(const std::vector<CGPoint>& a, const std::vector<CGPoint>& b);
double meanDistanceBetweenPolylines(const std::vector<CGPoint>& a, const std::vector<CGPoint>& b);
double polylineLength(const std::vector<CGPoint>& polyline);

// Angles at the vertex b.
double angleDeviation(CGPoint a, CGPoint b, CGPoint c);
double dotDeviation(CGPoint a, CGPoint b, CGPoint c);
double angleInside(CGPoint a, CGPoint b, CGPoint c);

// Transforms.
/// Scale, then rotation by the degrees, then translation.
CGAffineTransform constructAffineTransform(double sx, double sy, double degrees, double tx, double ty);
/// Scale and rotation about the centre, followed by the offset.
CGAffineTransform constructAffineTransformWithCenterOffset(double cx, double cy, double sx, double sy, double degrees,
                                                           double ox, double oy);
