/*
 * Builds, combines, inverts and takes apart 4×4 transforms in the row-vector convention, where
 * translation sits in the fourth row. The loops treat a transform as 16 consecutive CGFloats
 * starting at m11, row by row, so they depend on the order in which the fields are declared. The
 * make functions start from a default transform, the identity, and fill in just the entries they
 * need. The plane-parts pair splits off the 2D part and puts it back, which the interpolation of
 * values relies on.
 */
#include <QuartzCore/CATransform3D.h>

#include <cmath>

const CATransform3D CATransform3DIdentity{};

// Exact comparison without tolerance: a rotation and its reverse combined may miss the identity by
// rounding, and a NaN entry makes a transform unequal even to itself.
bool CATransform3D::operator==(const CATransform3D& o) const {
    const CGFloat* a = &m11;
    const CGFloat* b = &o.m11;
    for (int i = 0; i < 16; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool CATransform3DIsIdentity(const CATransform3D& t) { return t == CATransform3DIdentity; }
bool CATransform3DEqualToTransform(const CATransform3D& a, const CATransform3D& b) { return a == b; }

CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz) {
    CATransform3D t;
    t.m41 = tx;
    t.m42 = ty;
    t.m43 = tz;
    return t;
}

CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz) {
    CATransform3D t;
    t.m11 = sx;
    t.m22 = sy;
    t.m33 = sz;
    return t;
}

// The axis may have any length, as it is normalised first; a zero axis gives the identity whatever
// the angle. A quarter turn about (0, 0, 5) has c = 0 and s = 1, so m12 = 1 and m21 = -1, and the
// point (1, 0) goes to (0, 1).
CATransform3D CATransform3DMakeRotation(CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
    CGFloat len = std::sqrt(x * x + y * y + z * z);
    if (len == 0) return CATransform3DIdentity;
    x /= len;
    y /= len;
    z /= len;
    CGFloat c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    CATransform3D t;
    // Row-vector convention (p' = p · M), as the platform's matrices.
    t.m11 = c + x * x * k;
    t.m12 = y * x * k + z * s;
    t.m13 = z * x * k - y * s;
    t.m21 = x * y * k - z * s;
    t.m22 = c + y * y * k;
    t.m23 = z * y * k + x * s;
    t.m31 = x * z * k + y * s;
    t.m32 = y * z * k - x * s;
    t.m33 = c + z * z * k;
    return t;
}

// The result applies a first and then b. Doubling and then moving by 10 takes x = 1 to 12.
CATransform3D CATransform3DConcat(const CATransform3D& a, const CATransform3D& b) {
    CATransform3D r;
    const CGFloat* A = &a.m11;
    const CGFloat* B = &b.m11;
    CGFloat* R = &r.m11;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            CGFloat s = 0;
            for (int k = 0; k < 4; ++k) s += A[i * 4 + k] * B[k * 4 + j];
            R[i * 4 + j] = s;
        }
    return r;
}

// The new translation goes in front of t, so it is measured in t's own coordinates. Moving a
// doubling transform by 10 gives m41 = 20, and x = 1 goes to (1 + 10) × 2 = 22. Scale and rotate
// follow the same order.
CATransform3D CATransform3DTranslate(const CATransform3D& t, CGFloat tx, CGFloat ty, CGFloat tz) {
    return CATransform3DConcat(CATransform3DMakeTranslation(tx, ty, tz), t);
}
CATransform3D CATransform3DScale(const CATransform3D& t, CGFloat sx, CGFloat sy, CGFloat sz) {
    return CATransform3DConcat(CATransform3DMakeScale(sx, sy, sz), t);
}
CATransform3D CATransform3DRotate(const CATransform3D& t, CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
    return CATransform3DConcat(CATransform3DMakeRotation(angle, x, y, z), t);
}

CATransform3D CATransform3DInvert(const CATransform3D& t) {
    // Gauss-Jordan on the 4×4 matrix; a singular matrix comes back unchanged.
    CGFloat m[4][8];
    const CGFloat* T = &t.m11;
    // The left half is t and the right half the identity; reducing the left half to the identity
    // turns the right half into the inverse.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) m[i][j] = j < 4 ? T[i * 4 + j] : (j - 4 == i ? 1 : 0);
    for (int c = 0; c < 4; ++c) {
        int p = c;
        // The largest entry left in the column becomes the pivot. A quarter turn has about 0 at
        // m11, so without the row swap the division below would fail.
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
        // The threshold is absolute, so a scale below 1e-12 counts as singular too. Callers get t
        // back with no other sign of it.
        if (std::fabs(m[p][c]) < 1e-12) return t;
        if (p != c)
            for (int j = 0; j < 8; ++j) std::swap(m[p][j], m[c][j]);
        CGFloat d = m[c][c];
        for (int j = 0; j < 8; ++j) m[c][j] /= d;
        for (int r = 0; r < 4; ++r)
            if (r != c) {
                // f is copied first because the loop overwrites m[r][c] with zero on its way
                // through the row.
                CGFloat f = m[r][c];
                for (int j = 0; j < 8; ++j) m[r][j] -= f * m[c][j];
            }
    }
    CATransform3D r;
    CGFloat* R = &r.m11;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) R[i * 4 + j] = m[i][j + 4];
    return r;
}

CATransform3D CATransform3DMakeAffineTransform(const CGAffineTransform& a) {
    CATransform3D t;
    t.m11 = a.a;
    t.m12 = a.b;
    t.m21 = a.c;
    t.m22 = a.d;
    t.m41 = a.tx;
    t.m42 = a.ty;
    return t;
}

bool CATransform3DIsAffine(const CATransform3D& t) {
    return t.m13 == 0 && t.m14 == 0 && t.m23 == 0 && t.m24 == 0 && t.m31 == 0 && t.m32 == 0 && t.m33 == 1 &&
           t.m34 == 0 && t.m43 == 0 && t.m44 == 1;
}

// Drops the depth and perspective entries without checking them; the result stands for t only when
// CATransform3DIsAffine holds.
CGAffineTransform CATransform3DGetAffineTransform(const CATransform3D& t) {
    return CGAffineTransform{t.m11, t.m12, t.m21, t.m22, t.m41, t.m42};
}

CATransformPlaneParts CATransform3DPlaneParts(const CATransform3D& m) {
    CATransformPlaneParts d;
    d.tx = m.m41;
    d.ty = m.m42;
    d.sx = std::hypot(m.m11, m.m12);
    d.angle = std::atan2(m.m12, m.m11);
    // The determinant over sx keeps the sign, so a mirror shows up as a negative sy. For m11 = -1,
    // m22 = 1 this gives sx = 1, an angle of π and sy = -1, and rebuilding yields the same two
    // entries. With sx = 0 the length of the second row is used. Shear has no part of its own and
    // is lost.
    d.sy = d.sx != 0 ? (m.m11 * m.m22 - m.m12 * m.m21) / d.sx : std::hypot(m.m21, m.m22);
    return d;
}

// Replaces six entries and leaves the other ten, depth and perspective among them, as base has
// them.
CATransform3D CATransform3DWithPlaneParts(const CATransform3D& base, const CATransformPlaneParts& d) {
    CATransform3D r = base;
    const CGFloat c = std::cos(d.angle), s = std::sin(d.angle);
    r.m11 = d.sx * c;
    r.m12 = d.sx * s;
    r.m21 = -d.sy * s;
    r.m22 = d.sy * c;
    r.m41 = d.tx;
    r.m42 = d.ty;
    return r;
}
