#pragma once
// Helpers shared by the MQPixelMap sources (not part of the library's interface).

#include "MQPixelMap.h"

#include <Accelerate/vImage.h>

#include <cmath>
#include <cstdint>

#ifdef __FILE_NAME__
#define MQ_SOURCE_FILE_NAME __FILE_NAME__
#else
#define MQ_SOURCE_FILE_NAME __FILE__
#endif

namespace mqpixelmap {

/// Above 255 stores 255, below 0 or not a number 0, else truncated toward zero.
inline uint8_t clampedStore(double v) {
    if (v > 255.0) return 255;
    if (!(v >= 0.0)) return 0;
    return uint8_t(v);
}

/// The map's bytes as a vImage buffer (rows of width × channelCount bytes).
inline vImage_Buffer vImageBufferOf(const MQPixelMap& map) {
    return vImage_Buffer{map.bitmapBuffer(), map.height(), map.width(), map.width() * size_t(map.channelCount())};
}

}  // namespace mqpixelmap
