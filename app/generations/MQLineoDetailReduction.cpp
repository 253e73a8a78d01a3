#include "MQLineoDetailReduction.h"

#include "app/rendering/MQConnectedComponentBuffer.h"
#include "app/rendering/MQSpeckPass.h"

#include <CoreImage/CIContext.h>

#include <cmath>

MQLineoDetailReduction::MQLineoDetailReduction() : context_(CIContext::contextWithOptions({})) {}
MQLineoDetailReduction::~MQLineoDetailReduction() = default;

CIImageRef MQLineoDetailReduction::removeSpecks(const CIImageRef& lines, int64_t lightLimit, int64_t darkLimit) {
    if (!lines) return nullptr;
    const CGRect e = lines->extent();
    const int64_t w = int64_t(e.size.width), h = int64_t(e.size.height);
    const int64_t bw = int64_t(std::ceil(e.size.width * 0.0625)) * 16;
    if (w <= 0 || h <= 0 || bw < w || w > 1 << 15 || h > 1 << 15) return nullptr;
    auto& buffer = buffers_[size_t(current_)];
    if (!buffer || buffer.use_count() > 1 || buffer->size() != size_t(bw * h))
        buffer = std::make_shared<std::vector<uint8_t>>(size_t(bw * h));
    bufferSize_ = CGSizeMake(double(bw), double(h));
    // Regions are counted over the frame's own columns: the padding up to the next multiple of 16
    // is no part of the picture, and a speck touching the right edge must not join it.
    if (!components_ || components_->width() != w || components_->height() != h || components_->widthStep() != bw)
        components_ = MQConnectedComponentBuffer::make(w, h, bw);
    if (!speck::renderAndRemove(*context_, lines, buffer->data(), bw, components_.get(), speck::Removal::ZeroCrossing,
                                lightLimit, darkLimit))
        return nullptr;
    CIImageRef out = CIImage::imageWithBitmapDataNoCopy(buffer->data(), size_t(bw), e.size, kCIFormatR8,
                                                        std::shared_ptr<const void>(buffer, buffer->data()));
    current_ = 1 - current_;
    if (!out) return nullptr;
    return out->imageByApplyingTransform(CGAffineTransformMakeTranslation(e.origin.x, e.origin.y));
}
