/*
 * Rejects empty or oversized line images, pads the row width and leaves the speck removal to
 * buffers that live as long as the object.
 */
#include "MQLineoDetailReduction.h"

#include <CoreImage/CIContext.h>

#include <cmath>

MQLineoDetailReduction::MQLineoDetailReduction() : context_(CIContext::contextWithOptions({})) {}
MQLineoDetailReduction::~MQLineoDetailReduction() = default;

CIImageRef MQLineoDetailReduction::removeSpecks(const CIImageRef& lines, int64_t lightLimit, int64_t darkLimit) {
    if (!lines) return nullptr;
    const CGRect e = lines->extent();
    const int64_t w = int64_t(e.size.width), h = int64_t(e.size.height);
    // A width of 1080 gives 67.5, rounded up to 68, so rows of 1088.
    const int64_t rowWidth = int64_t(std::ceil(e.size.width * 0.0625)) * 16;
    if (w <= 0 || h <= 0 || rowWidth < w || w > 1 << 15 || h > 1 << 15) return nullptr;
    return buffers_.removeSpecks(*context_, lines, rowWidth, h, e.origin, lightLimit, darkLimit);
}
