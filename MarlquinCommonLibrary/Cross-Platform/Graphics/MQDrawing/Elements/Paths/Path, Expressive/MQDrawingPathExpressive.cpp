/*
 * Draws a Bezier path as ink of varying width by filling an outline instead of stroking a line.
 * update() gives each point a width fraction from its place along the path, and
 * lineWidthAtInterval() turns the fractions into widths between points. bezierPath() flattens a
 * copy of the path, bezierPathForPath() sets five cross-sections across each of its segments and
 * joins them into polygons, and drawInContext() fills these. The fractions depend on the point
 * positions, so update() has to follow a change of points; it overwrites fractions set elsewhere.
 */
#include "MQDrawingPathExpressive.h"

#include "MQDrawingGeometry.h"
#include "MQInterpolation.h"

#include <algorithm>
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

// The minimum m lifts the fraction before the falloff exponent applies: line width 20, m = 0.2,
// fraction 0.5 and falloff 1 give 20 * 0.6 = 12. A point outside an expressive path answers 0.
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

// The fraction rises from 0 at the ends to 1 halfway along: for a length of 100 and a falloff of
// 1, s = 25 gives 1 - 25 / 50 = 0.5. Each point stores the running length s from the first point,
// and the same pairs of s and w feed widthInterpolation.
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
        // Rounding can carry s slightly past L; the base is then negative and pow() has no real
        // value for a fractional exponent. Such a point counts as an end.
        if (!std::isfinite(w)) w = 0;
        ex(p).widthAsFraction = w;
        p->setComputedDistanceFromPreviousPoint(s);
        widthInterpolation->addDataX(s, w);
    }
    widthInterpolation->finalizeData();
    linearLength = s;
}

// The fractions are blended first, and the minimum and the falloff are applied to the result. Line
// width 10, m = 0.2, fractions 0 and 1, t = 0.5 and falloff 1 give 10 * (0.2 + 0.8 * 0.5) = 6.
double MQDrawingPathExpressive::lineWidthAtInterval(double t, const MQDrawingPoint& a, const MQDrawingPoint& b) const {
    if (!variableWidth) return lineWidth_;
    double m = minWidthAsFractionOfWidth, wa = ex(a).widthAsFraction, wb = ex(b).widthAsFraction;
    return lineWidth_ * std::pow(m + (1 - m) * (wa + (wb - wa) * t), 1 / variableWidthFalloff);
}

MQDrawingPointRef MQDrawingPathExpressive::splitAtInterval(double t, const MQDrawingPointRef& a,
                                                           const MQDrawingPointRef& b) {
    // Read before the split, because a and b may refer to entries of points_, which the insertion
    // moves.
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
    // The smooth mode keeps the second half from counting as a segment between two corners, so
    // flattening, which goes on from N, doesn't split it this way again.
    N->setSmoothMode(kMQSmoothModeSmooth);
    // The ends are read from points_ anew, since a split with an undo manager puts copies in their
    // place; the old B now sits at i + 2.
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

// The kind of path depends on variableWidth: a centre line to be stroked when it is off, an
// outline to be filled when it is on. Both share one cache, so switching needs the cache cleared.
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
    // This fills by the non-zero winding rule, which the merged polygons of bezierPathForPath()
    // count on where they overlap.
    CGContextFillPath(c);
    CGContextRestoreGState(c);
}

namespace {

// The end cross-sections of the segment from point k and the curve's samples.
struct PatchFrame {
    MQExpressivePatchWithCorners r;
    bool ok = false;
};

PatchFrame frameOf(const MQDrawingPathExpressive& path, int64_t k) {
    PatchFrame f;
    // Set before the end points are checked, so that callers can still answer an empty path when
    // ok is false.
    f.r.path = MQBezierPath::bezierPath();
    f.r.path->setLineWidth(0.1);
    f.r.a = path.pointAtIndex(k);
    f.r.b = path.pointAtIndex(k + 1);
    if (!f.r.a || !f.r.b) return f;
    f.r.tangentA = path.normalizedTangentInForPointAtIndex(k);
    f.r.tangentB = path.normalizedTangentOutForPointAtIndex(k + 1);
    // Turns the tangent a quarter: (1, 0) becomes (0, -1), so at half width 5 a point at (0, 0)
    // gets its plus side at (0, -5) and its minus side at (0, 5). The lower bound on l prevents a
    // division by zero; a zero tangent gives a section without width.
    auto across = [](CGVector t) {
        double l = std::max(length(t), kMinNormal);
        return CGPointMake(t.dy / l, -t.dx / l);
    };
    const double hA = path.lineWidthAtInterval(0, *f.r.a, *f.r.b) / 2,
                 hB = path.lineWidthAtInterval(1, *f.r.a, *f.r.b) / 2;
    const CGPoint pa = f.r.a->transformedPosition(), pb = f.r.b->transformedPosition();
    const CGPoint nA = across(f.r.tangentA), nB = across(f.r.tangentB);
    f.r.aPlus = add(pa, mul(nA, hA)), f.r.aMinus = sub(pa, mul(nA, hA));
    f.r.bPlus = add(pb, mul(nB, hB)), f.r.bMinus = sub(pb, mul(nB, hB));
    f.ok = true;
    return f;
}

void addQuad(MQBezierPath& p, CGPoint a, CGPoint b, CGPoint c, CGPoint d) {
    p.moveToPoint(a);
    p.addLineToPoint(b);
    p.addLineToPoint(c);
    p.addLineToPoint(d);
    p.closePath();
}

// Cross-sections at t = 0, 0.25, 0.5, 0.75, 1, interior ones perpendicular to the chord from the sample before.
void chordSections(const MQDrawingPathExpressive& path, const PatchFrame& f, std::vector<CGPoint>& plus,
                   std::vector<CGPoint>& minus) {
    plus = {f.r.aPlus}, minus = {f.r.aMinus};
    CGPoint prev = f.r.a->transformedPosition();
    for (double t : {0.25, 0.5, 0.75}) {
        CGPoint C = path.evaluateCurvePoint(*f.r.a, *f.r.b, t);
        double h = path.lineWidthAtInterval(t, *f.r.a, *f.r.b) / 2;
        // A chord from (0, 0) to (3, 4) gives the normal (0.8, -0.6). Coinciding samples give a
        // zero normal, and the section shrinks to C.
        CGPoint d = sub(C, prev);
        double l = std::max(length(d), kMinNormal);
        CGPoint n = CGPointMake(d.y / l, -d.x / l);
        plus.push_back(add(C, mul(n, h)));
        minus.push_back(sub(C, mul(n, h)));
        prev = C;
    }
    plus.push_back(f.r.bPlus), minus.push_back(f.r.bMinus);
}

}  // namespace

namespace {

// The five cross-sections (t = 0, 0.25, 0.5, 0.75, 1) of segment k's patches, as
// the quadrilateral builder places them; false when the segment has no end point.
bool foldedSections(const MQDrawingPathExpressive& path, int64_t k, PatchFrame& f, CGPoint (&plus)[5],
                    CGPoint (&minus)[5]) {
    f = frameOf(path, k);
    if (!f.ok) return false;
    const CGPoint Ap = f.r.aPlus, Am = f.r.aMinus, Bp = f.r.bPlus, Bm = f.r.bMinus;
    const CGVector tA = f.r.tangentA, tB = f.r.tangentB;
    // A segment bent so far that its end cross-sections cross folds its inner side onto the crossing.
    CGPoint X;
    const bool fold = intersectTwoLines(Ap, Am, Bp, Bm, &X);
    // S tells which side is the inner one. Turning from (1, 0) to (0, 1) gives S = -1: the path
    // bends towards larger y, where the minus side lies, so the minus points move to X.
    const double S = tA.dy * tB.dx - tA.dx * tB.dy;
    plus[0] = Ap, minus[0] = Am;
    int i = 1;
    for (double t : {0.25, 0.5, 0.75}) {
        CGPoint C = path.evaluateCurvePoint(*f.r.a, *f.r.b, t);
        double w = path.lineWidthAtInterval(t, *f.r.a, *f.r.b);
        // The section's direction is taken between the blended plus and minus ends, so it swings
        // gradually from A's to B's. It is then centred on the curve point C, not on the blend.
        CGPoint n = unit(sub(lerp(Ap, Bp, t), lerp(Am, Bm, t)));
        CGPoint p = add(C, mul(n, w / 2)), m = sub(C, mul(n, w / 2));
        if (fold) {
            if (S > 0)
                p = X;
            else
                m = X;
        }
        plus[i] = p, minus[i] = m;
        ++i;
    }
    plus[4] = Bp, minus[4] = Bm;
    return true;
}

}  // namespace

MQBezierPathRef MQDrawingPathExpressive::bezierPathForPath(const MQDrawingPathExpressive& path) {
    auto bp = MQBezierPath::bezierPath();
    bp->setLineWidth(0.5);
    bp->setLineJoinStyle(kCGLineJoinRound);
    const int64_t n = int64_t(path.count());
    if (n < 2) return bp;
    const int64_t segments = path.closed() ? n : n - 1;
    // Each segment's four quadrilaterals (plus[i], minus[i], minus[i+1], plus[i+1])
    // run the same way round; each inner cross-section is an edge of two of them,
    // once each way, so one polygon round them leaves the winding number at every
    // point, and with it the filled (non-zero) shape, as it was. A segment that
    // starts on exactly the cross-section where the one before ends continues
    // that polygon, for the same reason.
    std::vector<CGPoint> plusRun, minusRun;
    // Writes the run as one polygon: the first plus point, the minus points forwards, then the
    // plus points backwards down to index 1, as index 0 is the start. Five sections make ten
    // corners.
    auto close = [&] {
        if (plusRun.empty()) return;
        bp->moveToPoint(plusRun[0]);
        for (CGPoint m : minusRun) bp->addLineToPoint(m);
        for (size_t i = plusRun.size(); --i > 0;) bp->addLineToPoint(plusRun[i]);
        bp->closePath();
        plusRun.clear(), minusRun.clear();
    };
    // Exact equality is meant: sections that differ even slightly aren't one shared edge, and
    // merging them would change the filled shape.
    auto same = [](CGPoint a, CGPoint b) { return a.x == b.x && a.y == b.y; };
    for (int64_t k = 0; k < segments; ++k) {
        PatchFrame f;
        CGPoint plus[5], minus[5];
        if (!foldedSections(path, k, f, plus, minus)) {
            close();
            continue;
        }
        const bool continues = !plusRun.empty() && same(plusRun.back(), plus[0]) && same(minusRun.back(), minus[0]);
        if (!continues) close();
        // A continuing segment skips its section 0, which is already the last one of the run.
        for (int i = continues ? 1 : 0; i < 5; ++i) plusRun.push_back(plus[i]), minusRun.push_back(minus[i]);
    }
    close();
    return bp;
}

// The same sections as in bezierPathForPath(), but for segment k alone and as four separate
// quadrilaterals. A missing end point leaves the patch's path empty.
MQExpressivePatch MQDrawingPathExpressive::bezierPathQuadsForPath(const MQDrawingPathExpressive& path, int64_t k) {
    PatchFrame f;
    CGPoint plus[5], minus[5];
    if (!foldedSections(path, k, f, plus, minus)) return f.r;
    for (int i = 0; i < 4; ++i) addQuad(*f.r.path, plus[i], minus[i], minus[i + 1], plus[i + 1]);
    return f.r;
}

MQExpressivePatch MQDrawingPathExpressive::bezierPathQuadsForPath_CLEAN_LERP(const MQDrawingPathExpressive& path,
                                                                             int64_t k) {
    PatchFrame f = frameOf(path, k);
    if (!f.ok) return f.r;
    CGPoint prevPlus = f.r.aPlus, prevMinus = f.r.aMinus;
    for (double t : {0.25, 0.5, 0.75}) {
        CGPoint C = path.evaluateCurvePoint(*f.r.a, *f.r.b, t);
        double h = path.lineWidthAtInterval(t, *f.r.a, *f.r.b) / 2;
        CGPoint u = unit(sub(lerp(f.r.aPlus, f.r.bPlus, t), C)), v = unit(sub(C, lerp(f.r.aMinus, f.r.bMinus, t)));
        // u and v are the directions on the plus and minus side. When they agree, their sum has
        // length 2 and kk is 1; at a right angle it is 1.414 and kk is 1.414, which widens the
        // bent section. Opposite directions sum to zero, and the next line falls back to 1.
        double kk = 2 / length(add(u, v));
        if (!std::isfinite(kk)) kk = 1;
        CGPoint plus = add(C, mul(u, h * kk)), minus = sub(C, mul(v, h * kk));
        addQuad(*f.r.path, prevPlus, prevMinus, minus, plus);
        prevPlus = plus, prevMinus = minus;
    }
    addQuad(*f.r.path, prevPlus, prevMinus, f.r.bMinus, f.r.bPlus);
    return f.r;
}

MQExpressivePatchWithCorners MQDrawingPathExpressive::bezierPathQuadsForPath_SIMPLE_LERP(
    const MQDrawingPathExpressive& path, int64_t k) {
    PatchFrame f = frameOf(path, k);
    if (!f.ok) return f.r;
    std::vector<CGPoint> plus, minus;
    chordSections(path, f, plus, minus);
    // Five sections make four quadrilaterals, each starting on the edge where the one before
    // ended.
    for (size_t i = 1; i < plus.size(); ++i) addQuad(*f.r.path, plus[i - 1], minus[i - 1], minus[i], plus[i]);
    return f.r;
}

// The sections of the SIMPLE_LERP variant as a single outline: along the plus side, then back
// along the minus side, without inner edges.
MQBezierPathRef MQDrawingPathExpressive::bezierPathPolygonForPath(const MQDrawingPathExpressive& path, int64_t k) {
    PatchFrame f = frameOf(path, k);
    if (!f.ok) return f.r.path;
    std::vector<CGPoint> plus, minus;
    chordSections(path, f, plus, minus);
    auto& p = *f.r.path;
    p.moveToPoint(plus[0]);
    for (size_t i = 1; i < plus.size(); ++i) p.addLineToPoint(plus[i]);
    for (size_t i = minus.size(); i-- > 0;) p.addLineToPoint(minus[i]);
    p.closePath();
    return f.r.path;
}

void MQDrawingPathExpressive::encodeWithCoder(NSCoder& coder) const {
    // Of the style fields cloneStyle() copies, two are archived here; the falloff, the overshoot
    // and the cap sizes aren't written, so a decoded path keeps the values it was constructed
    // with.
    MQDrawingPathBezier::encodeWithCoder(coder);
    coder.encodeBool(variableWidth, ".variableWidth");
    coder.encodeFloat(float(minWidthAsFractionOfWidth), ".minWidthAsFractionOfWidth");
}

bool MQDrawingPathExpressive::initWithCoder(const NSCoder& coder) {
    if (!MQDrawingPathBezier::initWithCoder(coder)) return false;
    variableWidth = coder.decodeBoolForKey(".variableWidth");
    // The range test below is written as a negation so that NaN, which fails both comparisons, is
    // rejected as well.
    minWidthAsFractionOfWidth = coder.decodeFloatForKey(".minWidthAsFractionOfWidth");
    // A fraction of the line width: outside 0 … 1 the width profile has no real value.
    if (!(minWidthAsFractionOfWidth >= 0 && minWidthAsFractionOfWidth <= 1)) return false;
    // Runs once the points are decoded and recomputes their width fractions from the positions,
    // replacing the archived ones.
    update();
    return true;
}
