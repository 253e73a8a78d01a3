#pragma once
// The value of an animatable layer property: a number, a geometric value, a
// transform, a colour or a path. Animations interpolate between CAValues.

#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreGraphics/CGPath.h>
#include <QuartzCore/CATransform3D.h>

#include <variant>

using CAValue = std::variant<std::monostate, double, CGPoint, CGSize, CGRect, CATransform3D, CGColorRef, CGPathRef>;

/// Linear interpolation between two values of the same kind at t (0…1).
/// Transforms interpolate their translation, rotation and scale; colours
/// their RGBA components; paths with the same elements point by point. Values
/// of different kinds (or paths that do not match) switch at t = 0.5.
CAValue CAValueInterpolate(const CAValue& a, const CAValue& b, double t);
/// a + b for numbers, points, sizes and rects; transforms concatenate.
CAValue CAValueAdd(const CAValue& a, const CAValue& b);
/// a − b where it is defined (numbers, points, sizes, rects), else a.
CAValue CAValueSubtract(const CAValue& a, const CAValue& b);
/// The number in v, or fallback when it holds no number.
double CAValueNumber(const CAValue& v, double fallback = 0);
