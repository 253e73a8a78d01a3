#pragma once
// The CPU speck pass of generations 019 to 022 and 025 to 028 (speck::renderAndRemove) in
// buffers of its own: a three-level line image rendered into one-byte rows
// padded to 16, small light and dark regions removed over the frame's own
// columns, and an image made over those bytes, not copied. Two buffers alternate; a buffer still held by an image handed out earlier
// (a drawing a caller keeps, the export image) is never written again: a new
// one takes its place.

#include <CoreGraphics/CGGeometry.h>
#include <CoreImage/CIImage.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CIContext;
class MQConnectedComponentBuffer;

class MQLineoDetailReduction {
public:
    MQLineoDetailReduction();
    ~MQLineoDetailReduction();

    /// `lines` with light regions of fewer than `lightLimit` pixels and dark regions of fewer
    /// than `darkLimit` pixels set to no line, placed at `lines`' origin; nullptr when the
    /// lines cannot be read back.
    CIImageRef removeSpecks(const CIImageRef& lines, int64_t lightLimit, int64_t darkLimit);
    /// The size of the last buffer (width rounded up to 16).
    CGSize bufferSize() const { return bufferSize_; }

private:
    std::shared_ptr<CIContext> context_;
    std::array<std::shared_ptr<std::vector<uint8_t>>, 2> buffers_;
    int current_ = 0;
    CGSize bufferSize_{0, 0};
    std::shared_ptr<MQConnectedComponentBuffer> components_;
};
