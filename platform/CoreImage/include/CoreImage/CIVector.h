/*
 * Holds the vector and colour arguments of filters and kernels as plain values: a list of numbers
 * of any length, and four colour components. Points, rectangles and transforms are flattened into
 * the list in a fixed order, and the matching getters read them back in that order. The list does
 * not record which of these it came from, so the reader must know.
 */
#pragma once
// CIVector and CIColor: small immutable values handed to filters and kernels.

#include <CoreGraphics/CGGeometry.h>

#include <string>
#include <vector>

// No method changes the numbers after construction; only assigning a whole vector replaces them.
class CIVector {
public:
    CIVector() = default;
    explicit CIVector(std::vector<CGFloat> values) : v_(std::move(values)) {}

    // The braces make a list of one component: vectorWithX(3) holds a single 3, not three zeros as
    // a vector built from a size would.
    static CIVector vectorWithX(CGFloat x) { return CIVector({x}); }
    static CIVector vectorWithX(CGFloat x, CGFloat y) { return CIVector({x, y}); }
    static CIVector vectorWithX(CGFloat x, CGFloat y, CGFloat z) { return CIVector({x, y, z}); }
    static CIVector vectorWithX(CGFloat x, CGFloat y, CGFloat z, CGFloat w) { return CIVector({x, y, z, w}); }
    // Copies the numbers, so the caller's array may go afterwards. It must hold at least count
    // values.
    static CIVector vectorWithValues(const CGFloat* values, size_t count) {
        return CIVector(std::vector<CGFloat>(values, values + count));
    }
    static CIVector vectorWithCGPoint(CGPoint p) { return vectorWithX(p.x, p.y); }
    /// (x, y, width, height).
    static CIVector vectorWithCGRect(CGRect r) {
        return vectorWithX(r.origin.x, r.origin.y, r.size.width, r.size.height);
    }
    /// (a, b, c, d, tx, ty).
    static CIVector vectorWithCGAffineTransform(CGAffineTransform t) {
        return CIVector({t.a, t.b, t.c, t.d, t.tx, t.ty});
    }

    size_t count() const { return v_.size(); }
    /// Components past the end read as 0.
    CGFloat valueAtIndex(size_t i) const { return i < v_.size() ? v_[i] : 0; }
    CGFloat X() const { return valueAtIndex(0); }
    CGFloat Y() const { return valueAtIndex(1); }
    CGFloat Z() const { return valueAtIndex(2); }
    CGFloat W() const { return valueAtIndex(3); }
    CGPoint CGPointValue() const { return {X(), Y()}; }
    CGRect CGRectValue() const { return CGRectMake(X(), Y(), Z(), W()); }
    // A short vector fills up with zeros, so an empty one gives the all-zero transform, not the
    // identity.
    CGAffineTransform CGAffineTransformValue() const {
        return {valueAtIndex(0), valueAtIndex(1), valueAtIndex(2), valueAtIndex(3), valueAtIndex(4), valueAtIndex(5)};
    }
    /// "[x y z w]".
    std::string stringRepresentation() const;
    // Lengths count as well: (1) and (1, 0) differ, although both read alike through valueAtIndex.
    bool operator==(const CIVector& o) const { return v_ == o.v_; }

private:
    std::vector<CGFloat> v_;
};

/// A colour in the working space: red, green, blue, alpha, not premultiplied.
class CIColor {
public:
    // Opaque black, the same as blackColor and unlike clearColor, whose alpha is 0.
    CIColor() = default;
    // Components are stored as given, with no clamping to 0 to 1.
    CIColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a = 1) : r_(r), g_(g), b_(b), a_(a) {}
    static CIColor colorWithRed(CGFloat r, CGFloat g, CGFloat b, CGFloat a = 1) { return {r, g, b, a}; }
    static CIColor blackColor() { return {0, 0, 0, 1}; }
    static CIColor whiteColor() { return {1, 1, 1, 1}; }
    static CIColor clearColor() { return {0, 0, 0, 0}; }
    static CIColor grayColor() { return {0.5, 0.5, 0.5, 1}; }
    static CIColor redColor() { return {1, 0, 0, 1}; }
    static CIColor greenColor() { return {0, 1, 0, 1}; }
    static CIColor blueColor() { return {0, 0, 1, 1}; }

    CGFloat red() const { return r_; }
    CGFloat green() const { return g_; }
    CGFloat blue() const { return b_; }
    CGFloat alpha() const { return a_; }
    bool operator==(const CIColor& o) const { return r_ == o.r_ && g_ == o.g_ && b_ == o.b_ && a_ == o.a_; }

private:
    CGFloat r_ = 0, g_ = 0, b_ = 0, a_ = 1;
};
