/*
 * Two layers whose picture follows from stored parameters instead of a supplied image: an outline
 * with fill and stroke styles, and a colour gradient. Setters keep the new value and those written
 * inline then report it, through setNeedsDisplay() for the fill rule and the gradient's lists and
 * type, or through touched() for the stroke styles. clone() goes through the copy constructors, so
 * a copy carries these parameters along with the base layer's model values, but no sublayers or
 * animations.
 */
#pragma once

#include <QuartzCore/CALayer.h>

extern const std::string kCAFillRuleNonZero, kCAFillRuleEvenOdd;
extern const std::string kCALineCapButt, kCALineCapRound, kCALineCapSquare;
extern const std::string kCALineJoinMiter, kCALineJoinRound, kCALineJoinBevel;

/// A layer that fills and strokes a path; strokeStart/strokeEnd draw the part
/// of the stroke between those fractions of its length.
class CAShapeLayer : public CALayer {
public:
    static std::shared_ptr<CAShapeLayer> layer() { return std::make_shared<CAShapeLayer>(); }
    CAShapeLayer();
    CAShapeLayer(const CAShapeLayer&) = default;
    // Without this override, cloning through a CALayer pointer would build a plain CALayer and
    // lose the path and its styles.
    std::shared_ptr<CALayer> clone() const override { return std::make_shared<CAShapeLayer>(*this); }

    CGPathRef path() const { return path_; }
    void setPath(CGPathRef p);
    CGColorRef fillColor() const { return fillColor_; }
    void setFillColor(CGColorRef c);
    const std::string& fillRule() const { return fillRule_; }
    void setFillRule(const std::string& r) {
        fillRule_ = r;
        setNeedsDisplay();
    }
    CGColorRef strokeColor() const { return strokeColor_; }
    void setStrokeColor(CGColorRef c);
    CGFloat lineWidth() const { return lineWidth_; }
    void setLineWidth(CGFloat w);
    CGFloat strokeStart() const { return strokeStart_; }
    void setStrokeStart(CGFloat s);
    CGFloat strokeEnd() const { return strokeEnd_; }
    void setStrokeEnd(CGFloat e);
    const std::string& lineCap() const { return lineCap_; }
    void setLineCap(const std::string& c) {
        lineCap_ = c;
        // Counts the change, so a window comparing changeCount() sees it; on a presentation copy
        // touched() does nothing. There is no equality check, so setting the same cap again counts
        // too.
        touched();
    }
    const std::string& lineJoin() const { return lineJoin_; }
    void setLineJoin(const std::string& j) {
        lineJoin_ = j;
        touched();
    }
    CGFloat miterLimit() const { return miterLimit_; }
    void setMiterLimit(CGFloat m) {
        miterLimit_ = m;
        touched();
    }
    const std::vector<double>& lineDashPattern() const { return dash_; }
    void setLineDashPattern(std::vector<double> d) {
        // The list is taken by value and moved in, so later edits to the caller's vector do not
        // reach the layer.
        dash_ = std::move(d);
        touched();
    }
    CGFloat lineDashPhase() const { return dashPhase_; }
    void setLineDashPhase(CGFloat p) {
        dashPhase_ = p;
        touched();
    }

    CAValue valueForKeyPath(const std::string& keyPath) const override;
    void setValueForKeyPath(const CAValue& value, const std::string& keyPath) override;
    bool containsPoint(CGPoint p) const override;

private:
    CGPathRef path_;
    CGColorRef fillColor_, strokeColor_;
    std::string fillRule_, lineCap_, lineJoin_;
    // The stroke defaults cover the whole path, from 0 to 1; a start of 0.25 with an end of 0.75
    // leaves the middle half of its length.
    CGFloat lineWidth_ = 1, strokeStart_ = 0, strokeEnd_ = 1, miterLimit_ = 10, dashPhase_ = 0;
    std::vector<double> dash_;
};

extern const std::string kCAGradientLayerAxial, kCAGradientLayerRadial, kCAGradientLayerConic;

/// A layer filled with a gradient between colours at locations, from
/// startPoint to endPoint in the unit square of its bounds.
class CAGradientLayer : public CALayer {
public:
    static std::shared_ptr<CAGradientLayer> layer() { return std::make_shared<CAGradientLayer>(); }
    CAGradientLayer(const CAGradientLayer&) = default;
    CAGradientLayer();
    std::shared_ptr<CALayer> clone() const override { return std::make_shared<CAGradientLayer>(*this); }

    const std::vector<CGColorRef>& colors() const { return colors_; }
    void setColors(std::vector<CGColorRef> c) {
        colors_ = std::move(c);
        setNeedsDisplay();
    }
    const std::vector<double>& locations() const { return locations_; }
    void setLocations(std::vector<double> l) {
        // Stored independently of the colours: neither setter compares the two counts, so the
        // lists can differ in length between the two calls.
        locations_ = std::move(l);
        setNeedsDisplay();
    }
    CGPoint startPoint() const { return startPoint_; }
    void setStartPoint(CGPoint p);
    CGPoint endPoint() const { return endPoint_; }
    void setEndPoint(CGPoint p);
    const std::string& type() const { return type_; }
    void setType(const std::string& t) {
        type_ = t;
        setNeedsDisplay();
    }

    CAValue valueForKeyPath(const std::string& keyPath) const override;
    void setValueForKeyPath(const CAValue& value, const std::string& keyPath) override;

private:
    std::vector<CGColorRef> colors_;
    std::vector<double> locations_;
    // Unit coordinates, by default down the middle: in bounds of 100 × 200 at the origin, the
    // gradient runs from (50, 0) to (50, 200).
    CGPoint startPoint_{0.5, 0}, endPoint_{0.5, 1};
    std::string type_;
};
