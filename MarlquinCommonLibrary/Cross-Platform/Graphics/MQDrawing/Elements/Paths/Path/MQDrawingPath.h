#pragma once
// The base path of the drawing model (points joined by straight segments, with
// stroke, fill, closure and caps), its point, the boxed point and the hit
// results for path segments. Path kinds derive from both classes.

#include "MarlquinCommonLibrary/Cross-Platform/Graphics/MQDrawing/Elements/MQDrawingElement.h"

#include <CoreGraphics/CGColor.h>

#include <functional>
#include <set>
#include <string>

class MQDrawingPoint;
class MQDrawingPath;
using MQDrawingPointRef = std::shared_ptr<MQDrawingPoint>;
using MQDrawingPathRef = std::shared_ptr<MQDrawingPath>;

class MQPoint {
public:
    static std::shared_ptr<MQPoint> MQPointWithPoint(CGPoint p) {
        auto r = std::make_shared<MQPoint>();
        r->setPoint(p);
        return r;
    }
    CGPoint point() const { return CGPointMake(x_, y_); }
    void setPoint(CGPoint p) { x_ = p.x, y_ = p.y; }
    double x() const { return x_; }
    void setX(double x) { x_ = x; }
    double y() const { return y_; }
    void setY(double y) { y_ = y; }

private:
    double x_ = 0, y_ = 0;
};

class MQDrawingPoint : public NSCoding, public std::enable_shared_from_this<MQDrawingPoint> {
public:
    MQDrawingPoint() = default;
    MQDrawingPoint(CGPoint position, const MQDrawingPathRef& path) : path_(path), position_(position) {}
    static bool supportsSecureCoding() { return true; }

    /// A new point of the same kind with this position, path, distance and offset.
    virtual MQDrawingPointRef copyPoint() const;
    /// Takes position, offset and distance (and the kind's own values) from another point.
    virtual void clone(const MQDrawingPoint& other);
    virtual void incrementMode();

    MQDrawingPathRef path() const { return path_.lock(); }
    void setPath(const MQDrawingPathRef& path) { path_ = path; }
    double computedDistanceFromPreviousPoint() const { return distance_; }
    void setComputedDistanceFromPreviousPoint(double d) { distance_ = d; }
    CGPoint position() const { return position_; }
    void setPosition(CGPoint p) { position_ = p; }
    CGVector offset() const { return offset_; }
    void setOffset(CGVector v) { offset_ = v; }
    void setLocation(CGPoint position, CGVector translation) { position_ = position, offset_ = translation; }
    CGPoint transformedPosition() const { return CGPointMake(position_.x + offset_.dx, position_.y + offset_.dy); }
    /// offset := t(transformed position) − position; successive calls compose.
    void applyTransform(CGAffineTransform t);
    void finalizeTransform();
    bool isOpenEndPoint() const;
    MQDrawingPointRef pointBefore() const;
    MQDrawingPointRef pointAfter() const;
    /// Place in the path's list; -1 when not found.
    int64_t index() const;

    std::string className() const override { return "MQDrawingPoint"; }
    void encodeWithCoder(NSCoder& coder) const override;
    bool initWithCoder(const NSCoder& coder) override;

protected:
    template <class T>
    std::shared_ptr<T> copyAs() const {
        auto p = std::make_shared<T>(position_, path());
        p->distance_ = distance_;
        p->offset_ = offset_;
        return p;
    }
    std::weak_ptr<MQDrawingPath> path_;
    double distance_ = 0;
    CGPoint position_{};
    CGVector offset_{};
};

class MQDrawingPath : public MQDrawingElement {
public:
    MQDrawingPath();
    static bool supportsSecureCoding() { return true; }
    static MQDrawingPathRef path() { return std::make_shared<MQDrawingPath>(); }
    /// A new empty path of this path's kind (the class `path` of each kind).
    virtual MQDrawingPathRef makeEmpty() const { return path(); }
    /// A new point of this kind's point class, linked to this path, not inserted.
    virtual MQDrawingPointRef pathPointWithCGPoint(CGPoint p);
    /// Whether a point read from an archive is of a kind this path can hold.
    virtual bool acceptsPoint(const MQDrawingPoint& point) const;

    // Segment geometry of the kind (class operations on the platform).
    virtual CGPoint evaluateCurvePoint(const MQDrawingPoint& a, const MQDrawingPoint& b, double t) const;
    virtual CGVector normalizedTangentInForSegment(const MQDrawingPoint& a, const MQDrawingPoint& b) const;
    virtual CGVector normalizedTangentOutForSegment(const MQDrawingPoint& a, const MQDrawingPoint& b) const;
    static double linearAngleRadians(CGPoint a, CGPoint b, CGPoint c);
    static bool linearAngleIsCW(CGPoint a, CGPoint b, CGPoint c);
    /// Path A with the points of path B after the join point appended, or nullptr.
    static MQDrawingPathRef joinPath(const MQDrawingPathRef& a, const MQDrawingPointRef& joinPointA,
                                     const MQDrawingPathRef& b, const MQDrawingPointRef& joinPointB,
                                     MQDrawingPointRef* sharedPoint);
    /// A new path of this kind with a point at every base position of `other`.
    MQDrawingPathRef convertPathToNativeType(const MQDrawingPath& other) const;

    // Point list.
    MQDrawingPointRef addCGPoint(CGPoint p);
    virtual MQDrawingPointRef insertCGPoint(CGPoint p, int64_t index);
    /// Inserts at 0 … count; an index past the end changes nothing.
    void insertPoint(const MQDrawingPointRef& point, int64_t index);
    void removePointAtIndex(int64_t index);
    void removePoint(const MQDrawingPointRef& point);
    MQDrawingPointRef pointAtIndex(int64_t index) const;
    MQDrawingPointRef pointBefore(const MQDrawingPointRef& point) const;
    MQDrawingPointRef pointAfter(const MQDrawingPointRef& point) const;
    int64_t indexOfPoint(const MQDrawingPoint* point) const;
    const std::vector<MQDrawingPointRef>& pathPoints() const { return points_; }
    void setPathPoints(std::vector<MQDrawingPointRef> points) { points_ = std::move(points); }
    size_t count() const { return points_.size(); }
    /// Installs a new point list with an undo that installs the old one again
    /// (and updates); `runUpdate` updates after this installation too.
    void replacePointsWithUndo(std::vector<MQDrawingPointRef> points, bool runUpdate);

    // Style.
    bool closed() const { return closed_; }
    virtual void setClosed(bool closed);
    bool hidden() const override { return hidden_; }
    void setHidden(bool hidden) override { hidden_ = hidden; }
    bool blockUpdates() const { return blockUpdates_; }
    void setBlockUpdates(bool b) { blockUpdates_ = b; }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w) { lineWidth_ = w; }
    const CGColorRef& strokeColor() const { return strokeColor_; }
    void setStrokeColor(CGColorRef c) { strokeColor_ = std::move(c); }
    const CGColorRef& fillColor() const { return fillColor_; }
    void setFillColor(CGColorRef c) { fillColor_ = std::move(c); }
    bool filled() const;
    int64_t startCap() const { return startCap_; }
    void setStartCap(int64_t cap);
    int64_t endCap() const { return endCap_; }
    void setEndCap(int64_t cap);
    double computedLength() const { return computedLength_; }
    void setComputedLength(double l) { computedLength_ = l; }
    double computedLengthStart() const { return computedLengthStart_; }
    void setComputedLengthStart(double l) { computedLengthStart_ = l; }

    // Geometry.
    CGRect bounds() override;
    double computePolylineLength();
    virtual CGPoint pointAtInterval(double t);
    CGVector normalizedTangentInForPointAtIndex(int64_t i) const;
    CGVector normalizedTangentOutForPointAtIndex(int64_t i) const;
    MQDrawingPointRef closestPointToPoint(CGPoint q, const std::set<const MQDrawingPoint*>& ignore) const;
    virtual std::shared_ptr<MQDrawingHitResultPathSegment> closestSegmentToPoint(CGPoint q);
    virtual CGPoint closestPointOnSegment(CGPoint q, const MQDrawingHitResultPathSegment& segment, bool* success);
    bool containsPoint(CGPoint q, double threshold) override;
    MQDrawingHitResultRef hitTestAtPoint(CGPoint q, double threshold) override;

    // Editing.
    void didTap();
    void reversePath();
    std::vector<MQDrawingPathRef> splitAt(const MQDrawingPointRef& point) const;
    virtual MQDrawingPointRef splitAtInterval(double t, const MQDrawingPointRef& a, const MQDrawingPointRef& b);
    MQDrawingPathRef copyPath() const;
    MQDrawingElementRef copyElement() const override { return copyPath(); }
    void clone(const MQDrawingPath& other);
    virtual void cloneStyle(const MQDrawingPath& other);

    // Element protocol.
    void update() override;
    CGAffineTransform transform() const override { return CGAffineTransformIdentity; }
    void setTransform(CGAffineTransform t) override;
    void beginTransform() override {}
    void updateTransform() override {}
    void resetTransform() override;
    void finalizeTransform() override;
    MQDrawingElementRef addSubelement(const MQDrawingElementRef& element) override { return element; }
    std::vector<MQDrawingElementRef> subelements() const override { return {}; }
    void setSubelements(std::vector<MQDrawingElementRef>) override {}
    MQDrawingElementRef superelement() const override { return nullptr; }
    void setSuperelement(const MQDrawingElementRef&) override {}

    // Drawing.
    MQBezierPathRef bezierPath() override;
    void drawInContext(const CGContextRef& c, double inverseScale) override;
    void drawMetaInContext(const CGContextRef& c, uint8_t mode, double inverseScale) override;

    // Archive.
    std::string className() const override { return "MQDrawingPath"; }
    void encodeWithCoder(NSCoder& coder) const override;
    bool initWithCoder(const NSCoder& coder) override;

    MQBezierPathRef cachedBezierPath() const { return cachedBezierPath_; }

protected:
    MQDrawingPathRef self() { return std::static_pointer_cast<MQDrawingPath>(shared_from_this()); }
    /// Registers an undo with the drawing's undo manager; nothing without a drawing.
    void registerUndo(std::function<void(MQDrawingPath&)> handler);
    /// The undo manager of the drawing, or nullptr.
    std::shared_ptr<class NSUndoManager> undoManager() const;
    /// The path-element geometry shared by the kinds: move to the first point, a
    /// segment per pair (the closing one when closed).
    void strokeOutline(const CGContextRef& c, const MQBezierPath& path, double width) const;
    void drawPointMarkers(const CGContextRef& c, double s) const;
    /// The segment between points i and j (the next, or the first after the last on a closed path) whose
    /// `distanceSq(i, j)` is least, with its points and that distance filled in; a segment at kMaxDouble does not
    /// count. nullptr below two points or when none counts.
    std::shared_ptr<MQDrawingHitResultPathSegment> closestSegmentBy(
        const std::function<double(size_t i, size_t j)>& distanceSq);
    /// Whether a segment result names two points of this path (written to success).
    bool ownsSegment(const MQDrawingHitResultPathSegment& s, bool* success) const;

    bool closed_ = false, hidden_ = false, blockUpdates_ = false;
    std::vector<MQDrawingPointRef> points_;
    double lineWidth_ = 1.0;
    CGColorRef strokeColor_, fillColor_;
    int64_t startCap_ = 1, endCap_ = 1;
    double computedLength_ = 0, computedLengthStart_ = 0;
    MQBezierPathRef cachedBezierPath_;
};
