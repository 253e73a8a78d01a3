#pragma once
// MarlquinImageUtilities: conversions between the system's image kinds and
// MarlquinPixelMap, redrawing of images (scaled, rotated, masked), and pixel-map fills.
// Class methods only. Methods whose names begin with "new" hand ownership to the caller.

#include <CoreGraphics/CGGeometry.h>

#include <cstdint>
#include <memory>

class MarlquinPixelMap;

class MarlquinImageUtilities {
public:
    MarlquinImageUtilities() = delete;

    /// Replaces the 4-connected area of pixels whose word equals the word at (x, y) by
    /// fastColor (scan-line seed fill). Nothing happens outside the map or when the
    /// seed already has the new word.
    static void seedFill(MarlquinPixelMap& map, int64_t x, int64_t y, uint32_t fastColor);
};

extern "C" {
/// The content size fitted into (fill: covering) the bounding rectangle, sides rounded
/// up, centred; the origin is relative to the rectangle (its own origin is not added).
/// A content side of 0 gives a zero rectangle at the centre.
CGRect MQAspectFit(CGSize content, CGRect bounding);
CGRect MQAspectFill(CGSize content, CGRect bounding);
}
