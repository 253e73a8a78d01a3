/*
 * Keeps the state of two drawable layers, a filled and stroked path and a colour gradient, and
 * exposes it through typed setters and through string key paths. A value written by name is
 * unpacked from its CAValue and, for most keys, passed to the typed setter, so it goes through the
 * same comparison and the same willChange/changed pair as a direct call. Names not handled here
 * fall through to CALayer. The compositor reads the state back when it draws.
 */
#include <QuartzCore/CAShapeLayer.h>

// Rules, caps, joins and gradient types are compared by string value, not by address. The
// constructors below copy from these globals, so a layer built during another file's static
// initialisation may run before they are ready.
const std::string kCAFillRuleNonZero = "non-zero", kCAFillRuleEvenOdd = "even-odd";
const std::string kCALineCapButt = "butt", kCALineCapRound = "round", kCALineCapSquare = "square";
const std::string kCALineJoinMiter = "miter", kCALineJoinRound = "round", kCALineJoinBevel = "bevel";
const std::string kCAGradientLayerAxial = "axial", kCAGradientLayerRadial = "radial", kCAGradientLayerConic = "conic";

CAShapeLayer::CAShapeLayer()
    : fillColor_(CGColorCreateGenericRGB(0, 0, 0, 1)),
      fillRule_(kCAFillRuleNonZero),
      lineCap_(kCALineCapButt),
      lineJoin_(kCALineJoinMiter) {}

// Unlike the other setters this one has no equality test: setting the same path again still
// reports a change.
void CAShapeLayer::setPath(CGPathRef p) {
    willChange("path");
    path_ = std::move(p);
    changed("path");
}

// The comparison is between references, and the early return keeps an unchanged colour from being
// reported as a change. willChange has to run while the old value is still in place, changed once
// the new one is.
void CAShapeLayer::setFillColor(CGColorRef c) {
    if (c == fillColor_) return;
    willChange("fillColor");
    fillColor_ = std::move(c);
    changed("fillColor");
}

void CAShapeLayer::setStrokeColor(CGColorRef c) {
    if (c == strokeColor_) return;
    willChange("strokeColor");
    strokeColor_ = std::move(c);
    changed("strokeColor");
}

void CAShapeLayer::setLineWidth(CGFloat w) {
    if (w == lineWidth_) return;
    willChange("lineWidth");
    lineWidth_ = w;
    changed("lineWidth");
}

void CAShapeLayer::setStrokeStart(CGFloat s) {
    if (s == strokeStart_) return;
    willChange("strokeStart");
    strokeStart_ = s;
    changed("strokeStart");
}

void CAShapeLayer::setStrokeEnd(CGFloat e) {
    if (e == strokeEnd_) return;
    willChange("strokeEnd");
    strokeEnd_ = e;
    changed("strokeEnd");
}

CAValue CAShapeLayer::valueForKeyPath(const std::string& k) const {
    if (k == "path") return path_;
    if (k == "fillColor") return fillColor_;
    if (k == "strokeColor") return strokeColor_;
    if (k == "lineWidth") return lineWidth_;
    if (k == "strokeStart") return strokeStart_;
    if (k == "strokeEnd") return strokeEnd_;
    if (k == "lineDashPhase") return dashPhase_;
    if (k == "miterLimit") return miterLimit_;
    return CALayer::valueForKeyPath(k);
}

// A path or colour key given a value of another type is ignored. Clearing one therefore takes a
// CAValue holding a null CGPathRef or CGColorRef, not an empty CAValue.
void CAShapeLayer::setValueForKeyPath(const CAValue& v, const std::string& k) {
    if (k == "path") {
        if (auto p = std::get_if<CGPathRef>(&v)) setPath(*p);
    } else if (k == "fillColor") {
        if (auto c = std::get_if<CGColorRef>(&v)) setFillColor(*c);
    } else if (k == "strokeColor") {
        if (auto c = std::get_if<CGColorRef>(&v)) setStrokeColor(*c);
    } else if (k == "lineWidth") {
        // The current width is the fallback, so a value that is not a number ends in the setter's
        // early return: with a width of 2, a CGPoint becomes setLineWidth(2) and nothing is
        // reported.
        setLineWidth(CAValueNumber(v, lineWidth_));
    } else if (k == "strokeStart") {
        setStrokeStart(CAValueNumber(v, strokeStart_));
    } else if (k == "strokeEnd") {
        setStrokeEnd(CAValueNumber(v, strokeEnd_));
    } else if (k == "lineDashPhase") {
        dashPhase_ = CAValueNumber(v, dashPhase_);
    } else if (k == "miterLimit") {
        miterLimit_ = CAValueNumber(v, miterLimit_);
    } else {
        CALayer::setValueForKeyPath(v, k);
    }
}

// The path counts as hit inside its filled area under the current fill rule, whatever the fill
// colour or line width. A miss still goes to CALayer, so the path can add to the area the base
// class accepts but not shrink it.
bool CAShapeLayer::containsPoint(CGPoint p) const {
    if (path_ && CGPathContainsPoint(path_, nullptr, p, fillRule_ == kCAFillRuleEvenOdd)) return true;
    return CALayer::containsPoint(p);
}

CAGradientLayer::CAGradientLayer() : type_(kCAGradientLayerAxial) {}

// Gradient points are fractions of the bounds: in bounds 200 wide starting at 0, an x of 0.5 is
// drawn at 100. Resizing the layer therefore needs no new points.
void CAGradientLayer::setStartPoint(CGPoint p) {
    if (p == startPoint_) return;
    willChange("startPoint");
    startPoint_ = p;
    changed("startPoint");
}

void CAGradientLayer::setEndPoint(CGPoint p) {
    if (p == endPoint_) return;
    willChange("endPoint");
    endPoint_ = p;
    changed("endPoint");
}

CAValue CAGradientLayer::valueForKeyPath(const std::string& k) const {
    if (k == "startPoint") return startPoint_;
    if (k == "endPoint") return endPoint_;
    return CALayer::valueForKeyPath(k);
}

void CAGradientLayer::setValueForKeyPath(const CAValue& v, const std::string& k) {
    if (k == "startPoint") {
        if (auto p = std::get_if<CGPoint>(&v)) setStartPoint(*p);
    } else if (k == "endPoint") {
        if (auto p = std::get_if<CGPoint>(&v)) setEndPoint(*p);
    } else {
        CALayer::setValueForKeyPath(v, k);
    }
}
