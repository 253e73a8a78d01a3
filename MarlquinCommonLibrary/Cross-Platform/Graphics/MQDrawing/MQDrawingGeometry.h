#pragma once
// Geometry helpers of the vector drawing model.

#include <CoreGraphics/CGGeometry.h>

/// The point of the rectangle (x, y, width, height) nearest to (px, py): each
/// coordinate clamped into the rectangle's span; a point inside comes back
/// unchanged.
CGPoint closestPointFromPointToRect(double px, double py, double x, double y, double width, double height);
