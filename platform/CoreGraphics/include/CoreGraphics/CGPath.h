#pragma once
// Paths: subpaths of lines and quadratic and cubic curves. Arcs, ellipses and
// rounded rects are stored as cubic curves. A CGPathRef is read-only; a
// CGMutablePathRef converts to it.

#include <functional>
#include <memory>
#include <vector>

#include <CoreGraphics/CGGeometry.h>

enum CGPathElementType {
    kCGPathElementMoveToPoint,
    kCGPathElementAddLineToPoint,
    kCGPathElementAddQuadCurveToPoint,
    kCGPathElementAddCurveToPoint,
    kCGPathElementCloseSubpath,
};

enum CGPathDrawingMode { kCGPathFill, kCGPathEOFill, kCGPathStroke, kCGPathFillStroke, kCGPathEOFillStroke };

/// One element; `points` holds 1 point for move/line, 2 for quad (control, end),
/// 3 for cubic (control 1, control 2, end) and none for close.
struct CGPathElement {
    CGPathElementType type;
    const CGPoint* points;
};

class CGPath {
public:
    struct Element {
        CGPathElementType type;
        CGPoint points[3];
    };
    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    /// The current point, CGPointZero for an empty path.
    CGPoint currentPoint() const { return current_; }

    void moveTo(CGPoint p);
    void lineTo(CGPoint p);
    void quadTo(CGPoint c, CGPoint p);
    void cubicTo(CGPoint c1, CGPoint c2, CGPoint p);
    void close();
    /// Appends a circular arc (as cubic pieces), with a line from the current
    /// point to its start when the path has one.
    void arc(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise,
             const CGAffineTransform* m);
    void append(const CGPath& other, const CGAffineTransform* m);

    /// Polylines approximating each subpath (curves flattened); closed flag per subpath.
    struct Polyline {
        std::vector<CGPoint> points;
        bool closed = false;
    };
    std::vector<Polyline> flatten(CGFloat tolerance = 0.05) const;

private:
    std::vector<Element> elements_;
    CGPoint current_{};
    CGPoint start_{};
    bool hasCurrent_ = false;
};

using CGPathRef = std::shared_ptr<const CGPath>;
using CGMutablePathRef = std::shared_ptr<CGPath>;

CGMutablePathRef CGPathCreateMutable();
CGPathRef CGPathCreateCopy(const CGPathRef& path);
CGMutablePathRef CGPathCreateMutableCopy(const CGPathRef& path);
CGPathRef CGPathCreateCopyByTransformingPath(const CGPathRef& path, const CGAffineTransform* m);
CGPathRef CGPathCreateWithRect(CGRect rect, const CGAffineTransform* m);
CGPathRef CGPathCreateWithEllipseInRect(CGRect rect, const CGAffineTransform* m);
CGPathRef CGPathCreateWithRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight,
                                      const CGAffineTransform* m);
inline void CGPathRelease(const CGPathRef&) {}

// Each `m` may be nullptr (no transform); otherwise points are transformed before they are added.
void CGPathMoveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y);
void CGPathAddLineToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y);
void CGPathAddQuadCurveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat cpx, CGFloat cpy,
                               CGFloat x, CGFloat y);
void CGPathAddCurveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat cp1x, CGFloat cp1y,
                           CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y);
void CGPathAddLines(const CGMutablePathRef& path, const CGAffineTransform* m, const CGPoint* points, size_t count);
void CGPathAddRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect rect);
void CGPathAddEllipseInRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect rect);
void CGPathAddRoundedRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect rect, CGFloat cornerWidth,
                          CGFloat cornerHeight);
/// `clockwise` is in the path's own (y-up) coordinates: true draws with decreasing angles.
void CGPathAddArc(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y, CGFloat radius,
                  CGFloat startAngle, CGFloat endAngle, bool clockwise);
/// An arc tangent to the lines current point → (x1,y1) and (x1,y1) → (x2,y2).
void CGPathAddArcToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x1, CGFloat y1, CGFloat x2,
                         CGFloat y2, CGFloat radius);
void CGPathAddPath(const CGMutablePathRef& path, const CGAffineTransform* m, const CGPathRef& other);
void CGPathCloseSubpath(const CGMutablePathRef& path);

bool CGPathIsEmpty(const CGPathRef& path);
bool CGPathEqualToPath(const CGPathRef& a, const CGPathRef& b);
CGPoint CGPathGetCurrentPoint(const CGPathRef& path);
/// Box of all points including control points; CGRectNull for an empty path.
CGRect CGPathGetBoundingBox(const CGPathRef& path);
/// Tight box of the drawn outline (curves evaluated); CGRectNull for an empty path.
CGRect CGPathGetPathBoundingBox(const CGPathRef& path);
/// Whether `point` (transformed by m when given) is inside the filled path, by
/// the even-odd rule when eoFill, else non-zero winding.
bool CGPathContainsPoint(const CGPathRef& path, const CGAffineTransform* m, CGPoint point, bool eoFill);
using CGPathApplierFunction = std::function<void(const CGPathElement&)>;
void CGPathApply(const CGPathRef& path, const CGPathApplierFunction& function);
