/*
 * Caches a placed texture as rendered pixels and returns the same image while source, placement
 * and rect stay equal. On a change it renders into one of two buffers in turn, wraps that storage
 * without copying, and remembers the new keys.
 */
#include "MQPlacedTexture.h"

#include <CoreImage/CIContext.h>

#include <cmath>

CIImageRef MQPlacedTexture::image(const CIContext& context, const CIImageRef& source,
                                  const CGAffineTransform& placement, const CGRect& rect, const CIImageRef& placed) {
    if (!placed) return nullptr;
    const CIImageRef cropped = placed->imageByCroppingToRect(rect);
    const bool whole = rect.origin.x == std::floor(rect.origin.x) && rect.origin.y == std::floor(rect.origin.y) &&
                       rect.size.width == std::floor(rect.size.width) &&
                       rect.size.height == std::floor(rect.size.height);
    // An unsuitable rect bypasses the cache and leaves its contents alone. A rect of exactly
    // kMaxPixels is still cached.
    if (!whole || CGRectIsEmpty(rect) || CGRectIsInfinite(rect) || rect.size.width * rect.size.height > kMaxPixels)
        return cropped;
    if (image_ && source == source_ && CGAffineTransformEqualToTransform(placement, placement_) &&
        CGRectEqualToRect(rect, rect_))
        return image_;
    image_ = nullptr;
    const size_t w = size_t(rect.size.width), h = size_t(rect.size.height), rowBytes = w * 16;
    auto& bytes = bytes_[next_];
    next_ = 1 - next_;
    // Storage an earlier frame's image still reads is left to it.
    if (!bytes || bytes.use_count() > 1 || bytes->size() != rowBytes * h)
        bytes = std::make_shared<std::vector<uint8_t>>(rowBytes * h);
    context.render(cropped, bytes->data(), ptrdiff_t(rowBytes), rect, kCIFormatRGBAf);
    // The bitmap image starts at the origin, so it is moved back to where the rect lies.
    image_ = CIImage::imageWithBitmapDataNoCopy(bytes->data(), rowBytes, rect.size, kCIFormatRGBAf,
                                                std::shared_ptr<const void>(bytes, bytes->data()))
                 ->imageByApplyingTransform(CGAffineTransformMakeTranslation(rect.origin.x, rect.origin.y));
    source_ = source;
    placement_ = placement;
    rect_ = rect;
    return image_;
}
