#pragma once
// 3D transforms of layers. The compositor draws the affine part (m11, m12,
// m21, m22, m41, m42); perspective entries are kept and composed but not
// projected.

#include <CoreGraphics/CGGeometry.h>

struct CATransform3D {
    CGFloat m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    CGFloat m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    CGFloat m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    CGFloat m41 = 0, m42 = 0, m43 = 0, m44 = 1;
    bool operator==(const CATransform3D& o) const;
    bool operator!=(const CATransform3D& o) const { return !(*this == o); }
};

extern const CATransform3D CATransform3DIdentity;

bool CATransform3DIsIdentity(const CATransform3D& t);
bool CATransform3DEqualToTransform(const CATransform3D& a, const CATransform3D& b);
CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz);
CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz);
CATransform3D CATransform3DMakeRotation(CGFloat angle, CGFloat x, CGFloat y, CGFloat z);
/// a then b (points are transformed by a first).
CATransform3D CATransform3DConcat(const CATransform3D& a, const CATransform3D& b);
CATransform3D CATransform3DTranslate(const CATransform3D& t, CGFloat tx, CGFloat ty, CGFloat tz);
CATransform3D CATransform3DScale(const CATransform3D& t, CGFloat sx, CGFloat sy, CGFloat sz);
CATransform3D CATransform3DRotate(const CATransform3D& t, CGFloat angle, CGFloat x, CGFloat y, CGFloat z);
CATransform3D CATransform3DInvert(const CATransform3D& t);
CATransform3D CATransform3DMakeAffineTransform(const CGAffineTransform& t);
bool CATransform3DIsAffine(const CATransform3D& t);
CGAffineTransform CATransform3DGetAffineTransform(const CATransform3D& t);

/// The plane part of a transform as translation, scale and rotation (key paths such as
/// "transform.scale.x" and transform animations read and write these).
struct CATransformPlaneParts {
    CGFloat tx = 0, ty = 0, sx = 1, sy = 1, angle = 0;
};
CATransformPlaneParts CATransform3DPlaneParts(const CATransform3D& t);
/// `base` with its plane part replaced by `parts` (other entries kept).
CATransform3D CATransform3DWithPlaneParts(const CATransform3D& base, const CATransformPlaneParts& parts);
