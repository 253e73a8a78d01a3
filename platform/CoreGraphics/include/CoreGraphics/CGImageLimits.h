#pragma once
// The one limit on the size of a decoded picture, for every decoder in the
// program: still images (ImageIO), frames drawn from movies (the asset image
// generator) and the photo library's own decoding. A picture is checked
// against it from its header, again after every transform that can change
// its size (orientation, a track's matrix, a composition) and once more after
// decoding, so that neither a forged header nor a scaled matrix can make the
// program ask for more memory than the limit allows.

#include <cmath>
#include <cstddef>

/// 2^26 pixels (64 megapixels, 256 MB as 8-bit RGBA): larger than any camera's
/// still, far below what would exhaust memory.
inline constexpr size_t kCGImageMaxPixels = size_t(1) << 26;

/// Whether a picture of width × height (in pixels, possibly fractional or
/// not finite after a transform) is within the limit.
inline bool CGImageSizeWithinLimit(double width, double height) {
    return std::isfinite(width) && std::isfinite(height) && width >= 0 && height >= 0 &&
           width <= double(kCGImageMaxPixels) && height <= double(kCGImageMaxPixels) &&
           width * height <= double(kCGImageMaxPixels);
}
