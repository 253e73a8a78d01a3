#pragma once
// Strict reading of the geometry NSCoder keeps as text.

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSKeyedArchiver.h>

#include <string>

/// The point under `key`, as NSCoder::encodeCGPoint wrote it; false (and zero) when the
/// value is missing or is not the text of a point, so a damaged value can be told from
/// the origin.
bool CGPointDecode(const NSCoder& coder, const std::string& key, CGPoint& point);
