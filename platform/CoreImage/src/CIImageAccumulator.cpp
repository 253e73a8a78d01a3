/*
 * Holds a picture of fixed extent that is built up by repeated drawing, rounded to its storage
 * format after each change. Each change fills a new buffer and then swaps current_ and pixels_
 * together under the mutex, so images handed out earlier are not drawn over.
 */
#include "Engine.h"

#include <CoreImage/CIImageAccumulator.h>

#include <cmath>
#include <cstring>

namespace {

/// Rounds a float buffer's values through the storage format in place.
void quantise(ci::Buffer& b, CIFormat format) {
    if (format == kCIFormatRGBAf) return;
    // The stride counts floats, not bytes, so this covers every component of every row.
    const size_t n = b.stride * size_t(b.rect.h);
    for (size_t i = 0; i < n; ++i) {
        float& v = b.data[i];
        if (format == kCIFormatRGBAh)
            v = std::isnan(v) ? 0.0f : ci::halfToFloat(ci::floatToHalf(v));
        else
            v = ci::toByte(v) / 255.0f;
    }
}

}  // namespace

std::shared_ptr<CIImageAccumulator> CIImageAccumulator::imageAccumulatorWithExtent(CGRect extent, CIFormat format) {
    const ci::IRect r = ci::enclosing(extent);
    // The limit is 67,108,864 pixels, so 8192 x 8192 just passes. Multiplying as doubles avoids
    // integer overflow.
    if (r.empty() || ci::isInfiniteRect(extent) || double(r.w) * double(r.h) > double(1 << 26)) return nullptr;
    if (format != kCIFormatRGBA8 && format != kCIFormatBGRA8 && format != kCIFormatRGBAh && format != kCIFormatRGBAf)
        return nullptr;
    auto a = std::make_shared<CIImageAccumulator>();
    a->extent_ = ci::toCG(r);
    a->format_ = format;
    a->clear();
    return a;
}

CIImageRef CIImageAccumulator::image() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
}

void CIImageAccumulator::clear() {
    ci::Buffer b = ci::Buffer::allocate(ci::enclosing(extent_));
    ci::zeroRect(b.data, b.stride, b.rect.w, b.rect.h);
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = CIImage::imageWithNode(ci::makeFloatBuffer(b));
    pixels_ = b.storage;
}

void CIImageAccumulator::setImage(const CIImageRef& image) { setImage(image, extent_); }

void CIImageAccumulator::setImage(const CIImageRef& image, CGRect dirtyRect) {
    if (!image) return;
    const ci::IRect all = ci::enclosing(extent_);
    // The dirty rect grows to whole pixels and is clipped to the canvas; if nothing is left, the
    // content stays as it was.
    const ci::IRect dirty = ci::intersect(all, ci::enclosing(dirtyRect));
    if (dirty.empty()) return;
    // The new content: the old pixels, with the dirty rect rendered afresh.
    ci::Buffer b;
    if (dirty == all) {
        b = ci::renderToBuffer(image->node(), all);
        quantise(b, format_);
    } else {
        // The old pixels are stored values already: only the new part is rounded.
        ci::Buffer part = ci::renderToBuffer(image->node(), dirty);
        b = ci::Buffer::allocate(all);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Another call may swap pixels_, so it is read under the lock; rendering happens
            // outside it.
            std::memcpy(b.data, pixels_.get(), b.stride * size_t(all.h) * sizeof(float));
        }
        quantise(part, format_);
        // Both buffers are addressed in canvas coordinates, and a pixel is four floats, hence 16
        // bytes.
        for (int y = dirty.y; y < dirty.maxY(); ++y)
            std::memcpy(b.at(dirty.x, y), part.at(dirty.x, y), size_t(dirty.w) * 16);
    }
    auto img = CIImage::imageWithNode(ci::makeFloatBuffer(b));
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = img;
    pixels_ = b.storage;
}
