#pragma once
// What a HEIF file asks a decoder for, read from its boxes before anything is
// decoded: the declared sizes of the primary image, of the tiles a grid is made
// of (once per reference), of its alpha image, and the picture sizes in the
// coded streams' parameter sets (HEVC) and sequence headers (AV1). A coded
// picture whose stream size cannot be read is not decoded at all.

#include <Foundation/NSData.h>

#include <cstddef>
#include <cstdint>

namespace imageio {

/// Derived images (grid tiles, overlay layers) one picture may rest on, each
/// reference counted: a camera's picture has a few dozen tiles, the largest
/// picture allowed in 256-pixel tiles has 1024.
inline constexpr size_t kMaxHeifReferences = 1024;

enum class HeifSizeCheck { WithinLimit, TooLarge, Malformed };

/// WithinLimit when no image to decode (a derived image's canvas included) is
/// larger than `maxPixels`, all of them together stay within four times that,
/// and they rest on at most kMaxHeifReferences derived images.
HeifSizeCheck checkHeifDeclaredSizes(const NSData& data, uint64_t maxPixels);

}  // namespace imageio
