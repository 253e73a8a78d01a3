#pragma once
// What a HEIF file asks a decoder for, read from its boxes before anything is
// decoded: the declared sizes of the primary image, of the tiles a grid is made
// of (once per reference), of its alpha image, and the picture sizes in the
// coded streams' parameter sets.

#include <Foundation/NSData.h>

#include <cstdint>

namespace imageio {

enum class HeifSizeCheck { WithinLimit, TooLarge, Malformed };

/// WithinLimit when no image to decode is larger than `maxPixels` and all of
/// them together stay within four times that.
HeifSizeCheck checkHeifDeclaredSizes(const NSData& data, uint64_t maxPixels);

}  // namespace imageio
