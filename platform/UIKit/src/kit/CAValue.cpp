/*
 * Does arithmetic on animatable values: blending two of them, adding, subtracting and reading a
 * number. Each operation first compares which alternative the two variants hold, and this check is
 * what lets the later std::get on b succeed without throwing. Pairs that cannot be blended switch
 * from a to b halfway, and pairs that cannot be added or subtracted give back a. Transforms are
 * combined by multiplication instead of entry by entry, so the order of arguments matters for
 * them.
 */
#include <QuartzCore/CAValue.h>

#include <cmath>

namespace {

// t is not clamped: a value of 1.2 overshoots b, taking 0 to 10 on to 12.
CGFloat lerp(CGFloat a, CGFloat b, double t) { return a + (b - a) * t; }

CATransform3D lerpTransform(const CATransform3D& a, const CATransform3D& b, double t) {
    CATransform3D r;
    const CGFloat* A = &a.m11;
    const CGFloat* B = &b.m11;
    CGFloat* R = &r.m11;
    for (int i = 0; i < 16; ++i) R[i] = lerp(A[i], B[i], t);
    // Blending entries alone would flatten a turn: from 0 to 180°, m11 runs from 1 to -1 and is 0
    // halfway. The 2D part is therefore blended as angle, scale and position and written over the
    // result, while the other entries keep the plain blend.
    const CATransformPlaneParts da = CATransform3DPlaneParts(a), db = CATransform3DPlaneParts(b);
    CGFloat dAngle = db.angle - da.angle;
    // Takes the shorter way round. From 170° to -170° the difference is -340°, which becomes 20°,
    // so halfway is 180°. Both angles come from atan2, so one correction is enough; a full turn
    // between two transforms cannot be seen here.
    if (dAngle > M_PI) dAngle -= 2 * M_PI;
    if (dAngle < -M_PI) dAngle += 2 * M_PI;
    CATransformPlaneParts mid;
    mid.angle = da.angle + dAngle * t;
    mid.sx = lerp(da.sx, db.sx, t);
    mid.sy = lerp(da.sy, db.sy, t);
    mid.tx = lerp(da.tx, db.tx, t);
    mid.ty = lerp(da.ty, db.ty, t);
    return CATransform3DWithPlaneParts(r, mid);
}

// Paths blend point by point only if they have the same number of elements with the same types in
// order. Otherwise, also when one is null, the whole path switches at t = 0.5, even if a mismatch
// turns up after some elements were built.
CGPathRef lerpPath(const CGPathRef& a, const CGPathRef& b, double t) {
    if (!a || !b) return t < 0.5 ? a : b;
    auto& ea = a->elements();
    auto& eb = b->elements();
    if (ea.size() != eb.size()) return t < 0.5 ? a : b;
    auto out = std::make_shared<CGPath>();
    for (size_t i = 0; i < ea.size(); ++i) {
        if (ea[i].type != eb[i].type) return t < 0.5 ? a : b;
        CGPoint p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = {lerp(ea[i].points[k].x, eb[i].points[k].x, t), lerp(ea[i].points[k].y, eb[i].points[k].y, t)};
        switch (ea[i].type) {
        case kCGPathElementMoveToPoint: out->moveTo(p[0]); break;
        case kCGPathElementAddLineToPoint: out->lineTo(p[0]); break;
        case kCGPathElementAddQuadCurveToPoint: out->quadTo(p[0], p[1]); break;
        case kCGPathElementAddCurveToPoint: out->cubicTo(p[0], p[1], p[2]); break;
        case kCGPathElementCloseSubpath: out->close(); break;
        }
    }
    return out;
}

}  // namespace

CAValue CAValueInterpolate(const CAValue& a, const CAValue& b, double t) {
    if (a.index() != b.index()) return t < 0.5 ? a : b;
    if (auto x = std::get_if<double>(&a)) return lerp(*x, std::get<double>(b), t);
    if (auto p = std::get_if<CGPoint>(&a)) {
        auto q = std::get<CGPoint>(b);
        return CGPoint{lerp(p->x, q.x, t), lerp(p->y, q.y, t)};
    }
    if (auto s = std::get_if<CGSize>(&a)) {
        auto q = std::get<CGSize>(b);
        return CGSize{lerp(s->width, q.width, t), lerp(s->height, q.height, t)};
    }
    if (auto r = std::get_if<CGRect>(&a)) {
        auto q = std::get<CGRect>(b);
        return CGRectMake(lerp(r->origin.x, q.origin.x, t), lerp(r->origin.y, q.origin.y, t),
                          lerp(r->size.width, q.size.width, t), lerp(r->size.height, q.size.height, t));
    }
    if (auto m = std::get_if<CATransform3D>(&a)) return lerpTransform(*m, std::get<CATransform3D>(b), t);
    if (auto c = std::get_if<CGColorRef>(&a)) {
        auto d = std::get<CGColorRef>(b);
        // A missing colour has no components to blend, so going from none to a colour is a jump at
        // the halfway point and not a fade.
        if (!*c || !d) return t < 0.5 ? a : b;
        CGColorRGBA x = CGColorGetRGBA(*c), y = CGColorGetRGBA(d);
        CGFloat comps[4] = {lerp(x.r, y.r, t), lerp(x.g, y.g, t), lerp(x.b, y.b, t), lerp(x.a, y.a, t)};
        return CGColorCreate(CGColorSpaceCreateDeviceRGB(), comps);
    }
    if (auto p = std::get_if<CGPathRef>(&a)) return lerpPath(*p, std::get<CGPathRef>(b), t);
    return t < 0.5 ? a : b;
}

// An empty a acts as a zero, so a sum can start from nothing. An empty b is a mismatch and leaves
// a as it is. Colours and paths are not summed: a comes back.
CAValue CAValueAdd(const CAValue& a, const CAValue& b) {
    if (std::holds_alternative<std::monostate>(a)) return b;
    if (a.index() != b.index()) return a;
    if (auto x = std::get_if<double>(&a)) return *x + std::get<double>(b);
    if (auto p = std::get_if<CGPoint>(&a)) {
        auto q = std::get<CGPoint>(b);
        return CGPoint{p->x + q.x, p->y + q.y};
    }
    if (auto s = std::get_if<CGSize>(&a)) {
        auto q = std::get<CGSize>(b);
        return CGSize{s->width + q.width, s->height + q.height};
    }
    if (auto r = std::get_if<CGRect>(&a)) {
        auto q = std::get<CGRect>(b);
        return CGRectMake(r->origin.x + q.origin.x, r->origin.y + q.origin.y, r->size.width + q.size.width,
                          r->size.height + q.size.height);
    }
    // b is applied first and then a, the reverse of the argument order.
    if (auto m = std::get_if<CATransform3D>(&a)) return CATransform3DConcat(std::get<CATransform3D>(b), *m);
    return a;
}

CAValue CAValueSubtract(const CAValue& a, const CAValue& b) {
    if (a.index() != b.index()) return a;
    if (auto x = std::get_if<double>(&a)) return *x - std::get<double>(b);
    if (auto p = std::get_if<CGPoint>(&a)) {
        auto q = std::get<CGPoint>(b);
        return CGPoint{p->x - q.x, p->y - q.y};
    }
    if (auto s = std::get_if<CGSize>(&a)) {
        auto q = std::get<CGSize>(b);
        return CGSize{s->width - q.width, s->height - q.height};
    }
    if (auto r = std::get_if<CGRect>(&a)) {
        auto q = std::get<CGRect>(b);
        return CGRectMake(r->origin.x - q.origin.x, r->origin.y - q.origin.y, r->size.width - q.size.width,
                          r->size.height - q.size.height);
    }
    // The inverse of b goes in front so that CAValueAdd(difference, b) gives b · b⁻¹ · a = a; with
    // the arguments swapped this does not hold in general. Scales of 6 and 2 give 3, and adding 2
    // back gives 6. A singular b has no inverse and does not make the round trip.
    if (auto m = std::get_if<CATransform3D>(&a))
        return CATransform3DConcat(CATransform3DInvert(std::get<CATransform3D>(b)), *m);
    return a;
}

// No conversion is tried: a size, a colour or an empty value yields the fallback, which the
// key-path setters use to keep the current value.
double CAValueNumber(const CAValue& v, double fallback) {
    if (auto x = std::get_if<double>(&v)) return *x;
    return fallback;
}
