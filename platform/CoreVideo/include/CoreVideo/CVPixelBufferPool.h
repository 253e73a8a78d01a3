#pragma once
// A pool of equal pixel buffers. A buffer handed out returns to the pool when
// its last reference goes away and is handed out again, so a steady producer
// allocates only a few buffers.

#include <CoreVideo/CVPixelBuffer.h>

struct CVPixelBufferPoolAttributes {
    /// Buffers kept ready (made at creation).
    size_t minimumBufferCount = 0;
};

/// Per-request options: refuse to allocate when this many buffers are
/// already handed out (0 = no limit).
struct CVPixelBufferPoolAuxAttributes {
    size_t allocationThreshold = 0;
};

class CVPixelBufferPool;
using CVPixelBufferPoolRef = std::shared_ptr<CVPixelBufferPool>;

inline constexpr CVOptionFlags kCVPixelBufferPoolFlushExcessBuffers = 1;

/// The pixel-buffer attributes must give a width, a height and a format.
CVReturn CVPixelBufferPoolCreate(const CVPixelBufferPoolAttributes* poolAttributes,
                                 const CVPixelBufferAttributes& pixelBufferAttributes, CVPixelBufferPoolRef* poolOut);
CVReturn CVPixelBufferPoolCreatePixelBuffer(const CVPixelBufferPoolRef& pool, CVPixelBufferRef* pixelBufferOut);
CVReturn CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(const CVPixelBufferPoolRef& pool,
                                                             const CVPixelBufferPoolAuxAttributes* aux,
                                                             CVPixelBufferRef* pixelBufferOut);
CVPixelBufferAttributes CVPixelBufferPoolGetPixelBufferAttributes(const CVPixelBufferPoolRef& pool);
CVPixelBufferPoolAttributes CVPixelBufferPoolGetAttributes(const CVPixelBufferPoolRef& pool);
/// Frees the idle buffers (all of them with kCVPixelBufferPoolFlushExcessBuffers).
void CVPixelBufferPoolFlush(const CVPixelBufferPoolRef& pool, CVOptionFlags options);

/// Introspection for tests and diagnostics.
size_t CVPixelBufferPoolGetAllocatedCount(const CVPixelBufferPoolRef& pool);
size_t CVPixelBufferPoolGetIdleCount(const CVPixelBufferPoolRef& pool);
