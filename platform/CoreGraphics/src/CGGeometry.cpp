/*
 * Implements value-type geometry for rectangles, points, sizes and affine transforms. Rectangles
 * may arrive with negative sizes, so the operations that combine, move or measure them work on a
 * standardized form in which the origin is the minimum corner. Null and infinite rectangles are
 * special values that the combining functions test for before doing arithmetic. Transforms are
 * built from a few constructors, and the translate, scale and rotate helpers all go through one
 * concatenation routine. Nothing is kept between calls.
 */
#include "CoreGraphics/CGGeometry.h"

#include <algorithm>

namespace {
// Infinity of a rectangle is judged by a very large finite size, because an infinite origin
// already marks the null rectangle.
constexpr CGFloat kInfiniteThreshold = 1e300;
}

// Either origin coordinate being infinite is enough; the size is not consulted. A NaN origin does
// not count as null.
bool CGRectIsNull(CGRect r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }

bool CGRectIsInfinite(CGRect r) {
    return !CGRectIsNull(r) &&
           (std::fabs(r.size.width) >= kInfiniteThreshold || std::fabs(r.size.height) >= kInfiniteThreshold);
}

bool CGRectIsEmpty(CGRect r) { return CGRectIsNull(r) || r.size.width == 0 || r.size.height == 0; }

// Moves the origin to the minimum corner and makes both sizes non-negative without changing the
// area covered: x 10 with width -4 becomes x 6 with width 4.
CGRect CGRectStandardize(CGRect r) {
    if (CGRectIsNull(r)) return r;
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

CGFloat CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
CGFloat CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
CGFloat CGRectGetMaxX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width;
}
CGFloat CGRectGetMaxY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height;
}
CGFloat CGRectGetMidX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width / 2;
}
CGFloat CGRectGetMidY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height / 2;
}
// The magnitude is the same before and after standardizing, so the origin need not be adjusted
// here.
CGFloat CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
CGFloat CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }

bool CGRectEqualToRect(CGRect a, CGRect b) {
    // Null is settled first because two null rectangles may differ in their other fields yet must
    // compare equal.
    if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectIsNull(a) && CGRectIsNull(b);
    return CGRectStandardize(a) == CGRectStandardize(b);
}

CGRect CGRectIntersection(CGRect a, CGRect b) {
    if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectNull;
    if (CGRectIsInfinite(a)) return CGRectStandardize(b);
    if (CGRectIsInfinite(b)) return CGRectStandardize(a);
    a = CGRectStandardize(a);
    b = CGRectStandardize(b);
    CGFloat x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
    CGFloat x1 = std::min(CGRectGetMaxX(a), CGRectGetMaxX(b)), y1 = std::min(CGRectGetMaxY(a), CGRectGetMaxY(b));
    // The comparison is strict, so rectangles that only touch give a zero-width or zero-height
    // result instead of null: spans 0 to 10 and 10 to 20 meet at x 10 with width 0.
    if (x1 < x0 || y1 < y0) return CGRectNull;
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// Null is the neutral element here, but an empty rectangle still counts through its position:
// joining 0,0,5,5 with a zero-size rectangle at 10,10 gives 0,0,10,10.
CGRect CGRectUnion(CGRect a, CGRect b) {
    if (CGRectIsNull(a)) return CGRectStandardize(b);
    if (CGRectIsNull(b)) return CGRectStandardize(a);
    if (CGRectIsInfinite(a) || CGRectIsInfinite(b)) return CGRectInfinite;
    a = CGRectStandardize(a);
    b = CGRectStandardize(b);
    CGFloat x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
    CGFloat x1 = std::max(CGRectGetMaxX(a), CGRectGetMaxX(b)), y1 = std::max(CGRectGetMaxY(a), CGRectGetMaxY(b));
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

bool CGRectIntersectsRect(CGRect a, CGRect b) {
    CGRect i = CGRectIntersection(a, b);
    return !CGRectIsNull(i) && !(i.size.width == 0 && i.size.height == 0 && !CGRectEqualToRect(a, b));
}

bool CGRectContainsPoint(CGRect r, CGPoint p) {
    if (CGRectIsNull(r)) return false;
    if (CGRectIsInfinite(r)) return true;
    r = CGRectStandardize(r);
    // Minimum edges are inside and maximum edges outside, so a point on the border shared by two
    // adjacent rectangles belongs to just one of them, and an empty rectangle contains no point.
    return p.x >= r.origin.x && p.x < CGRectGetMaxX(r) && p.y >= r.origin.y && p.y < CGRectGetMaxY(r);
}

bool CGRectContainsRect(CGRect outer, CGRect inner) {
    if (CGRectIsNull(inner)) return !CGRectIsNull(outer);
    // The inner rectangle is contained when joining it to the outer one does not enlarge the outer
    // one.
    return CGRectEqualToRect(CGRectUnion(outer, inner), CGRectStandardize(outer));
}

CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
    if (CGRectIsNull(r) || CGRectIsInfinite(r)) return r;
    r = CGRectStandardize(r);
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // Insetting a width of 10 by 5 leaves a valid zero width, while 6 would leave -2 and yields
    // null. Negative insets grow the rectangle.
    if (r.size.width < 0 || r.size.height < 0) return CGRectNull;
    return r;
}

CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) {
    if (CGRectIsNull(r) || CGRectIsInfinite(r)) return r;
    r = CGRectStandardize(r);
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

CGRect CGRectIntegral(CGRect r) {
    if (CGRectIsNull(r) || CGRectIsInfinite(r)) return r;
    r = CGRectStandardize(r);
    // Rounds the edges outward, not the size, so the result covers the source: x 0.5 with width 1
    // spans 0.5 to 1.5 and becomes 0 to 2.
    CGFloat x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
    CGFloat x1 = std::ceil(CGRectGetMaxX(r)), y1 = std::ceil(CGRectGetMaxY(r));
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

void CGRectDivide(CGRect r, CGRect* slice, CGRect* remainder, CGFloat amount, CGRectEdge edge) {
    r = CGRectStandardize(r);
    // Both parts start as the whole rectangle, so the axis that is not cut keeps its position and
    // length.
    CGRect s = r, rem = r;
    const bool alongX = edge == CGRectMinXEdge || edge == CGRectMaxXEdge;
    const bool fromMax = edge == CGRectMaxXEdge || edge == CGRectMaxYEdge;
    if (alongX || edge == CGRectMinYEdge || edge == CGRectMaxYEdge) {
        // The slice takes `amount` (at most the whole) along the edge's axis from that edge.
        CGFloat CGPoint::*position = alongX ? &CGPoint::x : &CGPoint::y;
        CGFloat CGSize::*length = alongX ? &CGSize::width : &CGSize::height;
        // Standardizing made the length non-negative, which std::clamp needs for its bounds to be
        // in order. With width 10, amount 3 and the maximum x edge, the slice spans 7 to 10 and
        // the remainder 0 to 7.
        amount = std::clamp(amount, 0.0, r.size.*length);
        if (fromMax)
            s.origin.*position = r.origin.*position + r.size.*length - amount;
        else
            rem.origin.*position += amount;
        s.size.*length = amount;
        rem.size.*length -= amount;
    }
    if (slice) *slice = s;
    if (remainder) *remainder = rem;
}

CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty) {
    return {a, b, c, d, tx, ty};
}
CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) { return {1, 0, 0, 1, tx, ty}; }
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }

CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
    CGFloat c = std::cos(angle), s = std::sin(angle);
    // Snap the quarter turns so that rotated rects keep exact integer edges.
    auto snap = [](CGFloat v) {
        // In floating point the cosine of a quarter turn comes out near 6e-17, not 0; values this
        // close to 0 or to 1 in magnitude are replaced by the exact number, keeping the sign.
        return std::fabs(v) < 1e-15 ? 0.0 : (std::fabs(std::fabs(v) - 1) < 1e-15 ? std::copysign(1.0, v) : v);
    };
    c = snap(c);
    s = snap(s);
    return {c, s, -s, c, 0, 0};
}

// The result applies t1 first and t2 second, so the argument order matters.
CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
    return {t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d,           t1.c * t2.a + t1.d * t2.c,
            t1.c * t2.b + t1.d * t2.d, t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

// The new step goes in front of t, so it acts in t's own coordinates: translating a scale-by-2
// transform by 5 sends x 1 to 12, not 7. Scale and rotate follow the same order.
CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty) {
    return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}
CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy) {
    return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}
CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle) {
    return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}

CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
    CGFloat det = t.a * t.d - t.b * t.c;
    // A transform with no usable inverse is returned unchanged, so callers get no separate failure
    // signal.
    if (det == 0 || !std::isfinite(det)) return t;
    CGAffineTransform r;
    r.a = t.d / det;
    r.b = -t.b / det;
    r.c = -t.c / det;
    r.d = t.a / det;
    // Undoes the translation in the inverted axes: for scale 2 with tx 10, det is 4 and the new tx
    // is -20 / 4 = -5, so 3 maps to 16 and back to 3.
    r.tx = (t.c * t.ty - t.d * t.tx) / det;
    r.ty = (t.b * t.tx - t.a * t.ty) / det;
    return r;
}

bool CGAffineTransformIsIdentity(CGAffineTransform t) { return t == CGAffineTransformIdentity; }
bool CGAffineTransformEqualToTransform(CGAffineTransform a, CGAffineTransform b) { return a == b; }

CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

// Translation is left out because a size has no position; the result can be negative under a flip
// or rotation.
CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t) {
    return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
    if (CGRectIsNull(r) || CGRectIsInfinite(r)) return r;
    r = CGRectStandardize(r);
    // All four corners are needed since rotation or skew can make any of them the extreme. The
    // result is their axis-aligned bounding box: 0,0,4,2 turned by a quarter gives -2,0,2,4. At
    // other angles the box is larger than the shape, so applying the inverse need not restore the
    // original.
    CGPoint p[4] = {CGPointApplyAffineTransform({r.origin.x, r.origin.y}, t),
                    CGPointApplyAffineTransform({CGRectGetMaxX(r), r.origin.y}, t),
                    CGPointApplyAffineTransform({r.origin.x, CGRectGetMaxY(r)}, t),
                    CGPointApplyAffineTransform({CGRectGetMaxX(r), CGRectGetMaxY(r)}, t)};
    CGFloat x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (auto& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}
