/*
 * Builds a vector path and fills, strokes or hit-tests it. The editing methods change path_ and
 * then call changed(), while CGPath() hands out a separate copy kept in frozen_. Drawing works on
 * path_ directly, either in a given context or in the current one.
 */
#include <UIKit/UIBezierPath.h>
#include <UIKit/UIGraphics.h>

UIBezierPath::UIBezierPath() : path_(CGPathCreateMutable()) {}

UIBezierPathRef UIBezierPath::bezierPath() { return std::make_shared<UIBezierPath>(); }

UIBezierPathRef UIBezierPath::bezierPathWithRect(CGRect rect) {
    auto p = bezierPath();
    CGPathAddRect(p->path_, nullptr, rect);
    return p;
}

UIBezierPathRef UIBezierPath::bezierPathWithOvalInRect(CGRect rect) {
    auto p = bezierPath();
    CGPathAddEllipseInRect(p->path_, nullptr, rect);
    return p;
}

UIBezierPathRef UIBezierPath::bezierPathWithCGPath(const CGPathRef& path) {
    auto p = bezierPath();
    // A null path gives an empty one. Copying keeps later edits here from reaching the caller's
    // path.
    if (path) p->path_ = CGPathCreateMutableCopy(path);
    return p;
}

UIBezierPathRef UIBezierPath::copy() const {
    // The copy constructor carries over the drawing attributes; the geometry is then duplicated so
    // that edits to one path do not show in the other.
    auto p = std::make_shared<UIBezierPath>(*this);
    p->path_ = CGPathCreateMutableCopy(path_);
    p->frozen_.reset();
    return p;
}

void UIBezierPath::moveToPoint(CGPoint p) {
    path_->moveTo(p);
    changed();
}
void UIBezierPath::addLineToPoint(CGPoint p) {
    path_->lineTo(p);
    changed();
}
void UIBezierPath::addQuadCurveToPoint(CGPoint p, CGPoint control) {
    // The order flips: the end point comes first in this method but last in the path's call.
    path_->quadTo(control, p);
    changed();
}
void UIBezierPath::addCurveToPoint(CGPoint p, CGPoint control1, CGPoint control2) {
    path_->cubicTo(control1, control2, p);
    changed();
}
void UIBezierPath::addArcWithCenter(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                                    bool clockwise) {
    // The view coordinates grow downwards, so the view's clockwise is the
    // path's counter-clockwise.
    CGPathAddArc(path_, nullptr, center.x, center.y, radius, startAngle, endAngle, !clockwise);
    changed();
}
void UIBezierPath::closePath() {
    path_->close();
    changed();
}
void UIBezierPath::removeAllPoints() {
    path_ = CGPathCreateMutable();
    changed();
}
void UIBezierPath::appendPath(const UIBezierPath& other) {
    path_->append(*other.path_, nullptr);
    changed();
}
void UIBezierPath::applyTransform(CGAffineTransform t) {
    auto moved = CGPathCreateMutable();
    moved->append(*path_, &t);
    path_ = moved;
    changed();
}

CGPathRef UIBezierPath::CGPath() const {
    // Copied on first request and reused while frozen_ is set, so repeated calls cost no further
    // copy.
    if (!frozen_) frozen_ = CGPathCreateCopy(path_);
    return frozen_;
}

CGRect UIBezierPath::bounds() const { return CGPathGetBoundingBox(path_); }

// Uses the same winding rule as fillInContext, so a hit matches what is painted.
bool UIBezierPath::containsPoint(CGPoint p) const { return CGPathContainsPoint(path_, nullptr, p, evenOdd_); }

void UIBezierPath::fillInContext(const CGContextRef& c) const {
    if (!c) return;
    CGContextBeginPath(c);
    CGContextAddPath(c, path_);
    if (evenOdd_)
        CGContextEOFillPath(c);
    else
        CGContextFillPath(c);
}

void UIBezierPath::strokeInContext(const CGContextRef& c) const {
    if (!c) return;
    // The line attributes would otherwise stay set for later drawing in this context; filling sets
    // none and needs no save.
    CGContextSaveGState(c);
    CGContextSetLineWidth(c, lineWidth_);
    CGContextSetLineCap(c, lineCap_);
    CGContextSetLineJoin(c, lineJoin_);
    CGContextSetMiterLimit(c, miterLimit_);
    CGContextBeginPath(c);
    CGContextAddPath(c, path_);
    CGContextStrokePath(c);
    CGContextRestoreGState(c);
}

void UIBezierPath::fill() const { fillInContext(UIGraphicsGetCurrentContext()); }
void UIBezierPath::stroke() const { strokeInContext(UIGraphicsGetCurrentContext()); }
