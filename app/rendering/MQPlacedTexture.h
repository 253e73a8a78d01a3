#pragma once
// MQPlacedTexture: a tiled overlay texture as placed on the frame, rendered once
// per placement into float pixels and read from them on every frame until the
// placement moves. Float pixels hold exactly what the placed texture gives, so a
// frame reads the same values as if the texture were resampled for it. Frames
// rendered earlier keep the pixels they read. Used on one rendering thread.

#include <CoreImage/CIImage.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CIContext;

class MQPlacedTexture {
public:
    /// `placed` (the texture `source` under `placement`) over `rect`: the pixels rendered
    /// by `context` when source, placement or rect changed since the last call, else the
    /// pixels of that call. A rect not on whole pixels, or larger than kMaxPixels, gives
    /// `placed` cropped to it (a still's texture is read once: rendering it first only costs memory).
    CIImageRef image(const CIContext& context, const CIImageRef& source, const CGAffineTransform& placement,
                     const CGRect& rect, const CIImageRef& placed);

    static constexpr double kMaxPixels = 1920.0 * 1080.0;

private:
    CIImageRef source_, image_;
    CGAffineTransform placement_{};
    CGRect rect_ = CGRectNull;
    std::array<std::shared_ptr<std::vector<uint8_t>>, 2> bytes_;  // alternate, as earlier frames may hold one
    size_t next_ = 0;
};
