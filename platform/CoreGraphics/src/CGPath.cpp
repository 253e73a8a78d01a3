/*
 * Records paths as a list of move, line, quadratic, cubic and close elements, and answers
 * geometric questions about them. The free functions apply the optional transform while adding, so
 * stored points are already transformed, and a query that gets a transform has to invert it. Arcs,
 * ellipses and rounded corners are turned into cubics by one helper and leave no trace of their
 * origin. The current point and the subpath's start are updated by each building step, and closing
 * returns to that start. Hit testing works on the polylines made by flatten, while the tight
 * bounding box solves for the curves' extremes.
 */
#include <CoreGraphics/CGPath.h>

#include <algorithm>
#include <cmath>

namespace {

// A null transform stands for the identity throughout these functions.
CGPoint apply(const CGAffineTransform* m, CGPoint p) { return m ? CGPointApplyAffineTransform(p, *m) : p; }

// Tells how many entries of an element's point array are meaningful, so that comparing and
// measuring skip the unused slots.
int pointCount(CGPathElementType type) {
    switch (type) {
    case kCGPathElementMoveToPoint:
    case kCGPathElementAddLineToPoint: return 1;
    case kCGPathElementAddQuadCurveToPoint: return 2;
    case kCGPathElementAddCurveToPoint: return 3;
    case kCGPathElementCloseSubpath: return 0;
    }
    return 0;
}

CGPoint cubicAt(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, CGFloat t) {
    // The weights are the cubic Bernstein polynomials, which add up to 1. At t = 0.5 they are 1/8,
    // 3/8, 3/8 and 1/8, and at t = 0 and t = 1 the result is exactly p0 and p3.
    CGFloat u = 1 - t;
    return {u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
            u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y};
}

// A quadratic segment as the equivalent cubic.
void quadAsCubic(CGPoint p0, CGPoint c, CGPoint p, CGPoint out[3]) {
    // Each cubic control point lies two thirds of the way from an end point to the quadratic's
    // control point. From (0, 0) through c = (3, 3) to (6, 0), the controls are (2, 2) and (4, 2).
    out[0] = {p0.x + 2.0 / 3.0 * (c.x - p0.x), p0.y + 2.0 / 3.0 * (c.y - p0.y)};
    out[1] = {p.x + 2.0 / 3.0 * (c.x - p.x), p.y + 2.0 / 3.0 * (c.y - p.y)};
    out[2] = p;
}

// Parameters in (0,1) where one coordinate of a cubic has an extreme.
void cubicExtrema(CGFloat p0, CGFloat p1, CGFloat p2, CGFloat p3, std::vector<CGFloat>& ts) {
    // derivative / 3 = a t^2 + b t + c
    CGFloat a = -p0 + 3 * p1 - 3 * p2 + p3;
    // For values 0, 1, -1, 0 the coefficients are a = 6, b = -6, c = 1, so the discriminant is 12
    // and the extremes are at t ≈ 0.211 and 0.789.
    CGFloat b = 2 * (p0 - 2 * p1 + p2);
    CGFloat c = p1 - p0;
    auto push = [&](CGFloat t) {
        // Results are appended without clearing `ts`, so both axes can share one list. The ends t
        // = 0 and t = 1 are left out because the caller adds the end points itself.
        if (t > 0 && t < 1) ts.push_back(t);
    };
    // A quadratic raised to a cubic has a = 0 apart from rounding, so this branch is its normal
    // case: the derivative is linear and has at most one root. If b vanishes as well, there is no
    // isolated extreme.
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12) push(-c / b);
        return;
    }
    CGFloat disc = b * b - 4 * a * c;
    // No real root means the coordinate runs steadily one way, so the end points alone bound it.
    if (disc < 0) return;
    CGFloat s = std::sqrt(disc);
    push((-b + s) / (2 * a));
    push((-b - s) / (2 * a));
}

void include(CGRect& box, bool& any, CGPoint p) {
    // The first point replaces the box outright, because the null rectangle it starts from must
    // not enter the min and max below. With no points at all the caller's box therefore stays
    // null.
    if (!any) {
        box = {p, {0, 0}};
        any = true;
        return;
    }
    CGFloat minX = std::min(box.origin.x, p.x), minY = std::min(box.origin.y, p.y);
    CGFloat maxX = std::max(box.origin.x + box.size.width, p.x);
    CGFloat maxY = std::max(box.origin.y + box.size.height, p.y);
    box = {{minX, minY}, {maxX - minX, maxY - minY}};
}

}  // namespace

void CGPath::moveTo(CGPoint p) {
    elements_.push_back({kCGPathElementMoveToPoint, {p}});
    // start_ is where close() will return the current point to, so it changes here and not in the
    // drawing calls.
    current_ = start_ = p;
    hasCurrent_ = true;
}

void CGPath::lineTo(CGPoint p) {
    // Without a current point a line has no beginning, so it becomes just a move to its end point.
    if (!hasCurrent_) {
        moveTo(p);
        return;
    }
    elements_.push_back({kCGPathElementAddLineToPoint, {p}});
    current_ = p;
}

void CGPath::quadTo(CGPoint c, CGPoint p) {
    // A curve with no current point starts at its first control point, so the curve is still
    // recorded in full.
    if (!hasCurrent_) moveTo(c);
    elements_.push_back({kCGPathElementAddQuadCurveToPoint, {c, p}});
    current_ = p;
}

void CGPath::cubicTo(CGPoint c1, CGPoint c2, CGPoint p) {
    if (!hasCurrent_) moveTo(c1);
    elements_.push_back({kCGPathElementAddCurveToPoint, {c1, c2, p}});
    current_ = p;
}

void CGPath::close() {
    // Closing an empty path or closing twice in a row adds nothing.
    if (!hasCurrent_ || elements_.empty() || elements_.back().type == kCGPathElementCloseSubpath) return;
    elements_.push_back({kCGPathElementCloseSubpath, {}});
    // The current point stays valid after a close, so a line added next runs from the start of the
    // subpath just closed.
    current_ = start_;
}

namespace {

// Appends an arc of `sweep` radians from angle `a0` as cubic pieces of at most a quarter turn.
void appendArc(CGPath& path, CGPoint c, CGFloat r, CGFloat a0, CGFloat sweep, const CGAffineTransform* m,
               bool connect) {
    CGPoint start = apply(m, {c.x + r * std::cos(a0), c.y + r * std::sin(a0)});
    // A connected arc is joined by a straight line to what came before. After a close, or in an
    // empty path, it starts a new subpath even if `connect` is set.
    if (connect && !path.isEmpty() && path.elements().back().type != kCGPathElementCloseSubpath)
        path.lineTo(start);
    else
        path.moveTo(start);
    // Subtracting 1e-9 stops rounding from adding a needless piece when the sweep is a whole
    // number of quarter turns: a full turn gives 4, not 5. A sweep of zero still yields one
    // degenerate piece.
    int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    CGFloat step = sweep / n;
    // This is the control distance, in radii, that fits a cubic to an arc of `step` radians, about
    // 0.5523 for a quarter turn. It takes the sign of the sweep, so backward arcs need no case of
    // their own.
    CGFloat k = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < n; ++i) {
        CGFloat s = a0 + step * i, e = s + step;
        CGPoint p0{c.x + r * std::cos(s), c.y + r * std::sin(s)};
        CGPoint p3{c.x + r * std::cos(e), c.y + r * std::sin(e)};
        // The controls lie along the circle's tangents at both ends. Transforming the four points
        // transforms the whole curve, since cubics follow affine maps, and that is how one unit
        // circle serves for ellipses too.
        CGPoint c1{p0.x - k * r * std::sin(s), p0.y + k * r * std::cos(s)};
        CGPoint c2{p3.x + k * r * std::sin(e), p3.y - k * r * std::cos(e)};
        path.cubicTo(apply(m, c1), apply(m, c2), apply(m, p3));
    }
}

}  // namespace

void CGPath::arc(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise,
                 const CGAffineTransform* m) {
    const CGFloat twoPi = 2 * M_PI;
    CGFloat sweep = endAngle - startAngle;
    // Forward arcs end with a sweep from 0 to a full turn, and clockwise ones with its mirror
    // image. From 0 to -π/2, a forward arc goes the long way, -π/2 + 2π = 3π/2. From 0 to π/2, a
    // clockwise one sweeps π/2 - 2π = -3π/2.
    if (!clockwise) {
        if (sweep >= twoPi)
            sweep = twoPi;
        else if (sweep < 0)
            sweep = std::fmod(sweep, twoPi) + twoPi;
    } else {
        if (sweep <= -twoPi)
            sweep = -twoPi;
        else if (sweep > 0)
            sweep = std::fmod(sweep, twoPi) - twoPi;
    }
    appendArc(*this, center, radius, startAngle, sweep, m, true);
}

void CGPath::append(const CGPath& other, const CGAffineTransform* m) {
    // Elements are replayed through the building methods so that the current point and subpath
    // start stay right. `other` must be a different object, because pushing to the list being
    // walked could invalidate the iteration.
    for (const auto& e : other.elements_) {
        switch (e.type) {
        case kCGPathElementMoveToPoint: moveTo(apply(m, e.points[0])); break;
        case kCGPathElementAddLineToPoint: lineTo(apply(m, e.points[0])); break;
        case kCGPathElementAddQuadCurveToPoint: quadTo(apply(m, e.points[0]), apply(m, e.points[1])); break;
        case kCGPathElementAddCurveToPoint:
            cubicTo(apply(m, e.points[0]), apply(m, e.points[1]), apply(m, e.points[2]));
            break;
        case kCGPathElementCloseSubpath: close(); break;
        }
    }
}

// Gives one polyline per subpath. A closed one is only flagged, without repeating its first point,
// so users of the result must add the last edge themselves.
std::vector<CGPath::Polyline> CGPath::flatten(CGFloat tolerance) const {
    std::vector<Polyline> out;
    CGPoint cur{};
    auto curve = [&](CGPoint p0, const CGPoint c[3]) {
        CGFloat len = std::hypot(c[0].x - p0.x, c[0].y - p0.y) + std::hypot(c[1].x - c[0].x, c[1].y - c[0].y) +
                      std::hypot(c[2].x - c[1].x, c[2].y - c[1].y);
        // The control polygon's length, which is never shorter than the curve, sets the piece
        // count: length 100 at tolerance 0.25 gives sqrt(400) = 20 pieces. The tolerance must be
        // positive, as it is a divisor here.
        int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(len / tolerance))), 1, 1024);
        // Counting starts at 1 because p0 is already the polyline's last point.
        for (int i = 1; i <= n; ++i) out.back().points.push_back(cubicAt(p0, c[0], c[1], c[2], CGFloat(i) / n));
    };
    for (const auto& e : elements_) {
        if (e.type == kCGPathElementMoveToPoint) {
            out.push_back({{e.points[0]}, false});
            cur = e.points[0];
            continue;
        }
        // Drawing straight after a close opens a new polyline at `cur`, which the close set back
        // to the old subpath's first point.
        if (out.empty() || out.back().closed) {
            out.push_back({{cur}, false});
        }
        switch (e.type) {
        case kCGPathElementAddLineToPoint:
            out.back().points.push_back(e.points[0]);
            cur = e.points[0];
            break;
        case kCGPathElementAddQuadCurveToPoint: {
            CGPoint c[3];
            quadAsCubic(cur, e.points[0], e.points[1], c);
            curve(cur, c);
            cur = e.points[1];
            break;
        }
        case kCGPathElementAddCurveToPoint:
            curve(cur, e.points);
            cur = e.points[2];
            break;
        case kCGPathElementCloseSubpath:
            out.back().closed = true;
            cur = out.back().points.front();
            break;
        default: break;
        }
    }
    return out;
}

CGMutablePathRef CGPathCreateMutable() { return std::make_shared<CGPath>(); }

CGPathRef CGPathCreateCopy(const CGPathRef& path) { return path ? std::make_shared<CGPath>(*path) : nullptr; }

CGMutablePathRef CGPathCreateMutableCopy(const CGPathRef& path) {
    return path ? std::make_shared<CGPath>(*path) : nullptr;
}

CGPathRef CGPathCreateCopyByTransformingPath(const CGPathRef& path, const CGAffineTransform* m) {
    if (!path) return nullptr;
    auto out = std::make_shared<CGPath>();
    out->append(*path, m);
    return out;
}

CGPathRef CGPathCreateWithRect(CGRect rect, const CGAffineTransform* m) {
    auto p = CGPathCreateMutable();
    CGPathAddRect(p, m, rect);
    return p;
}

CGPathRef CGPathCreateWithEllipseInRect(CGRect rect, const CGAffineTransform* m) {
    auto p = CGPathCreateMutable();
    CGPathAddEllipseInRect(p, m, rect);
    return p;
}

CGPathRef CGPathCreateWithRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight,
                                      const CGAffineTransform* m) {
    auto p = CGPathCreateMutable();
    CGPathAddRoundedRect(p, m, rect, cornerWidth, cornerHeight);
    return p;
}

void CGPathMoveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    if (path) path->moveTo(apply(m, {x, y}));
}

void CGPathAddLineToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    if (path) path->lineTo(apply(m, {x, y}));
}

void CGPathAddQuadCurveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat cpx, CGFloat cpy,
                               CGFloat x, CGFloat y) {
    if (path) path->quadTo(apply(m, {cpx, cpy}), apply(m, {x, y}));
}

void CGPathAddCurveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat cp1x, CGFloat cp1y,
                           CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y) {
    if (path) path->cubicTo(apply(m, {cp1x, cp1y}), apply(m, {cp2x, cp2y}), apply(m, {x, y}));
}

void CGPathAddLines(const CGMutablePathRef& path, const CGAffineTransform* m, const CGPoint* points, size_t count) {
    if (!path || !points || count == 0) return;
    path->moveTo(apply(m, points[0]));
    for (size_t i = 1; i < count; ++i) path->lineTo(apply(m, points[i]));
}

void CGPathAddRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect rect) {
    if (!path) return;
    // Negative widths or heights are normalised first, so the corners are visited in the same
    // order whichever way the rectangle was given.
    CGRect r = CGRectStandardize(rect);
    CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    path->moveTo(apply(m, {x0, y0}));
    path->lineTo(apply(m, {x1, y0}));
    path->lineTo(apply(m, {x1, y1}));
    path->lineTo(apply(m, {x0, y1}));
    path->close();
}

void CGPathAddEllipseInRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect rect) {
    if (!path) return;
    CGRect r = CGRectStandardize(rect);
    CGFloat rx = r.size.width / 2, ry = r.size.height / 2;
    // Maps the unit circle onto the ellipse: for origin (10, 20) and size 40 × 20 the radii are 20
    // and 10 and the centre is (30, 30), so the outline starts at (50, 30). The caller's transform
    // is applied after this one.
    CGAffineTransform unit = CGAffineTransformMake(rx, 0, 0, ry, r.origin.x + rx, r.origin.y + ry);
    if (m) unit = CGAffineTransformConcat(unit, *m);
    // Passing false for `connect` keeps the ellipse a subpath of its own, with no line leading in
    // from earlier drawing.
    appendArc(*path, {0, 0}, 1, 0, 2 * M_PI, &unit, false);
    path->close();
}

void CGPathAddRoundedRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect rect, CGFloat cornerWidth,
                          CGFloat cornerHeight) {
    if (!path) return;
    CGRect r = CGRectStandardize(rect);
    // Corners are held to half a side so that opposite ones cannot overlap: 30 × 30 corners on a
    // 100 × 40 rectangle become 30 × 20. The standardised size is not negative, which std::clamp
    // needs for its limits to be in order.
    CGFloat cw = std::clamp(cornerWidth, CGFloat(0), r.size.width / 2);
    CGFloat ch = std::clamp(cornerHeight, CGFloat(0), r.size.height / 2);
    if (cw <= 0 || ch <= 0) {
        CGPathAddRect(path, m, r);
        return;
    }
    CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    // Each corner is a quarter of a unit circle scaled to cw × ch.
    auto corner = [&](CGFloat cx, CGFloat cy, CGFloat a0) {
        CGAffineTransform t = CGAffineTransformMake(cw, 0, 0, ch, cx, cy);
        if (m) t = CGAffineTransformConcat(t, *m);
        appendArc(*path, {0, 0}, 1, a0, M_PI / 2, &t, true);
    };
    // Starting just past the first corner lets each connected arc draw the straight edge before
    // it. The last corner ends at this same point.
    path->moveTo(apply(m, {x0 + cw, y0}));
    corner(x1 - cw, y0 + ch, -M_PI / 2);
    corner(x1 - cw, y1 - ch, 0);
    corner(x0 + cw, y1 - ch, M_PI / 2);
    corner(x0 + cw, y0 + ch, M_PI);
    path->close();
}

void CGPathAddArc(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y, CGFloat radius,
                  CGFloat startAngle, CGFloat endAngle, bool clockwise) {
    if (path) path->arc({x, y}, radius, startAngle, endAngle, clockwise, m);
}

void CGPathAddArcToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x1, CGFloat y1, CGFloat x2,
                         CGFloat y2, CGFloat radius) {
    if (!path) return;
    if (path->isEmpty()) {
        path->moveTo(apply(m, {x1, y1}));
        return;
    }
    // Work in the caller's coordinates: bring the current point back through m.
    CGPoint p0 = path->currentPoint();
    // The stored current point has already been through m, while the corner and end arguments have
    // not, so the geometry must be worked out before m is applied.
    if (m) p0 = CGPointApplyAffineTransform(p0, CGAffineTransformInvert(*m));
    CGFloat v1x = p0.x - x1, v1y = p0.y - y1, v2x = x2 - x1, v2y = y2 - y1;
    CGFloat l1 = std::hypot(v1x, v1y), l2 = std::hypot(v2x, v2y);
    CGFloat cross = v1x * v2y - v1y * v2x;
    // The cross product equals l1 * l2 times the sine of the corner angle, so scaling the limit by
    // both lengths makes the test independent of the drawing's size. With nearly parallel legs, or
    // no usable radius or leg, no arc can be fitted and a line to the corner is added.
    if (radius <= 0 || l1 == 0 || l2 == 0 || std::fabs(cross) < 1e-12 * l1 * l2) {
        path->lineTo(apply(m, {x1, y1}));
        return;
    }
    v1x /= l1, v1y /= l1, v2x /= l2, v2y /= l2;
    // Rounding can push the dot product of two unit vectors slightly past 1, for which acos would
    // return NaN.
    CGFloat cosTheta = std::clamp(v1x * v2x + v1y * v2y, CGFloat(-1), CGFloat(1));
    CGFloat theta = std::acos(cosTheta);  // angle at the corner
    // With the current point at (0, 0), corner (10, 0), end (10, 10) and radius 4, the angle is
    // 90°, so the arc touches the legs 4 from the corner, at (6, 0) and (10, 4). The centre lies
    // on the bisector, 4 / sin 45° ≈ 5.66 from the corner, at (6, 4).
    CGFloat dist = radius / std::tan(theta / 2);
    CGPoint t1{x1 + v1x * dist, y1 + v1y * dist};
    CGPoint t2{x1 + v2x * dist, y1 + v2y * dist};
    CGFloat bx = v1x + v2x, by = v1y + v2y, bl = std::hypot(bx, by);
    CGFloat cd = radius / std::sin(theta / 2);
    CGPoint c{x1 + bx / bl * cd, y1 + by / bl * cd};
    CGFloat a0 = std::atan2(t1.y - c.y, t1.x - c.x);
    CGFloat a1 = std::atan2(t2.y - c.y, t2.x - c.x);
    // The difference of two atan2 results can exceed half a turn, so whole turns are added or
    // removed to take the short way round: from 170° to -170° is 20°, not -340°.
    CGFloat sweep = a1 - a0;
    while (sweep > M_PI) sweep -= 2 * M_PI;
    while (sweep < -M_PI) sweep += 2 * M_PI;
    appendArc(*path, c, radius, a0, sweep, m, true);
}

void CGPathAddPath(const CGMutablePathRef& path, const CGAffineTransform* m, const CGPathRef& other) {
    // The copy allows a path to be appended to itself, since append() must not walk the list it is
    // extending.
    if (path && other) path->append(CGPath(*other), m);
}

void CGPathCloseSubpath(const CGMutablePathRef& path) {
    if (path) path->close();
}

bool CGPathIsEmpty(const CGPathRef& path) { return !path || path->isEmpty(); }

bool CGPathEqualToPath(const CGPathRef& a, const CGPathRef& b) {
    // This also makes two null paths equal. Otherwise elements are compared one by one with exact
    // coordinates, so the same outline built from another starting point is not equal.
    if (a == b) return true;
    if (!a || !b || a->elements().size() != b->elements().size()) return false;
    for (size_t i = 0; i < a->elements().size(); ++i) {
        const auto& ea = a->elements()[i];
        const auto& eb = b->elements()[i];
        if (ea.type != eb.type) return false;
        for (int k = 0; k < pointCount(ea.type); ++k)
            if (ea.points[k] != eb.points[k]) return false;
    }
    return true;
}

CGPoint CGPathGetCurrentPoint(const CGPathRef& path) { return path ? path->currentPoint() : CGPointZero; }

// Control points count as well, so the box surely holds the curves but may be larger than they
// are. CGPathGetPathBoundingBox gives the tight one.
CGRect CGPathGetBoundingBox(const CGPathRef& path) {
    CGRect box = CGRectNull;
    bool any = false;
    if (path)
        for (const auto& e : path->elements())
            for (int k = 0; k < pointCount(e.type); ++k) include(box, any, e.points[k]);
    return box;
}

CGRect CGPathGetPathBoundingBox(const CGPathRef& path) {
    CGRect box = CGRectNull;
    bool any = false;
    if (!path) return box;
    CGPoint cur{}, start{};
    for (const auto& e : path->elements()) {
        switch (e.type) {
        case kCGPathElementMoveToPoint:
            cur = start = e.points[0];
            include(box, any, cur);
            break;
        case kCGPathElementAddLineToPoint:
            cur = e.points[0];
            include(box, any, cur);
            break;
        case kCGPathElementAddQuadCurveToPoint:
        case kCGPathElementAddCurveToPoint: {
            CGPoint c[3];
            if (e.type == kCGPathElementAddQuadCurveToPoint)
                quadAsCubic(cur, e.points[0], e.points[1], c);
            else
                std::copy(e.points, e.points + 3, c);
            std::vector<CGFloat> ts;
            // Extremes of x and y go into one list. A point found for one axis lies on the curve
            // too, so including it cannot make the box too large for the other.
            cubicExtrema(cur.x, c[0].x, c[1].x, c[2].x, ts);
            cubicExtrema(cur.y, c[0].y, c[1].y, c[2].y, ts);
            for (CGFloat t : ts) include(box, any, cubicAt(cur, c[0], c[1], c[2], t));
            // `cur` must change only after the extremes are evaluated, since it is the curve's
            // first point.
            cur = c[2];
            include(box, any, cur);
            break;
        }
        case kCGPathElementCloseSubpath: cur = start; break;
        }
    }
    return box;
}

bool CGPathContainsPoint(const CGPathRef& path, const CGAffineTransform* m, CGPoint point, bool eoFill) {
    if (!path) return false;
    CGPoint p = point;
    // Moving the point back through m is equivalent to transforming the whole path and much
    // cheaper.
    if (m) p = CGPointApplyAffineTransform(p, CGAffineTransformInvert(*m));
    int winding = 0, crossings = 0;
    // Curves are flattened finely relative to the path's own size.
    CGRect box = CGPathGetBoundingBox(path);
    CGFloat extent = CGRectIsNull(box) ? 0 : std::max(box.size.width, box.size.height);
    // An extent of 100 gives a tolerance of 0.01. The floor keeps it above zero when the points
    // coincide, because flatten() divides by it.
    CGFloat tolerance = std::max(extent * 1e-4, CGFloat(1e-9));
    for (const auto& poly : path->flatten(tolerance)) {
        const auto& pts = poly.points;
        size_t n = pts.size();
        if (n < 2) continue;
        for (size_t i = 0; i < n; ++i) {  // every subpath is closed implicitly for filling
            CGPoint a = pts[i], b = pts[(i + 1) % n];
            // One end counts as below when it is on the line and the other must be strictly above,
            // so a vertex shared by two edges is not counted twice as the outline passes through.
            // Horizontal edges fail the test, which keeps the divisor in the next line from being
            // zero.
            if ((a.y <= p.y) != (b.y <= p.y)) {
                CGFloat x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
                // Only crossings to the right of the point count, as if a ray were cast towards
                // larger x.
                if (x > p.x) {
                    ++crossings;
                    winding += (b.y > a.y) ? 1 : -1;
                }
            }
        }
    }
    // Inside two nested squares drawn the same way there are 2 crossings and a winding of 2 or -2,
    // so the point is outside by the even-odd rule but inside by the winding rule.
    return eoFill ? (crossings % 2) == 1 : winding != 0;
}

void CGPathApply(const CGPathRef& path, const CGPathApplierFunction& function) {
    if (!path || !function) return;
    // Elements are passed in the order they were added, and the type tells the callee how many
    // points to read: one for a move or line, two for a quadratic, three for a cubic and none for
    // a close.
    for (const auto& e : path->elements()) function(CGPathElement{e.type, e.points});
}
