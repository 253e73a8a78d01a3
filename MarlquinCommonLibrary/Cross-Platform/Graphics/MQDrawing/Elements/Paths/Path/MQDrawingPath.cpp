/*
 * Keeps an editable polyline as a list of shared points that link back weakly to their path. An
 * edit changes the list, calls update() to drop the cached outline, relink the points and notify
 * the drawing, and registers its inverse with the drawing's undo manager; the inverse runs through
 * the same methods and so registers the redo. A transform first collects in the points' offsets
 * and becomes part of their positions in finalizeTransform(). Drawing and hit tests share the
 * outline from bezierPath(), which stays as built until the next update().
 */
#include "MQDrawingPath.h"

#include "MQDrawing.h"
#include "MQDrawingGeometry.h"
#include "MQDrawingShape.h"
#include "MQUIColor.h"

#include <CoreGraphics/CGGeometryCoding.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace mqgeom;

// Hit results.

MQDrawingHitResult::MQDrawingHitResult(const MQDrawingElementRef& e) : MQDrawingHitResult() {
    element = e;
    // At most one typed link is filled; a null element, or one of another kind, leaves both as the
    // default constructor set them.
    if (auto p = std::dynamic_pointer_cast<MQDrawingPath>(e))
        path = p;
    else if (auto s = std::dynamic_pointer_cast<MQDrawingShape>(e))
        shape = s;
}

MQDrawingHitResultPathSegment::MQDrawingHitResultPathSegment(const MQDrawingPathRef& p) : MQDrawingHitResult(p) {
    clear();
}

// Takes over which segment is meant but not its distance, which the caller has to set for the new
// path.
MQDrawingHitResultPathSegment::MQDrawingHitResultPathSegment(const MQDrawingPathRef& p,
                                                             const MQDrawingHitResultPathSegment& other)
    : MQDrawingHitResultPathSegment(p) {
    point0 = other.point0, point1 = other.point1, index0 = other.index0, index1 = other.index1;
}

MQDrawingHitResultPathSegment::MQDrawingHitResultPathSegment(const MQDrawingPathRef& p, int64_t i0, int64_t i1)
    : MQDrawingHitResultPathSegment(p) {
    index0 = i0, index1 = i1;
}

// The indices go to -1 because 0 is a real point index.
void MQDrawingHitResultPathSegment::clear() {
    MQDrawingHitResult::clear();
    point0.reset(), point1.reset();
    index0 = index1 = -1;
}

// Either pair is enough: a search result starts with indices alone. A hit on the fill has neither,
// so it is not valid as a segment although it is a hit.
bool MQDrawingHitResultPathSegment::isValid() const { return (point0 && point1) || (index0 >= 0 && index1 >= 0); }

// Sets both colours because the markers are filled and stroked in one call. They stay set in the
// context afterwards.
void MQDrawingSetHighlightFill(const CGContextRef& c) {
    CGContextSetRGBFillColor(c, kMQDrawingHighlightRGBA[0], kMQDrawingHighlightRGBA[1], kMQDrawingHighlightRGBA[2],
                             kMQDrawingHighlightRGBA[3]);
    CGContextSetRGBStrokeColor(c, 1, 1, 1, 1);
}

// Points.

MQDrawingPointRef MQDrawingPoint::copyPoint() const { return copyAs<MQDrawingPoint>(); }

// The path link is left alone, so a point that takes over values from another path's point still
// belongs to its own path.
void MQDrawingPoint::clone(const MQDrawingPoint& other) {
    position_ = other.position_, offset_ = other.offset_, distance_ = other.distance_;
}

// Starts from the already shifted place, so calls add up. With position x = 10 and offset 5,
// scaling by 2 gives 30 and offset 20; scaling again gives 60 and offset 50.
void MQDrawingPoint::applyTransform(CGAffineTransform t) {
    CGPoint p = CGPointApplyAffineTransform(transformedPosition(), t);
    offset_ = CGVectorMake(p.x - position_.x, p.y - position_.y);
}

void MQDrawingPoint::finalizeTransform() {
    // The position must take in the offset before the next line clears it.
    position_ = transformedPosition();
    offset_ = CGVectorMake(0, 0);
}

// Steps the cap at this end through 0, 1, 2 and back to 0. Points with two neighbours do nothing,
// which covers the whole of a closed path. The lone point of an open path counts as its start.
void MQDrawingPoint::incrementMode() {
    auto p = path();
    if (!p) return;
    auto self = shared_from_this();
    auto before = p->pointBefore(self), after = p->pointAfter(self);
    if (before && after) return;
    if (!before)
        p->setStartCap((p->startCap() + 1) % 3);
    else
        p->setEndCap((p->endCap() + 1) % 3);
}

bool MQDrawingPoint::isOpenEndPoint() const {
    auto p = path();
    // The count test also protects front() and back(), which need a non-empty list.
    if (!p || p->closed() || p->count() == 0) return false;
    return p->pathPoints().front().get() == this || p->pathPoints().back().get() == this;
}

MQDrawingPointRef MQDrawingPoint::pointBefore() const {
    auto p = path();
    return p ? p->pointBefore(std::const_pointer_cast<MQDrawingPoint>(shared_from_this())) : nullptr;
}

MQDrawingPointRef MQDrawingPoint::pointAfter() const {
    auto p = path();
    return p ? p->pointAfter(std::const_pointer_cast<MQDrawingPoint>(shared_from_this())) : nullptr;
}

// Searches the list from the front by identity, so the cost grows with the number of points.
int64_t MQDrawingPoint::index() const {
    auto p = path();
    return p ? p->indexOfPoint(this) : -1;
}

// The offset is not written: a transform still pending has to be finalized before saving or it is
// lost.
void MQDrawingPoint::encodeWithCoder(NSCoder& coder) const { coder.encodeCGPoint(position_, ".location"); }

bool MQDrawingPoint::initWithCoder(const NSCoder& coder) {
    // The position is the text of its numbers; anything else (a reference to another kind of record, a
    // text that is no point) is damage: read as zero it would move the point, and the next save would keep
    // it there.
    if (coder.containsValueForKey(".location") && !CGPointDecode(coder, ".location", position_)) return false;
    // A missing key is no failure: the position then keeps its value, (0, 0) in a fresh point, and
    // passes on to the range check.
    return isWithin(position_, kMQDrawingMaxArchivedCoordinate);
}

// Paths.

MQDrawingPath::MQDrawingPath()
    : strokeColor_(CGColorGetConstantColor(kCGColorBlack)), fillColor_(CGColorGetConstantColor(kCGColorClear)) {}

MQDrawingPointRef MQDrawingPath::pathPointWithCGPoint(CGPoint p) { return std::make_shared<MQDrawingPoint>(p, self()); }

bool MQDrawingPath::acceptsPoint(const MQDrawingPoint&) const { return true; }

CGPoint MQDrawingPath::evaluateCurvePoint(const MQDrawingPoint& a, const MQDrawingPoint& b, double t) const {
    return lerp(a.transformedPosition(), b.transformedPosition(), t);
}

CGVector MQDrawingPath::normalizedTangentInForSegment(const MQDrawingPoint& a, const MQDrawingPoint& b) const {
    CGPoint u = unit(sub(b.transformedPosition(), a.transformedPosition()));
    return CGVectorMake(u.x, u.y);
}

CGVector MQDrawingPath::normalizedTangentOutForSegment(const MQDrawingPoint& a, const MQDrawingPoint& b) const {
    // The qualified call bypasses virtual dispatch: a kind that overrides the other tangent does
    // not change this one by accident and has to override both.
    return MQDrawingPath::normalizedTangentInForSegment(a, b);
}

// Measures the turn at b, not the inner angle: going straight on gives 0 and doubling back gives
// pi. For (0,0), (1,0), (1,1) the directions are (-1,0) and (0,-1), their dot product is 0 and the
// result is pi/2.
double MQDrawingPath::linearAngleRadians(CGPoint a, CGPoint b, CGPoint c) {
    return std::acos(dot(unit(sub(a, b)), unit(sub(b, c))));
}

bool MQDrawingPath::linearAngleIsCW(CGPoint a, CGPoint b, CGPoint c) {
    // Straight on and straight back both have a cross product of 0 and count as not clockwise.
    return cross(unit(sub(a, b)), unit(sub(b, c))) > 0;
}

// Works on copies, so both sources stay as they are. The join points are meant to be ends: A is
// turned until its join point is last, B until its own is first. A = [1,2,3] joined at 1 with B =
// [4,5] joined at 5 become [3,2,1] and [5,4], and the result is [3,2,1,4].
MQDrawingPathRef MQDrawingPath::joinPath(const MQDrawingPathRef& a, const MQDrawingPointRef& joinPointA,
                                         const MQDrawingPathRef& b, const MQDrawingPointRef& joinPointB,
                                         MQDrawingPointRef* sharedPoint) {
    if (!a || !b) return nullptr;
    // The copies hold new point objects in the same order, so the join points are carried over by
    // index rather than by pointer.
    const int64_t ia = a->indexOfPoint(joinPointA.get()), ib = b->indexOfPoint(joinPointB.get());
    if (ia < 0 || ib < 0) return nullptr;
    auto ca = a->copyPath(), cb = b->copyPath();
    MQDrawingPointRef joinA = ca->points_[size_t(ia)], joinB = cb->points_[size_t(ib)];
    if (ca->points_.front() == joinA) ca->reversePath();
    if (cb->points_.back() == joinB) cb->reversePath();
    // Starts at 1 because A's join point stands for both. The new points come from A's factory,
    // which gives them A's point class and link even when B is of another kind.
    for (size_t i = 1; i < cb->points_.size(); ++i) {
        auto p = ca->pathPointWithCGPoint(CGPointMake(0, 0));
        p->clone(*cb->points_[i]);
        ca->points_.push_back(p);
    }
    ca->update();
    if (sharedPoint) *sharedPoint = joinA;
    return ca;
}

// Carries over positions alone: style, closure and pending offsets are not taken, and no update
// runs, so the caller does that once the path is set up.
MQDrawingPathRef MQDrawingPath::convertPathToNativeType(const MQDrawingPath& other) const {
    auto p = makeEmpty();
    for (auto& pt : other.points_) p->addCGPoint(pt->position());
    return p;
}

std::shared_ptr<NSUndoManager> MQDrawingPath::undoManager() const {
    auto d = drawing();
    return d ? d->undoManager() : nullptr;
}

// The handler receives the path as an argument, so its closure need not capture the path itself.
void MQDrawingPath::registerUndo(std::function<void(MQDrawingPath&)> handler) {
    if (auto u = undoManager()) u->registerUndoWithTarget<MQDrawingPath>(self(), std::move(handler));
}

// Meant for building a path point by point: it neither updates nor registers an undo. The caller
// runs update() afterwards, or an outline already cached would miss the new points.
MQDrawingPointRef MQDrawingPath::addCGPoint(CGPoint p) {
    auto pt = pathPointWithCGPoint(p);
    points_.push_back(pt);
    return pt;
}

MQDrawingPointRef MQDrawingPath::insertCGPoint(CGPoint p, int64_t index) {
    if (index < 0 || index > int64_t(points_.size())) return nullptr;
    auto pt = pathPointWithCGPoint(p);
    insertPoint(pt, index);
    return pt;
}

void MQDrawingPath::insertPoint(const MQDrawingPointRef& point, int64_t index) {
    if (!point || index < 0 || index > int64_t(points_.size())) return;
    points_.insert(points_.begin() + index, point);
    // This also links a point that came from elsewhere to this path, unless updates are blocked.
    update();
    registerUndo([index](MQDrawingPath& p) { p.removePointAtIndex(index); });
}

void MQDrawingPath::removePointAtIndex(int64_t index) {
    if (index < 0 || index >= int64_t(points_.size())) return;
    // Holds the point through the erase and then in the undo, which puts this same object back.
    MQDrawingPointRef P = points_[size_t(index)];
    if (points_.size() == 1) {
        // The path goes with its only point. The point's undo is registered
        // first so that undoing puts the path back before the point, which
        // then registers its own redo: one undo restores both.
        auto d = drawing();
        points_.clear();
        update();
        registerUndo([P](MQDrawingPath& p) { p.insertPoint(P, 0); });
        if (d) d->removeElement(self());
        return;
    }
    // The neighbours are looked up and copied while P is still in the list. Kinds that derive
    // handles from neighbours change these points in the update below, so the undo needs their
    // earlier values.
    auto n1 = pointBefore(P), n2 = pointAfter(P);
    int64_t i1 = n1 ? indexOfPoint(n1.get()) : -1, i2 = n2 ? indexOfPoint(n2.get()) : -1;
    MQDrawingPointRef c1 = n1 ? n1->copyPoint() : nullptr, c2 = n2 ? n2->copyPoint() : nullptr;
    points_.erase(std::remove(points_.begin(), points_.end(), P), points_.end());
    update();
    registerUndo([P, index, c1, c2, i1, i2](MQDrawingPath& p) {
        // insertPoint calls update(), which would recompute from neighbours not yet restored;
        // blocking it leaves one update at the end. insertPoint still registers the redo.
        p.setBlockUpdates(true);
        p.insertPoint(P, index);
        auto& pts = p.points_;
        // The indices date from before the removal, so they fit only once P is back. Removing
        // index 2 of five saves neighbours 1 and 3; the follower sits at 2 until the insert moves
        // it to 3 again. The undo installs the copies, so the neighbours are new objects
        // afterwards.
        if (c1 && i1 >= 0 && i1 < int64_t(pts.size())) pts[size_t(i1)] = c1;
        if (c2 && i2 >= 0 && i2 < int64_t(pts.size())) pts[size_t(i2)] = c2;
        p.setBlockUpdates(false);
        p.update();
    });
}

// The undo calls this method with the old list, which in turn saves the list it replaces, so undo
// and redo can alternate without end. The handlers keep the replaced points alive.
void MQDrawingPath::replacePointsWithUndo(std::vector<MQDrawingPointRef> points, bool runUpdate) {
    auto old = std::move(points_);
    points_ = std::move(points);
    if (runUpdate) update();
    registerUndo([old](MQDrawingPath& p) { p.replacePointsWithUndo(old, true); });
}

void MQDrawingPath::removePoint(const MQDrawingPointRef& point) {
    int64_t i = indexOfPoint(point.get());
    if (i >= 0) removePointAtIndex(i);
}

MQDrawingPointRef MQDrawingPath::pointAtIndex(int64_t index) const {
    const int64_t n = int64_t(points_.size());
    if (n == 0) return nullptr;
    // Closed paths wrap and open ones clamp. With four points, -1 gives 3 when closed and 0 when
    // open. The added n is needed because % keeps the sign of a negative index.
    if (closed_) return points_[size_t(((index % n) + n) % n)];
    return points_[size_t(std::clamp<int64_t>(index, 0, n - 1))];
}

int64_t MQDrawingPath::indexOfPoint(const MQDrawingPoint* point) const {
    for (size_t i = 0; i < points_.size(); ++i)
        if (points_[i].get() == point) return int64_t(i);
    return -1;
}

// The ends of an open path have no neighbour on their outer side. On a closed path of one point,
// that point is its own neighbour.
MQDrawingPointRef MQDrawingPath::pointBefore(const MQDrawingPointRef& point) const {
    int64_t i = indexOfPoint(point.get());
    if (i < 0) return nullptr;
    if (i == 0) return closed_ ? points_.back() : nullptr;
    return points_[size_t(i - 1)];
}

MQDrawingPointRef MQDrawingPath::pointAfter(const MQDrawingPointRef& point) const {
    int64_t i = indexOfPoint(point.get());
    if (i < 0) return nullptr;
    if (i + 1 == int64_t(points_.size())) return closed_ ? points_.front() : nullptr;
    return points_[size_t(i + 1)];
}

void MQDrawingPath::setClosed(bool closed) {
    // Leaving early keeps empty steps out of the undo history, and it guarantees that the old
    // value was !closed, which the undo relies on.
    if (closed == closed_) return;
    closed_ = closed;
    registerUndo([closed](MQDrawingPath& p) { p.setClosed(!closed); });
    update();
}

// No colour and a fully transparent colour both mean unfilled; a new path starts with the latter.
bool MQDrawingPath::filled() const { return fillColor_ && CGColorGetAlpha(fillColor_) > 0; }

// Registers an undo even when the value stays the same, unlike setClosed.
void MQDrawingPath::setStartCap(int64_t cap) {
    int64_t old = startCap_;
    startCap_ = cap;
    registerUndo([old](MQDrawingPath& p) { p.setStartCap(old); });
    update();
}

void MQDrawingPath::setEndCap(int64_t cap) {
    int64_t old = endCap_;
    endCap_ = cap;
    registerUndo([old](MQDrawingPath& p) { p.setEndCap(old); });
    update();
}

CGRect MQDrawingPath::bounds() {
    // A null rectangle tells an empty path from a path of one point, whose rectangle has a place
    // but no size. The line width is not included.
    if (points_.empty()) return CGRectNull;
    double x0 = kMaxDouble, y0 = kMaxDouble, x1 = -kMaxDouble, y1 = -kMaxDouble;
    for (auto& pt : points_) {
        CGPoint p = pt->transformedPosition();
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

double MQDrawingPath::computePolylineLength() {
    const size_t n = points_.size();
    // Needed before n - 1 below, which would wrap around for an unsigned 0.
    if (n == 0) return 0;
    size_t segments = closed_ ? n : n - 1;
    double sum = 0;
    for (size_t i = 0; i < segments; ++i) {
        auto& a = points_[i];
        auto& b = points_[(i + 1) % n];
        double l = length(sub(b->transformedPosition(), a->transformedPosition()));
        // Stores the length of this one segment, not the running total.
        b->setComputedDistanceFromPreviousPoint(l);
        sum += l;
    }
    computedLength_ = sum;
    // On a closed path the loop has just written the closing segment's length here. A closed
    // square of side 10 thus ends with a total of 40 and distances 0, 10, 10, 10.
    points_[0]->setComputedDistanceFromPreviousPoint(0);
    return sum;
}

CGPoint MQDrawingPath::pointAtInterval(double t) {
    // A length of 0 counts as not measured yet; any other stored value is used as it stands.
    if (computedLength_ == 0) computePolylineLength();
    if (points_.size() < 2) return CGPointMake(0, 0);
    const double L = computedLength_;
    double a = 0;
    // Walks the segments until the running share of the length reaches t. For x = 0, 10, 30 and t
    // = 0.5 the first segment ends at 1/3, so the second is used: f = (1/2 - 1/3) / (1 - 1/3) =
    // 0.25, which gives x = 15.
    for (size_t i = 0; i < points_.size(); ++i) {
        CGPoint p = points_[i]->position(), q = pointAtIndex(int64_t(i) + 1)->position();
        double b = a + length(sub(q, p));
        if (t <= b / L) {
            double f = (t - a / L) / (b / L - a / L);
            // When the path begins with two points in the same place, t = 0 divides zero by zero
            // here; the start of the segment is then the answer.
            if (!std::isfinite(f)) f = 0;
            return lerp(p, q, f);
        }
        a = b;
    }
    // Reached too when the whole path has no length: the shares are then not numbers and no
    // comparison holds.
    return points_[0]->position();
}

// Direction of the segment that leaves point i, while the next method takes the one that arrives
// at it. On a closed path both wrap at the seam; on an open one the missing neighbour is clamped
// to the point itself.
CGVector MQDrawingPath::normalizedTangentInForPointAtIndex(int64_t i) const {
    auto a = pointAtIndex(i), b = pointAtIndex(i + 1);
    if (!a || !b) return CGVectorMake(0, 0);
    return normalizedTangentInForSegment(*a, *b);
}

CGVector MQDrawingPath::normalizedTangentOutForPointAtIndex(int64_t i) const {
    auto a = pointAtIndex(i - 1), b = pointAtIndex(i);
    if (!a || !b) return CGVectorMake(0, 0);
    return normalizedTangentOutForSegment(*a, *b);
}

MQDrawingPointRef MQDrawingPath::closestPointToPoint(CGPoint q, const std::set<const MQDrawingPoint*>& ignore) const {
    MQDrawingPointRef best;
    double bestD = kMaxDouble;
    for (auto& p : points_) {
        if (ignore.count(p.get())) continue;
        double d = distanceSquared(q, p->transformedPosition());
        // The first candidate is taken whatever its distance, so the result is null only when no
        // point is left to consider. Equal distances keep the earlier point.
        if (!best || d < bestD) best = p, bestD = d;
    }
    return best;
}

std::shared_ptr<MQDrawingHitResultPathSegment> MQDrawingPath::closestSegmentToPoint(CGPoint q) {
    return closestSegmentBy([&](size_t i, size_t j) {
        const CGPoint a = points_[i]->transformedPosition(), b = points_[j]->transformedPosition();
        const double t = closestPointDistanceOnLine(q, a, b);
        // A segment counts only if the point projects onto it. For (0,0) to (10,0), the point
        // (12,1) lies past the end, so the maximum value takes the segment out of the search.
        return t >= 0 && t <= 1 ? distanceSquaredToSegment(q, a, b) : kMaxDouble;
    });
}

std::shared_ptr<MQDrawingHitResultPathSegment> MQDrawingPath::closestSegmentBy(
    const std::function<double(size_t i, size_t j)>& distanceSq) {
    const size_t n = points_.size();
    if (n < 2) return nullptr;
    std::shared_ptr<MQDrawingHitResultPathSegment> r;
    double best = kMaxDouble;
    const size_t segments = closed_ ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
        const size_t j = (i + 1) % n;
        const double d = distanceSq(i, j);
        // The strict comparison drops segments at the maximum value and lets the earlier of two
        // equally near ones win.
        if (d < best) {
            r = std::make_shared<MQDrawingHitResultPathSegment>(self(), int64_t(i), int64_t(j));
            best = d;
        }
    }
    if (!r || !r->isValid()) return nullptr;
    // The points are filled in for the winner alone, after the loop.
    r->point0 = points_[size_t(r->index0)];
    r->point1 = points_[size_t(r->index1)];
    r->distanceToSq = best;
    return r;
}

// A result for a hit on the fill carries no points and fails here, so the geometry methods do not
// read through null.
bool MQDrawingPath::ownsSegment(const MQDrawingHitResultPathSegment& s, bool* success) const {
    const bool owns = s.path.get() == this && s.point0 && s.point1;
    if (success) *success = owns;
    return owns;
}

CGPoint MQDrawingPath::closestPointOnSegment(CGPoint q, const MQDrawingHitResultPathSegment& s, bool* success) {
    // The origin returned here could also be a real answer, so callers need the success flag to
    // tell them apart.
    if (!ownsSegment(s, success)) return CGPointMake(0, 0);
    return closestPointOnLine(q, s.point0->transformedPosition(), s.point1->transformedPosition());
}

bool MQDrawingPath::containsPoint(CGPoint q, double r) {
    if (hidden_) return false;
    auto bp = bezierPath();
    CGRect box = bp->bounds();
    if (CGRectIsNull(box)) return false;
    // The negative inset widens the box by r on each side. This cheap test rules out most distant
    // points before the fill and the segments are examined.
    if (!CGRectContainsPoint(CGRectInset(box, -r, -r), q)) return false;
    if (filled() && bp->containsPoint(q)) return true;
    auto seg = closestSegmentToPoint(q);
    // When no segment counts, the box test above has decided. Otherwise squares are compared,
    // which avoids a root.
    return !seg || seg->distanceToSq <= r * r;
}

MQDrawingHitResultRef MQDrawingPath::hitTestAtPoint(CGPoint q, double r) {
    if (filled() && bezierPath()->containsPoint(q)) {
        auto res = std::make_shared<MQDrawingHitResultPathSegment>(self());
        // A hit inside the fill belongs to no segment; distance 0 makes it as near as a hit can
        // be.
        res->distanceToSq = 0;
        return res;
    }
    auto seg = closestSegmentToPoint(q);
    if (seg && seg->distanceToSq <= r * r) return seg;
    return nullptr;
}

void MQDrawingPath::didTap() {
    // Iterates over a copy, because changing a cap runs update(), and a kind may replace its point
    // list there. On an open path of two or more points both caps advance by one step.
    auto pts = points_;
    for (auto& p : pts) p->incrementMode();
}

// Changes the order alone; the caller runs update() once its other changes are done, as joinPath
// does.
void MQDrawingPath::reversePath() { points_ = std::vector<MQDrawingPointRef>(points_.rbegin(), points_.rend()); }

std::vector<MQDrawingPathRef> MQDrawingPath::splitAt(const MQDrawingPointRef& point) const {
    int64_t k = indexOfPoint(point.get());
    if (k < 0) return {};
    // Cutting a ring leaves one open path that starts and ends at the cut: [A,B,C,D] cut at C
    // becomes [C,D,A,B,C']. The end is a copy because a point list holds distinct objects and is
    // searched by identity.
    if (closed_) {
        auto c = copyPath();
        std::rotate(c->points_.begin(), c->points_.begin() + k, c->points_.end());
        c->points_.push_back(c->points_.front()->copyPoint());
        c->setClosed(false);
        c->update();
        return {c};
    }
    // The cut point stays in both parts, each with its own copy. [A,B,C,D] cut at B gives the tail
    // [B,C,D] and the head [A,B], returned in that order.
    auto tail = copyPath(), head = copyPath();
    tail->points_.erase(tail->points_.begin(), tail->points_.begin() + k);
    head->points_.erase(head->points_.begin() + k + 1, head->points_.end());
    tail->update();
    head->update();
    return {tail, head};
}

MQDrawingPointRef MQDrawingPath::splitAtInterval(double t, const MQDrawingPointRef& a, const MQDrawingPointRef& b) {
    int64_t i = indexOfPoint(a.get());
    if (i < 0 || !b) return nullptr;
    auto n = pathPointWithCGPoint(lerp(a->transformedPosition(), b->transformedPosition(), t));
    // Placing it right after a also fits the closing segment: with a last in the list, the new
    // point is appended.
    insertPoint(n, i + 1);
    return n;
}

MQDrawingPathRef MQDrawingPath::copyPath() const {
    auto c = makeEmpty();
    for (auto& p : points_) {
        auto q = p->copyPoint();
        // copyPoint links the copy to the source's path, so it has to be linked to the new one
        // here.
        q->setPath(c);
        c->points_.push_back(q);
    }
    c->computedLength_ = computedLength_;
    c->computedLengthStart_ = computedLengthStart_;
    c->hidden_ = hidden_;
    // Virtual, so a kind's own style values come along. The drawing is not copied here, and no
    // update is run.
    c->cloneStyle(*this);
    return c;
}

// The list is emptied before the source is read, so the source must be another path. Points are
// rebuilt by this path's factory and take its kind. Unlike copyPath it takes over the drawing; the
// caller still has to run update().
void MQDrawingPath::clone(const MQDrawingPath& other) {
    points_.clear();
    for (auto& p : other.points_) {
        auto q = pathPointWithCGPoint(CGPointMake(0, 0));
        q->clone(*p);
        points_.push_back(q);
    }
    drawing_ = other.drawing_;
    computedLength_ = other.computedLength_;
    computedLengthStart_ = other.computedLengthStart_;
    cloneStyle(other);
}

// Assigns the members directly: the setters would register undos and update once for each value.
void MQDrawingPath::cloneStyle(const MQDrawingPath& other) {
    closed_ = other.closed_;
    lineWidth_ = other.lineWidth_;
    strokeColor_ = other.strokeColor_;
    fillColor_ = other.fillColor_;
    startCap_ = other.startCap_;
    endCap_ = other.endCap_;
}

void MQDrawingPath::update() {
    // While blocked, the old outline stays cached too, so whoever lifts the block has to call
    // update() afterwards.
    if (blockUpdates_) return;
    cachedBezierPath_.reset();
    // Needs the path to be owned by a shared pointer already, so update() cannot be called from a
    // constructor.
    auto me = self();
    for (auto& p : points_) p->setPath(me);
    if (auto d = drawing()) d->postChangedNotification();
}

// Only the offsets change, and repeated calls build on each other rather than replace the last.
// The cached outline is not dropped, so the change shows there after the next update().
void MQDrawingPath::setTransform(CGAffineTransform t) {
    for (auto& p : points_) p->applyTransform(t);
}

void MQDrawingPath::resetTransform() {
    for (auto& p : points_) p->setOffset(CGVectorMake(0, 0));
}

void MQDrawingPath::finalizeTransform() {
    std::map<const MQDrawingPoint*, CGVector> offsets;
    // Saved before the next loop sets the offsets to zero. The pointers serve as keys and are not
    // followed.
    for (auto& p : points_) offsets[p.get()] = p->offset();
    for (auto& p : points_) p->finalizeTransform();
    update();
    registerUndo([offsets](MQDrawingPath& path) {
        for (auto& p : path.points_) {
            auto it = offsets.find(p.get());
            CGVector o = it == offsets.end() ? CGVectorMake(0, 0) : it->second;
            // Undo is the opposite move, finalized in turn. A point at 10 with offset 5 goes to
            // 15; the undo sets -5 and returns it to 10, and that call saves -5, so the redo moves
            // it by 5 again. Points added since then are not in the map and stay put.
            p->setOffset(CGVectorMake(-o.dx, -o.dy));
        }
        path.finalizeTransform();
    });
}

MQBezierPathRef MQDrawingPath::bezierPath() {
    // Callers share this one object until an update drops it. An empty path also gets an outline,
    // without segments, so the result is not null.
    if (cachedBezierPath_) return cachedBezierPath_;
    cachedBezierPath_ = MQBezierPath::bezierPath();
    if (!points_.empty()) {
        auto& bp = *cachedBezierPath_;
        bp.setLineWidth(lineWidth_);
        bp.setLineJoinStyle(kCGLineJoinRound);
        bp.setLineCapStyle(kCGLineCapRound);
        bp.moveToPoint(points_[0]->transformedPosition());
        for (size_t i = 1; i < points_.size(); ++i) bp.addLineToPoint(points_[i]->transformedPosition());
        if (closed_) bp.closePath();
    }
    return cachedBezierPath_;
}

// A path object carries geometry alone, so joins, caps and width are set on the context here. The
// stroke colour is the caller's to set beforehand.
void MQDrawingPath::strokeOutline(const CGContextRef& c, const MQBezierPath& path, double width) const {
    CGContextBeginPath(c);
    CGContextAddPath(c, path.CGPath());
    CGContextSetLineJoin(c, kCGLineJoinRound);
    CGContextSetLineCap(c, kCGLineCapRound);
    CGContextSetLineWidth(c, width);
    CGContextStrokePath(c);
}

void MQDrawingPath::drawInContext(const CGContextRef& c, double) {
    if (hidden_ || !c) return;
    auto bp = bezierPath();
    // The fill comes first so that it does not cover the inner half of the stroke. Filling uses up
    // the context's current path, so the stroke adds the outline again.
    if (filled()) {
        CGContextBeginPath(c);
        CGContextAddPath(c, bp->CGPath());
        CGContextSetFillColorWithColor(c, fillColor_);
        CGContextFillPath(c);
    }
    // A path read without a stroke colour is not stroked, as one without a
    // fill colour is not filled.
    if (!strokeColor_) return;
    CGContextSetStrokeColorWithColor(c, strokeColor_);
    strokeOutline(c, *bp, lineWidth_);
}

void MQDrawingPath::drawPointMarkers(const CGContextRef& c, double s) const {
    MQDrawingSetHighlightFill(c);
    CGContextSetLineWidth(c, 4 * s);
    for (auto& p : points_) {
        CGPoint q = p->transformedPosition();
        // Sizes are multiplied by the inverse scale to look the same at any zoom: at s = 0.5 the
        // radius is 8 units, which a twofold zoom shows as 16.
        CGRect r = CGRectMake(q.x - 16 * s, q.y - 16 * s, 32 * s, 32 * s);
        CGContextBeginPath(c);
        CGContextAddEllipseInRect(c, r);
        CGContextDrawPath(c, kCGPathFillStroke);
    }
}

void MQDrawingPath::drawMetaInContext(const CGContextRef& c, uint8_t mode, double s) {
    if (hidden_ || !c) return;
    // The mode is a set of bits, so both parts may be drawn in one call; the markers come second
    // and lie on top of the outline.
    if (mode & kMQDrawingMetaModeOutline) {
        CGContextSetRGBStrokeColor(c, kMQDrawingHighlightRGBA[0], kMQDrawingHighlightRGBA[1],
                                   kMQDrawingHighlightRGBA[2], kMQDrawingHighlightRGBA[3]);
        strokeOutline(c, *bezierPath(), 4 * s);
    }
    if (mode & kMQDrawingMetaModePoints) drawPointMarkers(c, s);
}

// Visibility and computed lengths are not stored. The width is narrowed to a float, so a value
// such as 0.1 comes back slightly different.
void MQDrawingPath::encodeWithCoder(NSCoder& coder) const {
    coder.encodeInteger(long(startCap_), ".startCap");
    coder.encodeInteger(long(endCap_), ".endCap");
    std::vector<NSCodingRef> pts(points_.begin(), points_.end());
    coder.encodeObjects(pts, ".pathPoints");
    coder.encodeFloat(float(lineWidth_), ".lineWidth");
    MQUIColor::encodeCGColorRef(coder, strokeColor_, ".strokeColor");
    MQUIColor::encodeCGColorRef(coder, fillColor_, ".fillColor");
    coder.encodeBool(closed_, ".closed");
}

bool MQDrawingPath::initWithCoder(const NSCoder& coder) {
    // The setters run update(), so the object must already be held by a shared pointer. A later
    // failure leaves the caps changed, so a path that returns false is to be discarded.
    setStartCap(coder.decodeIntegerForKey(".startCap"));
    setEndCap(coder.decodeIntegerForKey(".endCap"));
    std::vector<MQDrawingPointRef> pts;
    std::set<const MQDrawingPoint*> seen;
    for (auto& o : coder.decodeObjectsForKey(".pathPoints")) {
        auto p = std::dynamic_pointer_cast<MQDrawingPoint>(o);
        // A point list holds distinct points of a kind this path can hold.
        if (!p || !acceptsPoint(*p) || !seen.insert(p.get()).second) return false;
        pts.push_back(p);
    }
    // Checked before the list is installed, so a failed read does not replace the points.
    if (coder.failed()) return false;
    points_ = std::move(pts);
    lineWidth_ = coder.decodeFloatForKey(".lineWidth");
    // Written as a negated range test so that a width that is not a number fails as well.
    if (!(lineWidth_ >= 0 && lineWidth_ <= kMQDrawingMaxArchivedLineWidth)) return false;
    // A colour is its list of components or absent (no colour); a reference to anything else is damage, not
    // a path without colour (its stroke would vanish for good at the next save).
    for (const char* key : {".strokeColor", ".fillColor"})
        if (coder.containsValueForKey(key) && !coder.decodePlistForKey(key).isArray()) return false;
    strokeColor_ = MQUIColor::decodeCGColorRefForKey(coder, ".strokeColor");
    fillColor_ = MQUIColor::decodeCGColorRefForKey(coder, ".fillColor");
    closed_ = coder.decodeBoolForKey(".closed");
    // Links the decoded points to this path; their archive records hold no such link.
    update();
    return true;
}
