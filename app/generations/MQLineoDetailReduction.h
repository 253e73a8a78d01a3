#pragma once
// The CPU speck pass of generations 019 to 022 and 025 to 028 (speck::AlternatingBuffers)
// in a context and buffers of its own: a three-level line image rendered into one-byte rows
// padded to 16, small light and dark regions removed over the frame's own columns, and an
// image made over those bytes, not copied (a buffer still held by an image handed out
// earlier is never written again).

#include "app/rendering/MQSpeckPass.h"

#include <CoreGraphics/CGGeometry.h>
#include <CoreImage/CIImage.h>

#include <cstdint>
#include <memory>

class CIContext;

class MQLineoDetailReduction {
public:
    MQLineoDetailReduction();
    ~MQLineoDetailReduction();

    /// `lines` with light regions of fewer than `lightLimit` pixels and dark regions of fewer
    /// than `darkLimit` pixels set to no line, placed at `lines`' origin; nullptr when the
    /// lines cannot be read back.
    CIImageRef removeSpecks(const CIImageRef& lines, int64_t lightLimit, int64_t darkLimit);
    /// The size of the last buffer (width rounded up to 16).
    CGSize bufferSize() const { return buffers_.size(); }

private:
    std::shared_ptr<CIContext> context_;
    speck::AlternatingBuffers buffers_;
};
