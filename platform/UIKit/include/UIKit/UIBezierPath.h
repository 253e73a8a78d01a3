#pragma once
// A Bezier path over a CGPath with the stroke settings that go with it (line
// width, cap and join style, miter limit) and a fill rule. Drawing happens in
// an explicit context or in the current UIGraphics context.

#include <memory>

#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGPath.h>

class UIBezierPath;
using UIBezierPathRef = std::shared_ptr<UIBezierPath>;

class UIBezierPath {
public:
    UIBezierPath();
    static UIBezierPathRef bezierPath();
    static UIBezierPathRef bezierPathWithRect(CGRect rect);
    static UIBezierPathRef bezierPathWithOvalInRect(CGRect rect);
    static UIBezierPathRef bezierPathWithCGPath(const CGPathRef& path);
    UIBezierPathRef copy() const;

    void moveToPoint(CGPoint p);
    void addLineToPoint(CGPoint p);
    void addQuadCurveToPoint(CGPoint p, CGPoint control);
    void addCurveToPoint(CGPoint p, CGPoint control1, CGPoint control2);
    void addArcWithCenter(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
    void closePath();
    void removeAllPoints();
    void appendPath(const UIBezierPath& other);
    void applyTransform(CGAffineTransform t);

    /// The path; a copy made on first use after each change.
    CGPathRef CGPath() const;
    bool isEmpty() const { return path_->isEmpty(); }
    CGPoint currentPoint() const { return path_->currentPoint(); }
    /// Box of all points including control points; CGRectNull when empty.
    CGRect bounds() const;
    /// Inside the filled path by the path's fill rule.
    bool containsPoint(CGPoint p) const;

    CGFloat lineWidth() const { return lineWidth_; }
    void setLineWidth(CGFloat w) { lineWidth_ = w; }
    CGLineCap lineCapStyle() const { return lineCap_; }
    void setLineCapStyle(CGLineCap c) { lineCap_ = c; }
    CGLineJoin lineJoinStyle() const { return lineJoin_; }
    void setLineJoinStyle(CGLineJoin j) { lineJoin_ = j; }
    CGFloat miterLimit() const { return miterLimit_; }
    void setMiterLimit(CGFloat m) { miterLimit_ = m; }
    bool usesEvenOddFillRule() const { return evenOdd_; }
    void setUsesEvenOddFillRule(bool e) { evenOdd_ = e; }

    /// Fill or stroke into a context with the context's current colours; the
    /// path's own stroke settings are applied for the stroke and then restored.
    void fillInContext(const CGContextRef& c) const;
    void strokeInContext(const CGContextRef& c) const;
    /// The same into UIGraphicsGetCurrentContext(); nothing without one.
    void fill() const;
    void stroke() const;

private:
    CGMutablePathRef path_;
    mutable CGPathRef frozen_;
    CGFloat lineWidth_ = 1, miterLimit_ = 10;
    CGLineCap lineCap_ = kCGLineCapButt;
    CGLineJoin lineJoin_ = kCGLineJoinMiter;
    bool evenOdd_ = false;
    void changed() { frozen_.reset(); }
};
